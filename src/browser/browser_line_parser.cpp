#include "browser/browser_line_parser.h"

#include "common/text.h"

namespace tolvanic::detail {
namespace {

template <class T>
std::optional<T> readLine(std::string_view line) {
  std::string repaired;
  std::string_view text = line;
  if (!isValidUtf8(line)) {
    repaired = replacingInvalidUtf8(line);
    text = repaired;
  }
  Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::nullopt;
  try {
    return decodeJsonValue<T>(json);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<BrowserEvent> readEventLine(std::string_view line) { return readLine<BrowserEvent>(line); }

std::optional<BrowserCommand> readCommandLine(std::string_view line) { return readLine<BrowserCommand>(line); }

}  // namespace tolvanic::detail
