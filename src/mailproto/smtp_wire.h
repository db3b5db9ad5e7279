#pragma once

#include <string>
#include <string_view>

namespace tolvanic {

// Rewrites a message for the DATA phase (RFC 5321 section 4.5.2): every line ending becomes CRLF
// (lone CR and lone LF included), a line starting with "." gets another ".", the last line is ended,
// and the terminating ".\r\n" is appended.
std::string encodeSmtpData(std::string_view message);

// The line that ends the DATA phase, and with which encodeSmtpData ends.
inline constexpr std::string_view smtpDataEnd = ".\r\n";

// The message with every line ending made CRLF and the last line ended: the size a server counts for SIZE.
std::string normalizeLineEndings(std::string_view message);

// True when the address reads the same in MAIL FROM / RCPT TO and in a From or To field: an RFC 5322 addr-spec
// whose local part and domain are both dot-atoms of letters, digits, "!#$%&'*+-/=^_`{|}~" and UTF-8 beyond ASCII
// (RFC 6532; no C1 control), so no control byte, white space, "<", ">", a second "@" or quoting; the local part
// at most 64 octets and the whole at most 254 (RFC 5321 section 4.5.3.1). Quoted local parts and domain literals
// are refused rather than rewritten.
bool isMailboxAddress(std::string_view address);

}  // namespace tolvanic
