/*
 * Covers the failure reasons for mailbox work and the two types that report how a refresh went.
 * Reasons are tied to fixed texts, which also serve as their JSON form. A partial refresh state
 * turns two counts into a classification, and a refresh status carries either such a state with a
 * time, or a failure reason, or nothing. Equality and hashing are expected to take those payloads
 * into account.
 */
#include "domain/mailbox_operation_failure.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "common/json.h"

namespace tolvanic {
namespace {

using F = MailboxOperationFailure;

}  // namespace

// GoogleTest finds this through argument-dependent lookup, which skips members of the unnamed
// namespace; that is why the namespace is closed before it and opened again after. With it, failed
// comparisons show the text of the reason.
void PrintTo(MailboxOperationFailure failure, std::ostream* os) { *os << rawText(failure); }

namespace {

TEST(MailboxOperationFailureText, RawTextsAndJson) {
  // Listed in the order that allCases returns, because the loop below pairs the two by index.
  const std::vector<std::string> expected = {
      "offline",     "authenticationRequired", "proxyUnavailable", "mailboxUnavailable",
      "unsupported", "persistenceFailure",     "cancelled",        "accountDeleting",
      "unknown"};
  const auto cases = allCases<F>();
  // Stops the test when the sizes differ, so the loop cannot index past the end of `expected`.
  ASSERT_EQ(cases.size(), expected.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rawText(cases[i]), expected[i]);
    EXPECT_EQ(fromRawText<F>(expected[i]), cases[i]);
    EXPECT_EQ(encodeJson(cases[i]), "\"" + expected[i] + "\"");
    EXPECT_EQ(decodeJson<F>("\"" + expected[i] + "\""), cases[i]);
  }
  EXPECT_EQ(fromRawText<F>("Offline"), std::nullopt);
  EXPECT_THROW(decodeJson<F>("\"Offline\""), DecodingError);
  EXPECT_THROW(decodeJson<F>("3"), DecodingError);
}

TEST(PartialRefreshStateTest, CountsAndClassification) {
  using C = PartialRefreshState::Classification;
  struct Row {
    std::int64_t succeeded, failed;
    std::int64_t storedSucceeded, storedFailed;
    C classification;
  };
  // Negative counts are stored as 0 before classifying: (-3, 2) becomes (0, 2) and is failed, and
  // (2, -7) becomes (2, 0) and is allSuccess. With nothing counted on either side the result is
  // allSuccess, so no failures outweighs no successes.
  const std::vector<Row> rows = {
      {-3, 2, 0, 2, C::failed}, {0, 0, 0, 0, C::allSuccess},  {5, 0, 5, 0, C::allSuccess},
      {3, 1, 3, 1, C::partial}, {2, -7, 2, 0, C::allSuccess},
  };
  for (const auto& r : rows) {
    const PartialRefreshState state(r.succeeded, r.failed);
    EXPECT_EQ(state.succeededCount(), r.storedSucceeded);
    EXPECT_EQ(state.failedCount(), r.storedFailed);
    EXPECT_EQ(state.classification(), r.classification) << r.succeeded << "," << r.failed;
  }
  EXPECT_EQ(PartialRefreshState(3, 1).totalCount(), 4);
  EXPECT_EQ(rawText(C::allSuccess), "allSuccess");
  EXPECT_EQ(fromRawText<C>("partial"), C::partial);
  EXPECT_EQ(fromRawText<C>("Partial"), std::nullopt);
}

TEST(MailboxRefreshStatusTest, EqualityCoversPayloads) {
  const auto at = Timestamp::fromReferenceSeconds(1000);
  const auto a = MailboxRefreshStatus::completed(PartialRefreshState(2, 1), at);
  EXPECT_EQ(a, MailboxRefreshStatus::completed(PartialRefreshState(2, 1), at));
  // The time is part of the value, so the same counts one step later make a different status.
  EXPECT_NE(a, MailboxRefreshStatus::completed(PartialRefreshState(2, 1), at.advanced(1)));
  EXPECT_NE(a, MailboxRefreshStatus::completed(PartialRefreshState(2, 0), at));
  EXPECT_NE(MailboxRefreshStatus::failed(F::offline), MailboxRefreshStatus::failed(F::unknown));
  EXPECT_NE(MailboxRefreshStatus::idle(), MailboxRefreshStatus::refreshing());

  std::unordered_set<MailboxRefreshStatus> set = {a, MailboxRefreshStatus::idle(), MailboxRefreshStatus::refreshing(),
                                                  MailboxRefreshStatus::failed(F::offline)};
  // The lookup builds a fresh, equal status, so it succeeds only if equal payloads hash alike. The
  // next one has the same kind as a stored entry but another reason, and must find nothing.
  EXPECT_EQ(set.count(MailboxRefreshStatus::completed(PartialRefreshState(2, 1), at)), 1u);
  EXPECT_EQ(set.count(MailboxRefreshStatus::failed(F::cancelled)), 0u);
}

}  // namespace
}  // namespace tolvanic
