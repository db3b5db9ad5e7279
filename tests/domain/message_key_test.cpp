/*
 * Tests the key that identifies one message by its mailbox, the mailbox's UIDVALIDITY and the
 * message's UID. A UIDVALIDITY of 0 is special: the three-argument constructor refuses it, whereas
 * the two-argument one and JSON without the field produce it. The tests follow that value through
 * construction, the id text, hashing and JSON, and rely on the mailbox key for path rules.
 */
#include "domain/message_key.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

const Uuid kAccount = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
// Given in lower case on purpose; the key stores "INBOX", as the id and JSON texts below expect.
const MailboxKey kInbox(kAccount, MailboxNamespaceKind::personal, "inbox");

TEST(MessageKey, ValidatingConstructorRefusesUidValidityZeroOnly) {
  try {
    MessageKey(kInbox, 0, 5);
    ADD_FAILURE() << "made a key with UIDVALIDITY 0";
  } catch (const MessageKeyError& error) {
    EXPECT_EQ(error, MessageKeyError::invalidUIDValidity(0));
    EXPECT_EQ(error.kind, MessageKeyErrorKind::invalidUIDValidity);
  }
  // A UID of 0 is accepted, so the check covers UIDVALIDITY alone.
  MessageKey key(kInbox, 1, 0);
  EXPECT_EQ(key.uidValidity(), 1u);
  EXPECT_EQ(key.uid(), 0u);
  // With two arguments the number is the UID, not the UIDVALIDITY: 9 is the message and the
  // validity stays 0.
  EXPECT_EQ(MessageKey(kInbox, 9).uidValidity(), 0u);
}

TEST(MessageKey, IdTextJoinsTheFieldsWithBars) {
  struct Case {
    MessageKey key;
    std::string id;
  };
  // The numbers reach 4294967295, the largest unsigned 32-bit value. A bar inside a path is not
  // escaped, so "a|b/c" adds an extra field to the text: ids can be compared, but splitting them
  // at bars does not reliably give the parts back.
  const Case cases[] = {
      {MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 42),
       "00000000-0000-0000-0000-000000000000|personal|INBOX|0|42"},
      {MessageKey(kInbox, 4294967295u, 4294967295u),
       "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D|personal|INBOX|4294967295|4294967295"},
      {MessageKey(MailboxKey(kAccount, MailboxNamespaceKind::otherUser, "a|b/c"), 7, 1),
       "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D|otherUser|a|b/c|7|1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key.id(), c.id);

  MessageKey upper(MailboxKey(kAccount, MailboxNamespaceKind::personal, "Sent"), 7, 1);
  MessageKey lower(MailboxKey(kAccount, MailboxNamespaceKind::personal, "sent"), 7, 1);
  EXPECT_NE(upper, lower);
  EXPECT_NE(upper.id(), lower.id());
}

TEST(MessageKey, EqualKeysHashAlike) {
  std::unordered_set<MessageKey> keys{
      MessageKey(kInbox, 7, 1),
      MessageKey(MailboxKey(kAccount, MailboxNamespaceKind::personal, "INBOX"), 7, 1),
      MessageKey(MailboxKey(kAccount, MailboxNamespaceKind::personal, "Cafe\xCC\x81"), 7, 1),
      MessageKey(MailboxKey(kAccount, MailboxNamespaceKind::personal, "Caf\xC3\xA9"), 7, 1),
      MessageKey(kInbox, 8, 1),
      MessageKey(kInbox, 7, 2),
  };
  // Six entries leave four: the first two are both the inbox with 7 and 1, the two spellings of
  // Café are equal, and the last two differ from the first in one number each.
  EXPECT_EQ(keys.size(), 4u);
}

TEST(MessageKey, JsonReadsMissingOrNullUidValidityAsZeroAndAlwaysWritesIt) {
  const std::string mailbox =
      R"({"accountID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","namespaceKind":"personal","rawMailboxPath":"Inbox"})";
  // The field missing, null and 0 must give the same key, and writing puts an explicit 0 in each
  // case, so output does not show which form was read.
  for (const std::string& text :
       {R"({"mailbox":)" + mailbox + R"(,"uid":3})", R"({"mailbox":)" + mailbox + R"(,"uidValidity":null,"uid":3})",
        R"({"mailbox":)" + mailbox + R"(,"uidValidity":0,"uid":3})"}) {
    SCOPED_TRACE(text);
    MessageKey key = decodeJson<MessageKey>(text);
    EXPECT_EQ(key, MessageKey(kInbox, 3));
    EXPECT_EQ(encodeJson(key), R"({"mailbox":{"accountID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",)"
                               R"("namespaceKind":"personal","rawMailboxPath":"INBOX"},"uidValidity":0,"uid":3})");
  }
  // A nonzero validity is used for the fixture; uidValidity is not listed as required, so its
  // absent and null forms are compared with each other.
  testing::expectRequiredKeys<MessageKey>(R"({"mailbox":)" + mailbox + R"(,"uidValidity":9,"uid":3})",
                                          {"mailbox", "uid"});
  // 4294967296 is one more than 32 bits can hold and must be refused rather than wrapped to 0.
  // Negative, fractional and quoted numbers fail as well.
  for (const char* uid : {"4294967296", "-1", "1.5", "\"3\""}) {
    SCOPED_TRACE(uid);
    EXPECT_THROW(decodeJson<MessageKey>(R"({"mailbox":)" + mailbox + R"(,"uid":)" + uid + "}"), DecodingError);
  }
}

}  // namespace
}  // namespace tolvanic
