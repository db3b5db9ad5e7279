#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The one formatter for interface texts (string tables and late-localised texts). Formats may come from
// outside (a translation, or a server's error text read back as a key), so it never hands anything to printf:
// - "%@" takes the next argument as text; "%n$@" takes argument n (1-based) without moving the next one.
// - "%lld" (and "%n$lld") takes a 64-bit integer, written in decimal.
// - "%%" is one percent sign.
// - A placeholder whose argument is missing becomes empty; an argument of the other kind is written as its text.
// - Any other conversion, or a lone "%" at the end, is copied unchanged.
namespace tolvanic {

using FormatArgument = std::variant<std::string, std::int64_t>;

std::string formatText(std::string_view format, const std::vector<FormatArgument>& arguments);

// One placeholder of a format: the argument it takes (0-based) and its kind ('@' text, 'd' 64-bit integer).
struct FormatPlaceholder {
  std::size_t index = 0;
  char kind = '@';
  friend auto operator<=>(const FormatPlaceholder&, const FormatPlaceholder&) = default;
};

// The placeholders of a format in ascending order of argument, so two formats that take the same arguments the same
// way compare equal whatever order their sentences use.
std::vector<FormatPlaceholder> formatPlaceholders(std::string_view format);

}  // namespace tolvanic
