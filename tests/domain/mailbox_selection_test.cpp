/*
 * Checks how a mailbox target is matched with an account scope. A target is a physical mailbox, a
 * role gathered across mailboxes, or the virtual starred view; validate() throws when the target
 * does not fit the scope. A physical key names one account, so it fits just the scope of that
 * account, while the other two kinds fit both scopes. The remaining tests cover equality, hashing
 * and the link between aggregatable roles and mailbox roles.
 */
#include "domain/mailbox_selection.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "common/json.h"

namespace tolvanic {
namespace {

const Uuid kA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid kB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");

// The path defaults to the inbox for tests where just the account matters.
MailboxKey keyOf(const Uuid& account, std::string path = "INBOX") {
  return MailboxKey(account, MailboxNamespaceKind::personal, std::move(path));
}

TEST(MailboxTargetValidate, RoleAndStarredTargetsFitEveryScope) {
  for (const auto& scope : {AccountScope::allAccounts(), AccountScope::account(kA)}) {
    EXPECT_NO_THROW(MailboxTarget::aggregate(AggregatableMailboxRole::inbox).validate(scope));
    EXPECT_NO_THROW(MailboxTarget::virtualStarred().validate(scope));
  }
}

TEST(MailboxTargetValidate, PhysicalTargets) {
  const MailboxKey key = keyOf(kA, "Archive/2024");
  EXPECT_NO_THROW(MailboxTarget::physical(key).validate(AccountScope::account(kA)));

  // Caught by hand instead of with EXPECT_THROW, because the error's contents are checked too.
  // FAIL() ends the test if nothing is thrown.
  try {
    MailboxTarget::physical(key).validate(AccountScope::allAccounts());
    FAIL() << "accepted a physical target in the all-accounts scope";
  } catch (const MailboxSelectionError& error) {
    EXPECT_EQ(error, MailboxSelectionError::physicalTargetInAllAccountsScope(key));
    EXPECT_EQ(error.key(), key);
  }

  try {
    MailboxTarget::physical(key).validate(AccountScope::account(kB));
    FAIL() << "accepted a key of another account";
  } catch (const MailboxSelectionError& error) {
    EXPECT_EQ(error.kind(), MailboxSelectionError::Kind::physicalTargetAccountMismatch);
    // `expected` is the account of the scope (kB) and `actual` the account inside the key (kA);
    // swapping them would make the error point the wrong way.
    EXPECT_EQ(error.expected(), kB);
    EXPECT_EQ(error.actual(), kA);
  }
}

TEST(MailboxTargetTest, EqualityAndHashing) {
  // Keys compare as keys do: the inbox rule makes "inbox" and "INBOX" one mailbox.
  EXPECT_EQ(MailboxTarget::physical(keyOf(kA, "inbox")), MailboxTarget::physical(keyOf(kA, "INBOX")));
  EXPECT_NE(MailboxTarget::physical(keyOf(kA)), MailboxTarget::physical(keyOf(kB)));
  EXPECT_NE(MailboxTarget::aggregate(AggregatableMailboxRole::sent),
            MailboxTarget::aggregate(AggregatableMailboxRole::junk));
  // The flagged role and the starred view are separate targets, even though they may sound alike.
  EXPECT_NE(MailboxTarget::aggregate(AggregatableMailboxRole::flagged), MailboxTarget::virtualStarred());
  EXPECT_TRUE(MailboxTarget::physical(keyOf(kA)).isPhysical());
  EXPECT_FALSE(MailboxTarget::virtualStarred().isPhysical());

  std::unordered_set<MailboxTarget> targets = {MailboxTarget::physical(keyOf(kA, "inbox")),
                                               MailboxTarget::virtualStarred(),
                                               MailboxTarget::aggregate(AggregatableMailboxRole::inbox)};
  // Stored under "inbox" and looked up as "INBOX": this works only if the hash of a target follows
  // the normalized key.
  EXPECT_EQ(targets.count(MailboxTarget::physical(keyOf(kA, "INBOX"))), 1u);
  EXPECT_EQ(targets.size(), 3u);
}

TEST(AccountScopeTest, AccountID) {
  // The all-accounts scope has no id to give, so callers must handle an empty optional.
  EXPECT_EQ(AccountScope::allAccounts().accountID(), std::nullopt);
  EXPECT_EQ(AccountScope::account(kA).accountID(), kA);
  EXPECT_NE(AccountScope::account(kA), AccountScope::account(kB));
  EXPECT_NE(AccountScope::account(kA), AccountScope::allAccounts());
}

TEST(AggregatableMailboxRoleTest, TextsJsonAndRoleCorrespondence) {
  const auto roles = allCases<AggregatableMailboxRole>();
  // A role added to the enum makes this fail, a prompt to check that it has a matching mailbox
  // role.
  ASSERT_EQ(roles.size(), 8u);
  for (const auto role : roles) {
    // Both enums must use the same text for a role, and converting to a mailbox role and back must
    // return the starting value.
    EXPECT_EQ(rawText(role), rawText(mailboxRole(role)));
    EXPECT_EQ(aggregatableRole(mailboxRole(role)), role);
    EXPECT_EQ(decodeJson<AggregatableMailboxRole>(encodeJson(role)), role);
  }
  // The mapping runs fully in one direction only: custom is a mailbox role without an aggregatable
  // counterpart, so it gives an empty optional here and a decoding error as JSON below.
  EXPECT_EQ(aggregatableRole(MailboxRole::custom), std::nullopt);
  EXPECT_EQ(fromRawText<AggregatableMailboxRole>("allMail"), AggregatableMailboxRole::allMail);
  EXPECT_EQ(fromRawText<AggregatableMailboxRole>("allmail"), std::nullopt);
  EXPECT_THROW(decodeJson<AggregatableMailboxRole>("\"custom\""), DecodingError);
  EXPECT_THROW(decodeJson<AggregatableMailboxRole>("null"), DecodingError);
}

}  // namespace
}  // namespace tolvanic
