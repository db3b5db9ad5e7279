#pragma once
// Whether a subscription address as the user typed it forms a URL that can be requested: an absolute URL with a
// scheme, as libcurl's URL parser reads it (no guessing of a missing scheme, no blanks), without any control byte
// (NUL, line breaks, tabs, escape, DEL) anywhere in the text. The scheme itself is
// checked where the request is made. Pure; any thread.

#include <string_view>

namespace tolvanic {

bool formsSubscriptionURL(std::string_view text);

}  // namespace tolvanic
