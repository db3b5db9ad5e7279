/*
 * One scanner splits a format into literal characters and placeholders and hands them to two
 * callbacks, so substituting arguments and listing placeholders agree on what counts as one.
 * Substitution appends argument text between the literals; listing drops the literals and sorts
 * what it collected.
 */
#include "common/format_text.h"

#include <algorithm>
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
  // `at` moves only on success, so after a failure the caller goes on reading right behind the
  // percent sign. A position of zero, or one too large for size_t, counts as a failure.
  std::size_t end = at;
  while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end;
  if (end == at || end >= format.size() || format[end] != '$') return std::nullopt;
  std::size_t number = 0;
  const auto [ptr, error] = std::from_chars(format.data() + at, format.data() + end, number);
  if (error != std::errc() || ptr != format.data() + end || number == 0) return std::nullopt;
  at = end + 1;
  return number - 1;
}

// Walks the format once: literal text goes to `literal`, each placeholder of ours to `placeholder` with its
// argument index and kind ('@' text, 'd' integer).
template <typename Literal, typename Placeholder>
void scanFormat(std::string_view format, Literal literal, Placeholder placeholder) {
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      literal(c);
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      literal('%');
      i += 2;
      continue;
    }
    std::size_t at = i + 1;
    const auto position = readPosition(format, at);
    const std::string_view rest = format.substr(at);
    std::size_t length = 0;
    char kind = 0;
    if (rest.starts_with("@")) {
      length = 1;
      kind = '@';
    } else if (rest.starts_with("lld")) {
      length = 3;
      kind = 'd';
    }
    if (length == 0) {  // not ours: copied as written
      // Only the percent sign is consumed and scanning resumes right after it, so "%5%@" gives the
      // literal "%5" followed by a placeholder.
      literal('%');
      ++i;
      continue;
    }
    // Numbered placeholders leave `next` alone: "%2$@ %@ %@" takes the indexes 1, 0, 1.
    placeholder(position ? *position : next++, kind);
    i = at + length;
  }
}

}  // namespace

std::string formatText(std::string_view format, const std::vector<FormatArgument>& arguments) {
  std::string out;
  out.reserve(format.size());
  scanFormat(
      format, [&](char c) { out += c; },
      [&](std::size_t index, char) {
        if (index < arguments.size()) out += argumentText(arguments[index]);
      });
  return out;
}

std::vector<FormatPlaceholder> formatPlaceholders(std::string_view format) {
  std::vector<FormatPlaceholder> placeholders;
  scanFormat(
      format, [](char) {},
      [&](std::size_t index, char kind) {
        placeholders.push_back({index, kind});
      });
  // Repeats are kept, so "%1$@ %1$@" lists index 0 twice.
  std::sort(placeholders.begin(), placeholders.end());
  return placeholders;
}

}  // namespace tolvanic
