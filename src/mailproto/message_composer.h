#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvanic {

// The parts of a plain-text message as the SMTP client sends it.
struct SmtpMessage {
  std::string from;             // bare address, no display name
  std::vector<std::string> to;  // bare addresses, in order
  std::string subject;
  std::string textBody;
  std::optional<std::string> messageID;                                // "<local@domain>"; generated when absent
  std::vector<std::pair<std::string, std::string>> additionalHeaders;  // e.g. In-Reply-To, References

  friend bool operator==(const SmtpMessage&, const SmtpMessage&) = default;
};

// Builds the RFC 5322 form of the message with GMime: From, To, Subject (RFC 2047 where not plain
// ASCII), Date (UTC), Message-ID, MIME-Version, the additional headers, and one UTF-8 text/plain part.
// Lines end with CRLF. Throws SmtpError (sendingFailed) for a header that would break the header block.
std::string composeMessage(const SmtpMessage& message, std::chrono::system_clock::time_point date);

}  // namespace tolvanic
