/*
 * Fixes the JSON form and the equality of a mailbox descriptor. A fully filled descriptor and its
 * literal JSON form a matched pair, and the tests work by clearing fields of the first or swapping
 * pieces of the second. That shows which fields may be absent, how text and lists are compared,
 * and which path and kind a bad value is reported with.
 */
#include "domain/mailbox_descriptor.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

const Uuid kAccount = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// Fills each optional field, so a test can clear what it wants absent. The seconds end in .25 and
// .5, which binary floating point holds exactly, so the times survive the trip through text.
MailboxDescriptor fullDescriptor() {
  return MailboxDescriptor{MailboxKey(kAccount, MailboxNamespaceKind::personal, "Archive/2024"),
                           "2024",
                           MailboxRole::archive,
                           MailboxRoleSource::specialUse,
                           {"\\HasNoChildren", "\\Archive"},
                           "/",
                           "Archive",
                           true,
                           false,
                           12,
                           3,
                           MailboxCountSource::serverStatus,
                           Timestamp::fromReferenceSeconds(700'000'000.25),
                           Timestamp::fromReferenceSeconds(700'000'100.5),
                           false};
}

// Has to stay in step with fullDescriptor(), field by field and in the same order. Slashes appear
// as \/ because the writer escapes them, and the reader must turn them back into plain ones.
const char* kFullJson =
    R"({"key":{"accountID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","namespaceKind":"personal","rawMailboxPath":"Archive\/2024"},)"
    R"("displayName":"2024","role":"archive","roleSource":"specialUse","rawAttributes":["\\HasNoChildren","\\Archive"],)"
    R"("hierarchyDelimiter":"\/","parentPath":"Archive","isSelectable":true,"isCanonicalForRole":false,"messageCount":12,)"
    R"("unreadCount":3,"countSource":"serverStatus","lastDiscoveredAt":700000000.25,"lastStatusAt":700000100.5,"isStale":false})";

TEST(MailboxDescriptor, WritesEveryFieldInOrderAndReadsBack) {
  EXPECT_EQ(encodeJson(fullDescriptor()), kFullJson);
  EXPECT_EQ(decodeJson<MailboxDescriptor>(kFullJson), fullDescriptor());
}

TEST(MailboxDescriptor, OptionalFieldsAreLeftOutAndRequiredOnesHaveNoDefault) {
  MailboxDescriptor sparse = fullDescriptor();
  // These six fields are the optional ones; once they are reset, their keys vanish from the output
  // instead of being written as null.
  sparse.hierarchyDelimiter.reset();
  sparse.parentPath.reset();
  sparse.messageCount.reset();
  sparse.unreadCount.reset();
  sparse.lastDiscoveredAt.reset();
  sparse.lastStatusAt.reset();
  EXPECT_EQ(testing::writtenKeys(sparse),
            (std::vector<std::string>{"key", "displayName", "role", "roleSource", "rawAttributes", "isSelectable",
                                      "isCanonicalForRole", "countSource", "isStale"}));
  EXPECT_EQ(decodeJson<MailboxDescriptor>(encodeJson(sparse)), sparse);
  // The full text is used here, not the sparse one, so that the optional keys are also tried both
  // absent and null.
  testing::expectRequiredKeys<MailboxDescriptor>(
      kFullJson, {"key", "displayName", "role", "roleSource", "rawAttributes", "isSelectable", "isCanonicalForRole",
                  "countSource", "isStale"});
}

TEST(MailboxDescriptor, EqualityIsFieldByFieldWithAttributesInOrder) {
  MailboxDescriptor reordered = fullDescriptor();
  // Attribute order counts: the same two attributes swapped make a different descriptor.
  std::swap(reordered.rawAttributes[0], reordered.rawAttributes[1]);
  EXPECT_NE(reordered, fullDescriptor());

  MailboxDescriptor nfd = fullDescriptor();
  // e followed by U+0301 and the single character é are canonically equivalent, so the names
  // compare equal although their bytes differ. The hash has to agree with that, or the set below
  // could keep both: three descriptors go in and two remain.
  nfd.displayName = "Cafe\xCC\x81";
  MailboxDescriptor nfc = fullDescriptor();
  nfc.displayName = "Caf\xC3\xA9";
  EXPECT_EQ(nfd, nfc);
  std::unordered_set<MailboxDescriptor> set{nfd, nfc, fullDescriptor()};
  EXPECT_EQ(set.size(), 2u);

  // An unknown count is not the same as a known one, so clearing the field breaks equality.
  MailboxDescriptor countless = fullDescriptor();
  countless.messageCount.reset();
  EXPECT_NE(countless, fullDescriptor());
}

TEST(MailboxDescriptor, DecodingFailuresNameTheValue) {
  using testing::expectDecodingFailure;
  std::string text = kFullJson;
  // `from` must occur in the text: otherwise find returns npos and std::string::replace throws
  // std::out_of_range.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string copy = text;
    copy.replace(copy.find(from), from.size(), to);
    return copy;
  };
  expectDecodingFailure<MailboxDescriptor>(replace(R"("role":"archive")", R"("role":"Archive")"),
                                           DecodingErrorKind::dataCorrupted, "role");
  expectDecodingFailure<MailboxDescriptor>(replace(R"("namespaceKind":"personal")", R"("namespaceKind":"Personal")"),
                                           DecodingErrorKind::dataCorrupted, "key.namespaceKind");
  // The number 0 is not taken for false; a flag has to be a JSON boolean.
  expectDecodingFailure<MailboxDescriptor>(replace(R"("isStale":false)", R"("isStale":0)"),
                                           DecodingErrorKind::typeMismatch, "isStale");
  // The second attribute becomes the number 7, and the path names the element by its zero-based
  // position, hence "Index 1".
  expectDecodingFailure<MailboxDescriptor>(replace(R"("\\Archive"])", R"(7])"), DecodingErrorKind::typeMismatch,
                                           "rawAttributes.Index 1");
}

}  // namespace
}  // namespace tolvanic
