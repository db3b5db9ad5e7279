#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/uuid.h"
#include "domain/enum_text.h"

namespace tolvanic {

enum class BrowserStartupStage { preparingSession, loadingFingerprint, launchingBrowser, renderingPage };
template <>
struct EnumTexts<BrowserStartupStage> {
  static constexpr std::string_view name = "BrowserStartupStage";
  static constexpr std::array<std::string_view, 4> texts{"preparing_session", "loading_fingerprint",
                                                         "launching_browser", "rendering_page"};
};
TOLVANIC_ENUM_JSON(BrowserStartupStage)

enum class BrowserDialogKind { alert, confirm, prompt, beforeunload };
template <>
struct EnumTexts<BrowserDialogKind> {
  static constexpr std::string_view name = "BrowserDialogKind";
  static constexpr std::array<std::string_view, 4> texts{"alert", "confirm", "prompt", "beforeunload"};
};
TOLVANIC_ENUM_JSON(BrowserDialogKind)

// Why an app password could not be read from the page; also thrown as an error value.
enum class BrowserAppPasswordImportError { unavailable, wrongPage, invalidSelection, timedOut };
template <>
struct EnumTexts<BrowserAppPasswordImportError> {
  static constexpr std::string_view name = "BrowserAppPasswordImportError";
  static constexpr std::array<std::string_view, 4> texts{"unavailable", "wrong_page", "invalid_selection", "timed_out"};
};
TOLVANIC_ENUM_JSON(BrowserAppPasswordImportError)

// The page viewport in pixels: {"w":..,"h":..}.
struct BrowserViewport {
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const BrowserViewport&, const BrowserViewport&) = default;
};
void to_json(Json& json, const BrowserViewport& viewport);
void from_json(const Json& json, BrowserViewport& viewport);

// One tab: its index as the launcher numbers it, its address and title.
struct BrowserPageInfo {
  std::int64_t index = 0;
  std::string url;
  std::string title;
  friend bool operator==(const BrowserPageInfo&, const BrowserPageInfo&) = default;
};
void to_json(Json& json, const BrowserPageInfo& page);
void from_json(const Json& json, BrowserPageInfo& page);

// Everything a running launcher reports. On the wire a flat JSON object whose "ev" member names the
// case.
struct BrowserEvent {
  // No default member initialiser here: the variant's default constructor needs this first case to be
  // default-constructible while BrowserEvent is still incomplete. A variant value-initialises it.
  struct Startup {
    BrowserStartupStage stage;
    friend bool operator==(const Startup&, const Startup&) = default;
  };
  // "proxy" is the launcher's own description of the route it applied; absent means direct.
  struct Ready {
    BrowserViewport viewport;
    std::optional<std::string> proxy;
    bool geoip = false;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  // A JPEG picture of the page, base64 on the wire.
  struct Frame {
    std::vector<std::uint8_t> imageData;
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
  };
  struct Url {
    std::int64_t index = 0;
    std::string url;
    friend bool operator==(const Url&, const Url&) = default;
  };
  struct Title {
    std::int64_t index = 0;
    std::string title;
    friend bool operator==(const Title&, const Title&) = default;
  };
  // "state" is "loading" or "loaded"; only exactly "loading" reads as true.
  struct LoadState {
    std::int64_t index = 0;
    bool loading = false;
    friend bool operator==(const LoadState&, const LoadState&) = default;
  };
  // The whole tab list; `active` is the index value of the active tab, not a position in the list.
  struct Pages {
    std::vector<BrowserPageInfo> pages;
    std::int64_t active = 0;
    friend bool operator==(const Pages&, const Pages&) = default;
  };
  struct Dialog {
    BrowserDialogKind type = BrowserDialogKind::alert;
    std::string message;
    std::optional<std::string> defaultValue;
    friend bool operator==(const Dialog&, const Dialog&) = default;
  };
  struct GoogleAppPassword {
    Uuid requestID;
    std::optional<std::string> password;
    std::optional<BrowserAppPasswordImportError> error;
    friend bool operator==(const GoogleAppPassword&, const GoogleAppPassword&) = default;
  };
  struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };
  struct Exit {
    std::int32_t code = 0;
    friend bool operator==(const Exit&, const Exit&) = default;
  };

  using Value =
      std::variant<Startup, Ready, Frame, Url, Title, LoadState, Pages, Dialog, GoogleAppPassword, Error, Exit>;
  Value value;

  // The "ev" text of the case, e.g. "load_state".
  std::string_view ev() const;

  friend bool operator==(const BrowserEvent&, const BrowserEvent&) = default;
};

inline constexpr std::string_view kInvalidFrameDataDescription = "frame event carries invalid base64 JPEG data";

// Reading fails with a DecodingError: an unknown "ev" (case-sensitive) is dataCorrupted at "ev" with
// "Unknown browser event: <value>"; a frame's "data" is decoded as strict base64 before "w" and "h"
// are read and fails with kInvalidFrameDataDescription at "data"; an "exit" code outside 32 bits fails.
// A missing or null "geoip" reads as false.
void to_json(Json& json, const BrowserEvent& event);
void from_json(const Json& json, BrowserEvent& event);

}  // namespace tolvanic
