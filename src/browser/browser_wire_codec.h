#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "browser/browser_command.h"
#include "browser/browser_event.h"

namespace tolvanic {

// Newline-delimited JSON between the application and a browser launcher: one compact object per
// line, ended by exactly one line feed. A line feed inside a text is written escaped, so a line
// never holds a raw one. Stateless; callable from any thread.
struct BrowserWireCodec {
  // The line's bytes including its final line feed. Throws EncodingError (a non-finite number,
  // text that is not UTF-8); nothing is produced then.
  static std::string encodeCommand(const BrowserCommand& command);
  static std::string encodeEvent(const BrowserEvent& event);

  // `line` without its line feed. Throws DecodingError, e.g. "Unknown browser command: X".
  static BrowserCommand decodeCommand(std::string_view line);
  // Nothing when the line cannot be read; the reason is not kept.
  static std::optional<BrowserEvent> decodeEvent(std::string_view line);
};

}  // namespace tolvanic
