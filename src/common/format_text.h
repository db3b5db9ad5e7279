#pragma once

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

}  // namespace tolvanic
