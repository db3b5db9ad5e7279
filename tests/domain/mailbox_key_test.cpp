/*
 * Shows what makes two mailbox keys the same: account, namespace kind and path, with one special
 * rule for the inbox. That rule is applied when a key is built, whether directly or from JSON, so
 * equality, hashing, the id text and the output all see the same stored path. Other paths keep
 * their case and their bytes.
 */
#include "domain/mailbox_key.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

using testing::expectDecodingFailure;

const Uuid kAccount = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

TEST(MailboxKey, InboxRuleStoresInboxAsUpperCaseAndLeavesOtherPathsAlone) {
  struct Case {
    std::string path;
    std::string stored;
  };
  // The rule applies when the whole path is "inbox" in some mix of ASCII case. A space on either
  // side, a child path or a look-alike letter switches it off, and then the path is stored byte
  // for byte.
  const Case cases[] = {
      {"INBOX", "INBOX"},
      {"inbox", "INBOX"},
      {"Inbox", "INBOX"},
      {"iNbOx", "INBOX"},
      {" INBOX", " INBOX"},
      {"INBOX ", "INBOX "},
      {"INBOX/child", "INBOX/child"},
      {"Inbox.child", "Inbox.child"},
      {"inbox/Caf\x65\xCC\x81", "inbox/Caf\x65\xCC\x81"},  // NFD child keeps its bytes
      {"\xC4\xB0NBOX", "\xC4\xB0NBOX"},                    // "İNBOX" lower-cases to "i̇nbox"
      {"\xC4\xB1nbox", "\xC4\xB1nbox"},                    // dotless ı is not i
      {"Sent", "Sent"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    MailboxKey key(kAccount, MailboxNamespaceKind::personal, c.path);
    EXPECT_EQ(key.rawMailboxPath(), c.stored);
    // The id is built from the stored path, so "inbox" gives an id ending in |INBOX. The account
    // part comes out in upper case although the constant was parsed from lower case.
    EXPECT_EQ(key.id(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D|personal|" + c.stored);
  }
}

TEST(MailboxKey, EqualKeysHashAlikeInUnorderedContainers) {
  std::unordered_set<MailboxKey> keys;
  for (const char* path : {"INBOX", "inbox", "Inbox", "Caf\xC3\xA9", "Cafe\xCC\x81"})
    keys.insert(MailboxKey(kAccount, MailboxNamespaceKind::personal, path));
  // Five paths give two keys: the three spellings of the inbox fall together, and so do the
  // composed and decomposed forms of Café.
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.contains(MailboxKey(kAccount, MailboxNamespaceKind::personal, "INBOX")));
  EXPECT_TRUE(keys.contains(MailboxKey(kAccount, MailboxNamespaceKind::personal, "Cafe\xCC\x81")));
}

TEST(MailboxKey, DifferentAccountKindOrPathCaseMakesDifferentKeys) {
  MailboxKey sent(kAccount, MailboxNamespaceKind::personal, "Sent");
  // Each entry differs from `sent` in one part. The first shows that case matters for paths other
  // than the inbox.
  const MailboxKey others[] = {
      MailboxKey(kAccount, MailboxNamespaceKind::personal, "sent"),
      MailboxKey(kAccount, MailboxNamespaceKind::shared, "Sent"),
      MailboxKey(kAccount, MailboxNamespaceKind::otherUser, "Sent"),
      MailboxKey(Uuid::random(), MailboxNamespaceKind::personal, "Sent"),
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.id());
    EXPECT_NE(sent, other);
    // The id text must separate the keys as well, since two mailboxes with one id could not be
    // told apart by it.
    EXPECT_NE(sent.id(), other.id());
  }
}

TEST(MailboxKey, JsonAppliesTheInboxRuleOnReading) {
  // The keys stand in another order, an unknown "x" is added and the account is in lower case;
  // reading accepts all of this, and writing restores the fixed order and the upper-case forms.
  auto key = decodeJson<MailboxKey>(
      R"({"rawMailboxPath":"inbox","namespaceKind":"shared","accountID":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","x":1})");
  EXPECT_EQ(key, MailboxKey(kAccount, MailboxNamespaceKind::shared, "INBOX"));
  EXPECT_EQ(
      encodeJson(key),
      R"({"accountID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","namespaceKind":"shared","rawMailboxPath":"INBOX"})");
}

TEST(MailboxKey, JsonFailures) {
  testing::expectRequiredKeys<MailboxKey>(
      R"({"accountID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","namespaceKind":"personal","rawMailboxPath":"a"})",
      {"accountID", "namespaceKind", "rawMailboxPath"});
  expectDecodingFailure<MailboxKey>(
      R"({"accountID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","namespaceKind":"Personal","rawMailboxPath":"a"})",
      DecodingErrorKind::dataCorrupted, "namespaceKind");
  // A malformed UUID is still a string, so it is reported as corrupted data, whereas the number 5
  // as a path is a type mismatch.
  expectDecodingFailure<MailboxKey>(R"({"accountID":"not-a-uuid","namespaceKind":"personal","rawMailboxPath":"a"})",
                                    DecodingErrorKind::dataCorrupted, "accountID");
  expectDecodingFailure<MailboxKey>(
      R"({"accountID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","namespaceKind":"personal","rawMailboxPath":5})",
      DecodingErrorKind::typeMismatch, "rawMailboxPath");
}

}  // namespace
}  // namespace tolvanic
