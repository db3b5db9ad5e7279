/*
 * Checks when an operation token counts as out of date, and that tokens compare, hash and pass
 * through JSON without loss.
 */
#include "domain/account_operation_token.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "json_form_checks.h"

namespace tolvanic {
namespace {

const Uuid kAccount = *Uuid::parse("11111111-2222-4333-8444-555555555555");

// Staleness is inequality, not age: against generation 5 both 4 and 6 are stale, and so is 0 after
// the largest value.
TEST(AccountOperationToken, IsStaleForAnyOtherGeneration) {
  AccountOperationToken token{kAccount, 5};
  EXPECT_FALSE(token.isStale(5));
  EXPECT_TRUE(token.isStale(4));
  EXPECT_TRUE(token.isStale(6));
  EXPECT_TRUE((AccountOperationToken{kAccount, UINT64_MAX}).isStale(0));
}

TEST(AccountOperationToken, EqualityHashingAndJson) {
  // Four entries with one duplicate leave three.
  std::unordered_set<AccountOperationToken> tokens{{kAccount, 1}, {kAccount, 1}, {kAccount, 2}, {Uuid(), 1}};
  EXPECT_EQ(tokens.size(), 3u);
  AccountOperationToken token{kAccount, UINT64_MAX};
  EXPECT_EQ(encodeJson(token),
            R"({"accountID":"11111111-2222-4333-8444-555555555555","generation":18446744073709551615})");
  EXPECT_EQ(decodeJson<AccountOperationToken>(encodeJson(token)), token);
  testing::expectRequiredKeys<AccountOperationToken>(encodeJson(token), {"accountID", "generation"});
  // A negative generation must be refused, not wrapped round to a huge unsigned number.
  EXPECT_THROW(
      decodeJson<AccountOperationToken>(R"({"accountID":"11111111-2222-4333-8444-555555555555","generation":-1})"),
      DecodingError);
}

}  // namespace
}  // namespace tolvanic
