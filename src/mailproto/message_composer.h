#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvanic {

// The parts of a plain-text message as the SMTP client sends it.
struct SmtpMessage {
  std::string from;             // bare address, no display name (the envelope's sender)
  std::vector<std::string> to;  // bare addresses, in order (the envelope's recipients)
  std::string subject;
  std::string textBody;
  std::optional<std::string> messageID;                                // "<local@domain>"; generated when absent
  std::vector<std::pair<std::string, std::string>> additionalHeaders;  // e.g. In-Reply-To, References

  friend bool operator==(const SmtpMessage&, const SmtpMessage&) = default;
};

// The longest message identifier ("<...>") a field line holds beside any name we write it under; identifiers
// are never folded.
inline constexpr std::size_t kMaxMessageIdentifierLength = 980;

// A subject as the composed message carries it: ill-formed UTF-8 repaired (U+FFFD), CR, LF and NUL made spaces,
// since a received subject copied into a reply must never start a header line of its own.
std::string outgoingHeaderText(std::string_view text);

// Builds the RFC 5322 form of the message: Date (UTC), From, Subject, To, Message-ID, the additional headers,
// MIME-Version and one UTF-8 text/plain part (GMime picks its transfer encoding). Lines end with CRLF. The header
// block reads back as exactly these fields: the subject as outgoingHeaderText gives it (in RFC 2047 words where
// it is not plain ASCII), To as exactly `to` (no Cc, no Bcc); header lines are folded only at white space, and no
// line is longer than 998 octets.
// Throws SmtpError invalidEmailAddress for a sender or recipient that is no mailbox address (isMailboxAddress),
// and sendingFailed for an additional header or Message-ID that cannot be written as such a field (a bad field
// name, a control byte, ill-formed UTF-8, a word too long for one line).
std::string composeMessage(const SmtpMessage& message, std::chrono::system_clock::time_point date);

}  // namespace tolvanic
