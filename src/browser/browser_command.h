#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "common/uuid.h"
#include "domain/enum_text.h"

namespace tolvanic {

enum class BrowserMouseButton { left, right, middle };

template <>
struct EnumTexts<BrowserMouseButton> {
  static constexpr std::string_view name = "BrowserMouseButton";
  static constexpr std::array<std::string_view, 3> texts{"left", "right", "middle"};
};

TOLVANIC_ENUM_JSON(BrowserMouseButton)

// One instruction to a running browser launcher. On the wire it is a flat JSON object whose "cmd"
// member names the case; the other members use the snake_case names below. Pointer coordinates are
// in the pixel space of the latest frame.
struct BrowserCommand {
  // The network route; all three absent means direct. Credentials are only written when present.
  struct Configure {
    std::optional<std::string> proxyServer;
    std::optional<std::string> proxyUsername;
    std::optional<std::string> proxyPassword;
    friend bool operator==(const Configure&, const Configure&) = default;
  };
  struct Open {
    std::string url;
    bool newTab = false;
    friend bool operator==(const Open&, const Open&) = default;
  };
  struct Navigate {
    std::string url;
    friend bool operator==(const Navigate&, const Navigate&) = default;
  };
  struct Back {
    friend bool operator==(const Back&, const Back&) = default;
  };
  struct Forward {
    friend bool operator==(const Forward&, const Forward&) = default;
  };
  struct Reload {
    friend bool operator==(const Reload&, const Reload&) = default;
  };
  struct Stop {
    friend bool operator==(const Stop&, const Stop&) = default;
  };
  struct ActivateTab {
    std::int64_t index = 0;
    friend bool operator==(const ActivateTab&, const ActivateTab&) = default;
  };
  struct CloseTab {
    std::int64_t index = 0;
    friend bool operator==(const CloseTab&, const CloseTab&) = default;
  };
  struct Move {
    double x = 0;
    double y = 0;
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Click {
    double x = 0;
    double y = 0;
    BrowserMouseButton button = BrowserMouseButton::left;
    bool isDouble = false;
    friend bool operator==(const Click&, const Click&) = default;
  };
  struct Scroll {
    double dx = 0;
    double dy = 0;
    double x = 0;
    double y = 0;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  struct KeyDown {
    std::string key;
    friend bool operator==(const KeyDown&, const KeyDown&) = default;
  };
  struct KeyUp {
    std::string key;
    friend bool operator==(const KeyUp&, const KeyUp&) = default;
  };
  struct InsertText {
    std::string text;
    friend bool operator==(const InsertText&, const InsertText&) = default;
  };
  struct ReadGoogleAppPassword {
    Uuid requestID;
    friend bool operator==(const ReadGoogleAppPassword&, const ReadGoogleAppPassword&) = default;
  };
  struct StartStream {
    std::int64_t fps = 0;
    friend bool operator==(const StartStream&, const StartStream&) = default;
  };
  struct StopStream {
    friend bool operator==(const StopStream&, const StopStream&) = default;
  };
  struct DialogAccept {
    std::optional<std::string> text;
    friend bool operator==(const DialogAccept&, const DialogAccept&) = default;
  };
  struct DialogDismiss {
    friend bool operator==(const DialogDismiss&, const DialogDismiss&) = default;
  };
  struct Shutdown {
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
  };

  using Value = std::variant<Configure, Open, Navigate, Back, Forward, Reload, Stop, ActivateTab, CloseTab, Move, Click,
                             Scroll, KeyDown, KeyUp, InsertText, ReadGoogleAppPassword, StartStream, StopStream,
                             DialogAccept, DialogDismiss, Shutdown>;
  Value value;

  // The "cmd" text of the case, e.g. "activate_tab".
  std::string_view cmd() const;

  friend bool operator==(const BrowserCommand&, const BrowserCommand&) = default;
};

// dumpJson of the written form fails with EncodingError for a non-finite coordinate. Reading fails with a DecodingError:
// an unknown "cmd" (compared case-sensitively) is dataCorrupted at "cmd" with "Unknown browser
// command: <value>"; a missing, null or mistyped required member carries that member's key. Members
// a case does not define are ignored; a missing or null "double" reads as false.
void to_json(Json& json, const BrowserCommand& command);
void from_json(const Json& json, BrowserCommand& command);

}  // namespace tolvanic
