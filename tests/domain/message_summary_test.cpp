/*
 * Pins down how a message summary is written to JSON, read back and compared. Two sample
 * summaries, one with the optional parts left out and one with them filled, run through encoding
 * and decoding. Reading accepts the current form with a nested "key" and an older one with
 * "mailboxPath" and "uid", while writing gives the current form. The remaining tests cover
 * decoding errors, the legacy constructor and equality across Unicode spellings.
 */
#include "domain/message_summary.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

using testing::expectDecodingFailure;

const Uuid kAccount = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
// Built from kAccount, which must stay defined above it, since globals in one source file are
// initialised in order of definition. The uidValidity is 77 and the uid 9.
const MessageKey kKey(MailboxKey(kAccount, MailboxNamespaceKind::personal, "Archive/2024"), 77, 9);

// The values are positional, so their order must follow the fields of MessageSummary. Of the three
// flags isStarred alone is true, which exposes a swap with a neighbour. The time ends in .5, which
// binary floating point holds exactly, so its text is predictable.
MessageSummary sparseSummary() {
  return MessageSummary{kKey,
                        "Hi",
                        std::nullopt,
                        "a@example.com",
                        Timestamp::fromReferenceSeconds(786'000'000.5),
                        "",
                        false,
                        true,
                        false,
                        std::nullopt,
                        {},
                        std::nullopt,
                        std::nullopt,
                        {}};
}

MessageSummary fullSummary() {
  MessageSummary summary = sparseSummary();
  summary.senderDisplayName = "Ann";
  summary.recipientSummary = "Bob, Cy";
  summary.replyAllRecipients = {"b@example.com", "c@example.com"};
  summary.messageID = "<m1@example.com>";
  summary.inReplyTo = "<m0@example.com>";
  summary.references = {"<r1@example.com>", "<m0@example.com>"};
  return summary;
}

// The slash in the path is written as "\/". The expected text has to carry the backslash, since it
// is compared character by character.
const std::string kKeyJson =
    R"({"mailbox":{"accountID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","namespaceKind":"personal",)"
    R"("rawMailboxPath":"Archive\/2024"},"uidValidity":77,"uid":9})";

TEST(MessageSummary, WritesOnlyPresentOptionalsAndNonEmptyLists) {
  // Absent optionals and empty lists leave no key behind, but the empty snippet is written,
  // because it is a required string.
  EXPECT_EQ(encodeJson(sparseSummary()), R"({"key":)" + kKeyJson +
                                             R"(,"subject":"Hi","senderAddress":"a@example.com",)"
                                             R"("receivedAt":786000000.5,"snippet":"","isRead":false,)"
                                             R"("isStarred":true,"hasAttachments":false})");
  EXPECT_EQ(testing::writtenKeys(fullSummary()),
            (std::vector<std::string>{"key", "subject", "senderDisplayName", "senderAddress", "receivedAt", "snippet",
                                      "isRead", "isStarred", "hasAttachments", "recipientSummary", "replyAllRecipients",
                                      "messageID", "inReplyTo", "references"}));
  for (const auto& summary : {sparseSummary(), fullSummary()})
    EXPECT_EQ(decodeJson<MessageSummary>(encodeJson(summary)), summary);
}

TEST(MessageSummary, RequiredKeysOfTheCurrentForm) {
  // Without "key" a record is read in the older form, so the older form carries this check.
  Json older = parseJson(encodeJson(fullSummary()));
  older.erase("key");
  older["mailboxPath"] = "Archive/2024";
  older["uid"] = 9;
  testing::expectRequiredKeys<MessageSummary>(
      older.dump(), {"mailboxPath", "uid", "subject", "senderAddress", "receivedAt", "snippet", "isRead", "isStarred",
                     "hasAttachments"});
  // Null for a list reads as an empty list and an unknown key is ignored, so the result equals the
  // sparse summary.
  auto summary = decodeJson<MessageSummary>(
      R"({"key":)" + kKeyJson +
      R"(,"subject":"Hi","senderAddress":"a@example.com","receivedAt":786000000.5,"snippet":"","isRead":false,)"
      R"("isStarred":true,"hasAttachments":false,"replyAllRecipients":null,"references":null,"unknown":[1]})");
  EXPECT_EQ(summary, sparseSummary());
}

// A bare run of members without braces or outer commas. Callers put the key part and a comma in
// front and close the object themselves.
const std::string kRest =
    R"("subject":"s","senderAddress":"a@example.com","receivedAt":1,"snippet":"","isRead":true,"isStarred":false,"hasAttachments":true)";

