#include "store/summary_payload.h"
#include "store_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvanic {
namespace {

const MailboxKey inbox = inboxOf(uuidNumber(1), "Dossiers/Réunions \"2024\"");

// Texts the writer copies and texts it must escape or refuse: quotes, backslashes, slashes, control characters,
// DEL, multi-byte UTF-8, and bytes that are not UTF-8 at all.
const std::string texts[] = {"",
                             "plain subject 42",
                             "say \"hi\"",
                             "back\\slash",
                             "a/b </script>",
                             "tab\there\nnew line\r\x01\x1f",
                             std::string("nul\0inside", 10),
                             "del\x7f",
                             "réunion 日本語 🎉",
                             "\xc3\x28 broken",
                             "\xff"};

// The summary with its every optional member absent, present, or present and empty.
std::vector<MessageSummary> variants(const std::string& text) {
  std::vector<MessageSummary> summaries;
  MessageSummary bare = sampleMessage(inbox, 7, 4000000000u, 0);
  bare.subject = text;
  bare.senderDisplayName = std::nullopt;
  bare.snippet = text;
  summaries.push_back(bare);

  MessageSummary full = sampleMessage(inbox, 4294967295u, 1, -978307200.125, true, text);
  full.senderDisplayName = text;
  full.senderAddress = text;
  full.isStarred = true;
  full.hasAttachments = true;
  full.recipientSummary = text;
  full.replyAllRecipients = {text, "b@example.com"};
  full.messageID = text;
  full.inReplyTo = "<x/y@example.com>";
  full.references = {"<1@example.com>", text};
  summaries.push_back(full);

  MessageSummary empty = full;
  empty.recipientSummary = "";
  empty.messageID = "";
  empty.replyAllRecipients.clear();
  empty.references = {""};
  empty.receivedAt = Timestamp::fromReferenceSeconds(1e17);
  summaries.push_back(empty);

  MessageSummary elsewhere = full;  // a key of another mailbox than the encoder's
  elsewhere.key = MessageKey(inboxOf(uuidNumber(2)), 3, 9);
  elsewhere.receivedAt = Timestamp::fromReferenceSeconds(800000000.1);
  summaries.push_back(elsewhere);
  return summaries;
}

TEST(SummaryPayloadEncoder, WritesTheBytesOfTheJSONFormOrFailsAsItDoes) {
  const SummaryPayloadEncoder encoder(inbox);
  std::string reused = "left over";
  for (std::size_t t = 0; t < std::size(texts); ++t) {
    const auto summaries = variants(texts[t]);
    for (std::size_t v = 0; v < summaries.size(); ++v) {
      SCOPED_TRACE("text " + std::to_string(t) + ", variant " + std::to_string(v));
      const MessageSummary& summary = summaries[v];
      std::optional<std::string> expected;
      try {
        expected = dumpJson(Json(summary));
      } catch (const EncodingError&) {
      }
      if (expected) {
        EXPECT_EQ(encoder.encode(summary), *expected);
        encoder.encode(summary, reused);
        EXPECT_EQ(reused, *expected);
      } else {
        EXPECT_THROW(encoder.encode(summary), EncodingError);
      }
    }
  }
}

TEST(SummaryPayloadEncoder, WritesTimesAsTheJSONWriterDoes) {
  const SummaryPayloadEncoder encoder(inbox);
  for (double seconds : {0.0, -0.0, 0.1 + 0.2, 1e-7, 5e-324, 1e15, 1e16, 123456789012345678.0, -1.5e300, 788918400.001,
                         1.7976931348623157e308}) {
    SCOPED_TRACE(seconds);
    MessageSummary summary = sampleMessage(inbox, 1, 1, seconds);
    EXPECT_EQ(encoder.encode(summary), dumpJson(Json(summary)));
  }
}

TEST(SummaryPayloadEncoder, RefusesATimeThatIsNoNumber) {
  const SummaryPayloadEncoder encoder(inbox);
  for (double seconds : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    MessageSummary summary = sampleMessage(inbox, 1, 1, 0);
    summary.receivedAt = Timestamp::fromReferenceSeconds(seconds);
    EXPECT_THROW(dumpJson(Json(summary)), EncodingError);
    EXPECT_THROW(encoder.encode(summary), EncodingError);
  }
}

}  // namespace
}  // namespace tolvanic
