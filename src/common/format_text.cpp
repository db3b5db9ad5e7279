#include "common/format_text.h"

#include <charconv>
#include <optional>
#include <cstddef>

namespace tolvanic {

namespace {

std::string argumentText(const FormatArgument& argument) {
  if (const auto* text = std::get_if<std::string>(&argument)) return *text;
  return std::to_string(std::get<std::int64_t>(argument));
}

// Reads "n$" at `at`; returns the 0-based index and moves `at` past it, or nothing.
std::optional<std::size_t> readPosition(std::string_view format, std::size_t& at) {
  std::size_t end = at;
  while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end;
  if (end == at || end >= format.size() || format[end] != '$') return std::nullopt;
  std::size_t number = 0;
  const auto [ptr, error] = std::from_chars(format.data() + at, format.data() + end, number);
  if (error != std::errc() || ptr != format.data() + end || number == 0) return std::nullopt;
  at = end + 1;
  return number - 1;
}

}  // namespace

std::string formatText(std::string_view format, const std::vector<FormatArgument>& arguments) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    std::size_t at = i + 1;
    const auto position = readPosition(format, at);
    const std::string_view rest = format.substr(at);
    std::size_t length = 0;
    if (rest.starts_with("@")) {
      length = 1;
    } else if (rest.starts_with("lld")) {
      length = 3;
    }
    if (length == 0) {  // not ours: copied as written
      out += '%';
      ++i;
      continue;
    }
    const std::size_t index = position ? *position : next++;
    if (index < arguments.size()) out += argumentText(arguments[index]);
    i = at + length;
  }
  return out;
}

}  // namespace tolvanic
