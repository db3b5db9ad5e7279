#include "browser/browser_wire_codec.h"

namespace tolvanic {

std::string BrowserWireCodec::encodeCommand(const BrowserCommand& command) { return encodeJson(command) + '\n'; }

std::string BrowserWireCodec::encodeEvent(const BrowserEvent& event) { return encodeJson(event) + '\n'; }

BrowserCommand BrowserWireCodec::decodeCommand(std::string_view line) { return decodeJson<BrowserCommand>(line); }

std::optional<BrowserEvent> BrowserWireCodec::decodeEvent(std::string_view line) {
  try {
    return decodeJson<BrowserEvent>(line);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace tolvanic