TEST(MessageSummary, OlderPathKeyedFormBuildsAZeroAccountKey) {
  struct Case {
    std::string json;
    std::string keyId;
  };
  // The older form names no account and no uidValidity, so both become zero, and "Inbox" is folded
  // to "INBOX" while other paths stay as they are. In the last case both forms are present and
  // "key" wins: the uid is 9, not 7.
  const Case cases[] = {
      {R"({"mailboxPath":"Inbox","uid":7,)" + kRest + "}", "00000000-0000-0000-0000-000000000000|personal|INBOX|0|7"},
      {R"({"mailboxPath":"Archive/2024","uid":8,)" + kRest + "}",
       "00000000-0000-0000-0000-000000000000|personal|Archive/2024|0|8"},
      {R"({"mailboxPath":"Inbox","uid":7,"key":)" + kKeyJson + "," + kRest + "}", kKey.id()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto summary = decodeJson<MessageSummary>(c.json);
    EXPECT_EQ(summary.key.id(), c.keyId);
    EXPECT_EQ(summary.namespaceKind(), MailboxNamespaceKind::personal);
    // Encoding a record read in the older form moves it to the current one.
    EXPECT_EQ(testing::writtenKeys(summary).front(), "key");
    EXPECT_EQ(parseJson(encodeJson(summary)).contains("mailboxPath"), false);
  }
}

TEST(MessageSummary, DecodingFailures) {
  // A "key" that is present but null is an error; it does not fall back to the older form,
  // although the older fields are there.
  expectDecodingFailure<MessageSummary>(R"({"key":null,"mailboxPath":"Inbox","uid":7,)" + kRest + "}",
                                        DecodingErrorKind::valueNotFound, "key");
  // With neither form present, the error names "mailboxPath", since a missing "key" selects the
  // older form.
  expectDecodingFailure<MessageSummary>(R"({"uid":7,)" + kRest + "}", DecodingErrorKind::keyNotFound, "mailboxPath");
  expectDecodingFailure<MessageSummary>(R"({"mailboxPath":"Inbox",)" + kRest + "}", DecodingErrorKind::keyNotFound,
                                        "uid");
  expectDecodingFailure<MessageSummary>(R"({"mailboxPath":"Inbox","uid":4294967296,)" + kRest + "}",
                                        DecodingErrorKind::dataCorrupted, "uid");
  // Errors inside the nested key report the full path to the missing member.
  expectDecodingFailure<MessageSummary>(R"({"key":{"uid":1},)" + kRest + "}", DecodingErrorKind::keyNotFound,
                                        "key.mailbox");
  std::string noStar = R"({"mailboxPath":"Inbox","uid":7,)" + kRest + "}";
  // Cuts the member together with its comma, so the text stays valid JSON and the failure comes
  // from the missing key.
  noStar.erase(noStar.find(R"("isStarred":false,)"), std::string(R"("isStarred":false,)").size());
  expectDecodingFailure<MessageSummary>(noStar, DecodingErrorKind::keyNotFound, "isStarred");
}

TEST(MessageSummary, LegacyInitMatchesTheOlderForm) {
  // The arguments repeat the values in kRest. The path is "inbox" here and "Inbox" in the JSON;
  // both fold to the same mailbox, so the summaries are equal.
  auto made =
      MessageSummary::legacyInit("inbox", 7, "s", std::nullopt, "a@example.com", Timestamp::fromReferenceSeconds(1), "",
                                 true, false, true, std::nullopt, {}, std::nullopt, std::nullopt, {});
  EXPECT_EQ(made, decodeJson<MessageSummary>(R"({"mailboxPath":"Inbox","uid":7,)" + kRest + "}"));
  EXPECT_TRUE(made.key.mailbox().accountID().isZero());
}

TEST(MessageSummary, EqualityIsCanonicalAndHashingAgrees) {
  // The first two subjects are one word in composed and decomposed UTF-8 and must be equal. Case
  // still counts, and an absent display name differs from an empty one. Of the five summaries put
  // in the set, the first two collapse into one, which leaves 4.
  MessageSummary nfc = fullSummary();
  nfc.subject = "Caf\xC3\xA9";
  MessageSummary nfd = fullSummary();
  nfd.subject = "Cafe\xCC\x81";
  EXPECT_EQ(nfc, nfd);
  MessageSummary upper = fullSummary();
  upper.subject = "CAF\xC3\x89";
  EXPECT_NE(nfc, upper);
  MessageSummary noDisplayName = fullSummary();
  noDisplayName.senderDisplayName.reset();
  MessageSummary emptyDisplayName = fullSummary();
  emptyDisplayName.senderDisplayName = "";
  EXPECT_NE(noDisplayName, emptyDisplayName);
  std::unordered_set<MessageSummary> set{nfc, nfd, upper, noDisplayName, emptyDisplayName};
  EXPECT_EQ(set.size(), 4u);
}

}  // namespace
}  // namespace tolvanic
