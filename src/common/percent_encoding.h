#pragma once

#include <string>
#include <string_view>

namespace tolvanic {

// Every byte outside the RFC 3986 unreserved set (ALPHA DIGIT "-" "." "_" "~") as "%XX" with upper-case hex: safe
// in a path segment, a query name or value, and a form body (a space becomes "%20").
std::string percentEncode(std::string_view text);

}  // namespace tolvanic
