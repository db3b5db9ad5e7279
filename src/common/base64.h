#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvanic {

// Standard base64 (RFC 4648 alphabet, with padding, no line breaks).
std::string base64Encode(std::string_view bytes);

// Strict decoding: only the standard alphabet, a length that is a multiple of four, and "=" only as the last one or
// two characters with zero bits left over. Whitespace, line breaks, a missing pad or any other character give
// nothing.
std::optional<std::string> base64DecodeStrict(std::string_view text);

}  // namespace tolvanic
