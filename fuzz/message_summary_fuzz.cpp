// FETCH answers to message summaries, as a sync reads them: envelope, body structure, flags, dates and header
// fields. Only ImapParseError escapes the parser; every text of a summary and of its envelope's addresses is UTF-8,
// so the summary writes to JSON.
#include "common/json.h"
#include "common/text.h"
#include "domain/message_summary.h"
#include "fuzz_check.h"
#include "mailengine/message_summary_building.h"
#include "mailproto/imap_message.h"
#include "mailproto/imap_parser.h"

namespace tolvanic {
namespace {

bool allUtf8(const std::vector<std::string>& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const std::string& text) { return isValidUtf8(text); });
}

bool utf8OrAbsent(const std::optional<std::string>& text) { return !text || isValidUtf8(*text); }

void checkAddresses(const std::vector<ImapAddress>& addresses) {
  for (const auto& address : addresses) fuzz::check(isValidUtf8(address.text()), "an envelope address is UTF-8");
}

void summarize(const ImapFetchData& fetch) {
  const ImapMessageInfo info = makeMessageInfo(fetch);
  if (info.envelope) {
    const ImapEnvelope& envelope = *info.envelope;
    for (const auto* list : {&envelope.from, &envelope.sender, &envelope.replyTo, &envelope.to, &envelope.cc,
                             &envelope.bcc})
      checkAddresses(*list);
    fuzz::check(utf8OrAbsent(envelope.subject) && utf8OrAbsent(envelope.date) && utf8OrAbsent(envelope.messageId) &&
                    utf8OrAbsent(envelope.inReplyTo),
                "envelope texts are UTF-8");
  }
  const auto summary = makeMessageSummary(info, "INBOX");
  if (!summary) return;
  fuzz::check(isValidUtf8(summary->subject) && isValidUtf8(summary->senderAddress) &&
                  isValidUtf8(summary->snippet) && utf8OrAbsent(summary->senderDisplayName) &&
                  utf8OrAbsent(summary->recipientSummary) && utf8OrAbsent(summary->messageID) &&
                  utf8OrAbsent(summary->inReplyTo) && allUtf8(summary->replyAllRecipients) &&
                  allUtf8(summary->references),
              "summary texts are UTF-8");
  (void)encodeJson(*summary);
}

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const auto [chunk, stream] = fuzz::chunked(fuzz::bytes(data, size));
  const auto responses = fuzz::parsedAlikeInPieces<ImapParseError>([] { return ImapResponseParser(); }, stream, chunk);
  for (const auto& response : responses)
    if (const auto* fetch = std::get_if<ImapFetchData>(&response)) summarize(*fetch);
  return 0;
}
