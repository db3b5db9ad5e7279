#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvanic {

// Mailbox names on the wire use modified UTF-7 (RFC 3501 section 5.1.3). The wire form is what commands send back;
// the decoded form is for display and name matching only.

// UTF-8 text of a wire name; nullopt when the name is not valid modified UTF-7 (callers then show the raw bytes).
std::optional<std::string> decodeMailboxName(std::string_view wire);

// Wire form of a UTF-8 name. Invalid UTF-8 sequences are encoded as U+FFFD.
std::string encodeMailboxName(std::string_view utf8);

}  // namespace tolvanic
