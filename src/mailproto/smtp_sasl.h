#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/base64.h"

namespace tolvanic {

// The SASL client responses the SMTP client sends, base64-encoded. Each is absent when a field holds a byte
// that would change the response's framing (NUL for PLAIN, ^A for XOAUTH2, line breaks for all).
std::optional<std::string> saslPlainResponse(std::string_view user, std::string_view password);  // RFC 4616
std::optional<std::string> saslLoginField(std::string_view field);                               // user or password
std::optional<std::string> xoauth2Response(std::string_view user, std::string_view accessToken);

}  // namespace tolvanic
