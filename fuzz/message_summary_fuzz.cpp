// FETCH answers to message summaries, as a sync reads them: envelope, body structure, flags, dates and header
// fields. Only ImapParseError escapes the parser; every text of a summary and of its envelope's addresses is UTF-8,
// so the summary writes to JSON.
#include "common/json.h"
#include "domain/message_summary.h"
#include "fuzz_imap.h"
#include "mailengine/message_summary_building.h"
#include "mailproto/imap_message.h"

namespace tolvanic {
namespace {

void checkAddresses(const std::vector<ImapAddress>& addresses) {
  for (const auto& address : addresses) fuzz::check(isValidUtf8(address.text()), "an envelope address is UTF-8");
}

void summarize(const ImapFetchData& fetch) {
  const ImapMessageInfo info = makeMessageInfo(fetch);
  if (info.envelope) {
    const ImapEnvelope& envelope = *info.envelope;
    for (const auto* list :
         {&envelope.from, &envelope.sender, &envelope.replyTo, &envelope.to, &envelope.cc, &envelope.bcc})
      checkAddresses(*list);
    fuzz::check(fuzz::utf8OrAbsent(envelope.subject) && fuzz::utf8OrAbsent(envelope.date) &&
                    fuzz::utf8OrAbsent(envelope.messageId) && fuzz::utf8OrAbsent(envelope.inReplyTo),
                "envelope texts are UTF-8");
  }
  const auto summary = makeMessageSummary(info, "INBOX");
  if (!summary) return;
  fuzz::check(isValidUtf8(summary->subject) && isValidUtf8(summary->senderAddress) && isValidUtf8(summary->snippet) &&
                  fuzz::utf8OrAbsent(summary->senderDisplayName) && fuzz::utf8OrAbsent(summary->recipientSummary) &&
                  fuzz::utf8OrAbsent(summary->messageID) && fuzz::utf8OrAbsent(summary->inReplyTo) &&
                  fuzz::allUtf8(summary->replyAllRecipients) && fuzz::allUtf8(summary->references),
              "summary texts are UTF-8");
  (void)encodeJson(*summary);
}

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const auto responses = fuzz::imapAnswers(data, size);
  for (const auto& response : responses)
    if (const auto* fetch = std::get_if<ImapFetchData>(&response)) summarize(*fetch);
  return 0;
}
