// Outgoing mail from texts a remote sender or the user shapes (subject, recipients, reply identifiers), through the
// sender's identifier rules, the composer and the SMTP envelope: read back with GMime, the message says exactly
// what it does (its own fields only, the subject as given, To as the envelope's recipients, short lines), and
// only an address that is no mailbox address is refused.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "mailengine/postline_sender.h"
#include "mailproto/message_composer.h"
#include "mailproto/smtp_error.h"
#include "mailproto/smtp_wire.h"
#include "support/composed_mail_reading.h"

namespace {

// The first byte separates the fields after it, so every other byte can stand inside one: the subject, the
// In-Reply-To value, the Message-ID value, then entries "t" + recipient, "r" + reference, "f" + sender.
tolvanic::OutgoingMessage outgoingMessage(std::string_view input) {
  tolvanic::OutgoingMessage message;
  message.fromAddress = "me@example.test";
  message.textBody = "Hello\n";
  const char separator = input.front();
  std::vector<std::string_view> fields;
  for (std::string_view rest = input.substr(1);;) {
    const auto at = rest.find(separator);
    fields.push_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  message.subject = fields[0];
  if (fields.size() > 1 && !fields[1].empty()) message.inReplyToHeader = std::string(fields[1]);
  if (fields.size() > 2 && !fields[2].empty()) message.messageIDHeader = std::string(fields[2]);
  for (std::size_t i = 3; i < fields.size(); ++i) {
    if (fields[i].empty()) continue;
    const std::string value(fields[i].substr(1));
    if (fields[i].front() == 't') message.toAddresses.push_back(value);
    if (fields[i].front() == 'r') message.referencesHeaders.push_back(value);
    if (fields[i].front() == 'f') message.fromAddress = value;
  }
  return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const std::string_view input = fuzz::bytes(data, size);
  if (input.empty()) return 0;
  const SmtpMessage smtp = composeSmtpMessage(outgoingMessage(input));
  const bool mailboxes = isMailboxAddress(smtp.from) && std::all_of(smtp.to.begin(), smtp.to.end(), isMailboxAddress);
  std::string composed;
  try {
    composed = composeMessage(smtp, std::chrono::system_clock::from_time_t(1700000000));
  } catch (const SmtpError& error) {
    fuzz::check(!mailboxes && error.kind() == SmtpErrorKind::invalidEmailAddress,
                "only an address that is no mailbox address is refused");
    return 0;
  }
  fuzz::check(mailboxes, "an address that is no mailbox address is refused");
  for (const auto& address : smtp.to)
    fuzz::check(address.find_first_of(std::string_view("\r\n\0<> ", 6)) == std::string::npos,
                "a recipient is one envelope address");
  const auto faults = compositionFaults(smtp, composed);
  if (!faults.empty()) throw fuzz::PropertyViolation(faults.front());
  return 0;
}
