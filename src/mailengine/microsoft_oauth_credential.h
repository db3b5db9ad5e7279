#pragma once

#include <string>
#include <string_view>

#include "common/timestamp.h"

namespace tolvanic {

// The token set of one Microsoft account. The keychain keeps it as JSON text: one object with exactly
// "accessToken", "refreshToken" (strings) and "expiresAt" (milliseconds since 1970-01-01 UTC; any JSON number).
struct MicrosoftOAuthCredential {
  std::string accessToken;
  std::string refreshToken;
  Timestamp expiresAt;

  // Compact JSON text; throws EncodingError for a non-finite date or text that is not UTF-8.
  std::string jsonString() const;
  // Throws DecodingError for text that is not such an object or lacks a member.
  static MicrosoftOAuthCredential fromJsonString(std::string_view text);

  friend bool operator==(const MicrosoftOAuthCredential&, const MicrosoftOAuthCredential&) = default;
};

}  // namespace tolvanic
