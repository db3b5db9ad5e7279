/*
 * Reduces a profile's accounts to the node names that can be rotated to and checks which name
 * comes next. Each table row becomes accounts of one random profile, which pass through
 * boundAccounts, rotationPool and nextRotationNode in turn, so a step works on the real result of
 * the one before. A separate test covers isOnNode, where having no node is a state of its own.
 */
#include "coordinator/node_rotation_pool.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "coordinator/support/sample_accounts.h"

namespace tolvanic {
namespace {

using Node = std::optional<std::string>;

// Canonically equivalent but 5 bytes against 6, so comparing the raw strings would count two
// nodes.
const std::string composed = "Caf\xC3\xA9";     // "Café", é as one code point
const std::string decomposed = "Cafe\xCC\x81";  // "Café", e + combining acute

struct NextNodeCase {
  std::string name;
  std::vector<Node> accountNodes;  // of the bound accounts, in store order
  Node current;
  // Sorted and without duplicates; of equivalent spellings the first in store order stays, byte
  // for byte.
  std::vector<std::string> pool;
  Node next;
};

class NextNodeTest : public ::testing::TestWithParam<NextNodeCase> {};

TEST_P(NextNodeTest, FirstPoolNameOtherThanTheCurrentOne) {
  const auto& c = GetParam();
  const Uuid profileID = Uuid::random();
  std::vector<MailAccount> accounts;
  for (const auto& node : c.accountNodes) accounts.push_back(makeAccount("x@example.org", bindingTo(profileID, node)));
  // This account and the next must be filtered out: one belongs to another profile, the other has
  // no binding.
  accounts.push_back(makeAccount("other@example.org", bindingTo(Uuid::random(), "Elsewhere")));
  accounts.push_back(makeAccount("direct@example.org"));

  const auto bound = boundAccounts(accounts, profileID);
  EXPECT_EQ(bound.size(), c.accountNodes.size());
  const auto pool = rotationPool(bound);
  EXPECT_EQ(pool, c.pool);
  // Picks the first name that differs, not the successor: in A, B, C the current B leads back to
  // A, not on to C.
  EXPECT_EQ(nextRotationNode(pool, c.current), c.next);
}

INSTANTIATE_TEST_SUITE_P(
    Rotation, NextNodeTest,
    ::testing::Values(
        NextNodeCase{"CurrentA", {"C", "A", "B"}, "A", {"A", "B", "C"}, "B"},
        NextNodeCase{"CurrentB", {"C", "A", "B"}, "B", {"A", "B", "C"}, "A"},
        NextNodeCase{"CurrentC", {"C", "A", "B"}, "C", {"A", "B", "C"}, "A"},
        NextNodeCase{"NoCurrent", {"C", "B"}, std::nullopt, {"B", "C"}, "B"},
        NextNodeCase{"CurrentOutsidePool", {"B", "C"}, "Z", {"B", "C"}, "B"},
        NextNodeCase{"OnlyTheCurrent", {"A", "A"}, "A", {"A"}, std::nullopt},
        NextNodeCase{"AccountsWithoutNode", {std::nullopt, std::nullopt}, std::nullopt, {}, std::nullopt},
        NextNodeCase{"NoAccounts", {}, "A", {}, std::nullopt},
        NextNodeCase{"CodePointOrder", {"b", "B", "a"}, "B", {"B", "a", "b"}, "a"},
        NextNodeCase{"EquivalentSpellingsAreOneNode", {composed, decomposed}, decomposed, {composed}, std::nullopt},
        NextNodeCase{"EquivalentCurrentIsSkipped", {decomposed, "Z"}, composed, {decomposed, "Z"}, "Z"}),
    [](const auto& info) { return info.param.name; });

TEST(NodeRotationPool, AnAbsentNodeMatchesOnlyAccountsWithoutOne) {
  const Uuid profileID = Uuid::random();
  const auto withNode = makeAccount("a@example.org", bindingTo(profileID, decomposed));
  const auto withoutNode = makeAccount("b@example.org", bindingTo(profileID, std::nullopt));
  const auto direct = makeAccount("c@example.org");
  EXPECT_TRUE(isOnNode(withNode, composed));
  EXPECT_FALSE(isOnNode(withNode, std::nullopt));
  EXPECT_TRUE(isOnNode(withoutNode, std::nullopt));
  EXPECT_FALSE(isOnNode(withoutNode, composed));
  EXPECT_TRUE(isOnNode(direct, std::nullopt));
}

}  // namespace
}  // namespace tolvanic
