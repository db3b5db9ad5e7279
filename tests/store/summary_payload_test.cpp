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

// The digests stored beside existing caches' rows: a digest computed differently would make every stored row of
// every mailbox look changed and be rewritten at the next sync. Texts of every length up to 17 bytes, so that every
// length of a last partial word is met, on both sides of eight bytes; the flags alternate, and the second digest
// is the one with the read flag turned over.
TEST(SummaryDigest, StaysTheDigestOfRowsStoredBefore) {
  const std::string letters = "The quick brown fox jumps over the lazy dog";
  struct Expected {
    std::size_t length;
    std::int64_t digest;
    std::int64_t readTurned;
  };
  const Expected expected[] = {
      {0, -5286633237879639830LL, 2830265035857426616LL},   {1, -1455608989808368985LL, 1225073600629472993LL},
      {2, -7502616420404487414LL, -1156555246584663586LL},  {3, 3390311980263797877LL, -2863952826340940508LL},
      {4, -8884326836707943619LL, 95664589838314217LL},     {5, -4394622060082560567LL, -5555129169184677528LL},
      {6, 1325490957011937138LL, -9124677415872843316LL},   {7, -2986264654760278338LL, 4767032302044273599LL},
      {8, 137085521297453649LL, 7879824220383136432LL},     {9, 2532014632401175557LL, 3971475868690100864LL},
      {10, -5285501325137577750LL, 6323154064576066219LL},  {11, 3233238912596799263LL, 8951481509705210791LL},
      {12, -5345493190080232427LL, -3973307672587177539LL}, {13, 3201867755477994910LL, -192309562539341934LL},
      {14, 3849417740522667774LL, -3834991671236894025LL},  {15, 8993275486965962243LL, -1551410517615928844LL},
      {16, 1160815397496075595LL, 9012297166373545720LL},   {17, -7293744158295321003LL, -5201757179202191384LL}};
  for (const auto& [n, digest, readTurned] : expected) {
    SCOPED_TRACE(n);
    MessageSummary message;
    message.key = MessageKey(inbox, 7, static_cast<std::uint32_t>(1000 + n));
    message.subject = letters.substr(0, n);
    message.senderDisplayName = letters.substr(1, n);
    message.senderAddress = letters.substr(2, n);
    message.receivedAt = Timestamp::fromReferenceSeconds(800000000.5 + static_cast<double>(n));
    message.snippet = letters.substr(3, n);
    message.isRead = n % 2 != 0;
    message.isStarred = n % 3 == 0;
    message.hasAttachments = n % 5 == 0;
    if (n % 4 != 0) {
      message.recipientSummary = letters.substr(4, n);
    }
    if (n % 3 != 0) {
      message.replyAllRecipients = {letters.substr(5, n), letters.substr(6, 17 - n)};
    }
    message.messageID = letters.substr(7, n);
    if (n % 2 != 0) {
      message.inReplyTo = letters.substr(8, n);
    }
    message.references = {letters.substr(9, n)};
    EXPECT_EQ(summaryDigest(message), digest);
    EXPECT_EQ(summaryDigest(message, !message.isRead, message.isStarred), readTurned);
  }
}

}  // namespace
}  // namespace tolvanic
