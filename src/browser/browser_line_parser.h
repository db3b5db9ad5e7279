#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_command.h"
#include "browser/browser_event.h"

namespace tolvanic {

namespace detail {
// One line (without its line feed) read as a value: ill-formed UTF-8 becomes U+FFFD, then the text
// must be exactly one JSON object of the value's form. Nothing when it is not.
std::optional<BrowserEvent> readEventLine(std::string_view line);
std::optional<BrowserCommand> readCommandLine(std::string_view line);
}  // namespace detail

// Cuts a byte stream into lines and reads each one. Bytes after the last line feed wait in the buffer
// for the next chunk, however long the line grows; a stream that ends without a final line feed
// leaves its tail unread. An empty line, or one that cannot be read, yields nothing and affects no
// other line. Not synchronised: one caller at a time.
template <class T, std::optional<T> (*ReadLine)(std::string_view)>
class BrowserLineParser {
 public:
  // The values completed by this chunk, in line order.
  std::vector<T> append(std::string_view chunk) {
    buffer_.append(chunk);
    std::vector<T> values;
    std::size_t lineStart = 0;
    // Only bytes not searched before are searched, so a long line arriving in many chunks costs
    // one pass.
    for (std::size_t lineFeed; (lineFeed = buffer_.find('\n', searchFrom_)) != std::string::npos;) {
      std::string_view line(buffer_.data() + lineStart, lineFeed - lineStart);
      if (!line.empty()) {
        if (auto value = ReadLine(line)) values.push_back(std::move(*value));
      }
      lineStart = lineFeed + 1;
      searchFrom_ = lineStart;
    }
    buffer_.erase(0, lineStart);
    searchFrom_ = buffer_.size();
    return values;
  }

  // The bytes received that are not yet followed by a line feed.
  const std::string& buffer() const { return buffer_; }

 private:
  std::string buffer_;
  std::size_t searchFrom_ = 0;
};

using BrowserEventLineParser = BrowserLineParser<BrowserEvent, &detail::readEventLine>;
using BrowserCommandLineParser = BrowserLineParser<BrowserCommand, &detail::readCommandLine>;

}  // namespace tolvanic
