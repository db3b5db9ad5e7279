#pragma once

#include <string>
#include <string_view>

namespace tolvanic {

// Rewrites a message for the DATA phase (RFC 5321 section 4.5.2): every line ending becomes CRLF
// (lone CR and lone LF included), a line starting with "." gets another ".", the last line is ended,
// and the terminating ".\r\n" is appended.
std::string encodeSmtpData(std::string_view message);

// The message with every line ending made CRLF and the last line ended: the size a server counts for SIZE.
std::string normalizeLineEndings(std::string_view message);

// True when the address can stand inside "<...>" of MAIL FROM / RCPT TO without changing the command:
// a non-empty local part and domain around an "@", and no control byte, white space, "<" or ">".
bool isSafeMailboxAddress(std::string_view address);

}  // namespace tolvanic
