#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/sample_accounts.h"
#include "domain/mail_workspace_errors.h"
#include "proxy/public_ip_address_service.h"

namespace tolvanic {
namespace {

// --- the public exit address ---------------------------------------------------------------------------------

enum class Stored { direct, boundWithSession, boundWithoutSession, missing, unreadable };

// One row of the lookup table: the setup to build and the result expected from it. An absent
// address makes the test demand an error, whose kind follows from the stored state.
struct LookupCase {
  std::string name;
  Stored stored;
  std::optional<std::string> address;  // absent: the lookup fails
  // The complete list of runtime calls, in order. The account's ID is random and unknown here, so
  // {id} holds its place until the test body fills it in.
  std::vector<std::string> runtimeCalls;
};

class PublicIPAddressLookup : public testing::TestWithParam<LookupCase> {};

// A direct account asks for this machine's own address and never touches a proxy session; a bound account asks its
// running session and never starts one; the runtime's and the store's errors pass unchanged.
TEST_P(PublicIPAddressLookup, AsksTheRouteTheAccountUses) {
  const auto& c = GetParam();
  CoordinatorTestKit kit;
  const auto profileID = Uuid::random();
  // Every case but direct gets a proxy binding, so the missing and unreadable cases with their
  // empty call lists also show that a failed account load ends the lookup before the runtime is
  // asked.
  auto account = makeAccount("alice@example.org",
                             c.stored == Stored::direct ? std::nullopt : std::optional(bindingTo(profileID, "A")));
  if (c.stored != Stored::missing) kit.accounts->seedAccount(account);
  if (c.stored == Stored::unreadable) kit.log->failAlways("accounts.loadAccount", std::runtime_error("locked"));
  if (c.stored == Stored::boundWithSession)
    kit.executor.run([&] { return kit.runtime->prepareSession(account, manualProfile(profileID, "A"), "A"); });
  auto coordinator = kit.makeCoordinator();
  // Preparing the session logs a runtime call of its own; without this the boundWithSession case
  // would see it beside the lookup's single call. The failure set for the unreadable case has to
  // outlast the clearing.
  kit.log->clear();

  std::optional<std::string> address;
  std::exception_ptr error;
  try {
    address = kit.executor.run([&] { return coordinator->lookUpPublicIPAddress(account.id); });
  } catch (...) {
    // Kept rather than checked here, so that the runtime calls are compared for failing lookups
    // too.
    error = std::current_exception();
  }

  EXPECT_EQ(address, c.address);
  std::vector<std::string> runtimeCalls;
  for (const auto& call : kit.log->calls())
    if (call.starts_with("runtime.")) runtimeCalls.push_back(call);
  std::vector<std::string> expectedCalls;
  for (auto call : c.runtimeCalls) {
    // The 4 is the length of "{id}": "runtime.egressIPAddress({id})" becomes the same call with
    // this account's ID in the brackets. A call without the mark, such as the direct one, stays as
    // it is.
    if (const auto at = call.find("{id}"); at != std::string::npos) call.replace(at, 4, account.id.text());
    expectedCalls.push_back(call);
  }
  EXPECT_EQ(runtimeCalls, expectedCalls);
  // A session may exist afterwards only where the setup prepared one, so a lookup that started its
  // own fails here.
  EXPECT_FALSE(kit.runtime->hasSession(account.id) && c.stored != Stored::boundWithSession);
  if (c.address) return;
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const PublicIPAddressLookupError& lookup) {
    const auto expected = c.stored == Stored::missing ? PublicIPAddressLookupError::accountNotFound(account.id)
                                                      : PublicIPAddressLookupError::noPreparedProxySession(account.id);
    EXPECT_EQ(lookup, expected);
  } catch (const std::runtime_error& other) {
    EXPECT_EQ(c.stored, Stored::unreadable);
    EXPECT_STREQ(other.what(), "locked");
  }
}

// The last argument turns each row's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublicIPAddressLookup,
    testing::Values(
        LookupCase{"direct", Stored::direct, "198.51.100.1", {"runtime.directPublicIPAddress()"}},
        LookupCase{"boundWithSession", Stored::boundWithSession, "203.0.113.7", {"runtime.egressIPAddress({id})"}},
        LookupCase{"boundWithoutSession", Stored::boundWithoutSession, std::nullopt, {"runtime.egressIPAddress({id})"}},
        LookupCase{"missing", Stored::missing, std::nullopt, {}},
        LookupCase{"unreadable", Stored::unreadable, std::nullopt, {}}),
    [](const testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// --- local queries -------------------------------------------------------------------------------------------

MessageSummary summaryIn(const Uuid& accountID, std::uint32_t uid) {
  // Equal arguments give equal summaries, so a test can call this again to build the value it
  // expects: uid 2 always has the subject "Hello 2".
  MessageSummary summary;
  summary.key = MessageKey(MailboxKey(accountID, MailboxNamespaceKind::personal, "INBOX"), 7, uid);
  summary.subject = "Hello " + std::to_string(uid);
  return summary;
}

// With a query store each query is answered by it; without one the conversation is the given message alone and
// the other two fail as storage unavailable. No query opens a registry operation.
TEST(WorkspaceLocalQueries, ForwardToTheQueryStoreOrAnswerWithoutIt) {
  for (const bool withQueries : {true, false}) {
    SCOPED_TRACE(withQueries);
    CoordinatorTestKit kit;
    const auto accountID = Uuid::random();
    kit.messages->seedMessages(accountID, "INBOX", {summaryIn(accountID, 1), summaryIn(accountID, 2)});
    // The page holds uid 2 alone while the INBOX has uids 1 and 2, so a matching result must be
    // this page and not a listing of the mailbox.
    MessagePage page({AggregatedMessageItem(summaryIn(accountID, 2), accountID, std::nullopt, "")}, std::nullopt);
    kit.messages->setQueryPage(page);
    auto coordinator = kit.makeCoordinator({.messageQueries = withQueries});
    const auto selected = summaryIn(accountID, 2);

    const auto conversation = kit.executor.run([&] { return coordinator->loadConversation(selected); });
    // Both passes expect the same single message; the log checks below tell whether the store was
    // asked.
    EXPECT_EQ(conversation, std::vector<MessageSummary>{selected});
    if (withQueries) {
      const MessageQuery query(MessageFilter::none, MessageSort::newestFirst, std::nullopt, 50);
      EXPECT_EQ(kit.executor.run([&] { return coordinator->queryMessages(query); }).items, page.items);
      const auto item = kit.executor.run([&] { return coordinator->loadMessageItem(selected.key); });
      ASSERT_TRUE(item.has_value());
      EXPECT_EQ(item->summary, selected);
      // Uid 9 was never seeded: an unknown key gives an empty result, not an error.
      const auto absent = kit.executor.run([&] { return coordinator->loadMessageItem(summaryIn(accountID, 9).key); });
      EXPECT_FALSE(absent.has_value());
      EXPECT_EQ(kit.log->count("queries.conversationMessages"), 1u);
    } else {
      const MessageQuery query(MessageFilter::none, MessageSort::newestFirst, std::nullopt, 50);
      EXPECT_THROW(kit.executor.run([&] { return coordinator->queryMessages(query); }),
                   MailWorkspaceStorageUnavailableError);
      EXPECT_THROW(kit.executor.run([&] { return coordinator->loadMessageItem(selected.key); }),
                   MailWorkspaceStorageUnavailableError);
      // Covers all three queries of this pass: neither the conversation fallback nor the two
      // failures reached a logged call.
      EXPECT_TRUE(kit.log->calls().empty());
    }
    EXPECT_FALSE(kit.registry->state(accountID).has_value());  // never opened an operation
  }
}

// A store error reaches the caller unchanged.
TEST(WorkspaceLocalQueries, StoreErrorsPassUnchanged) {
  CoordinatorTestKit kit;
  kit.log->failAlways("queries.conversationMessages", std::runtime_error("disk I/O error"));
  auto coordinator = kit.makeCoordinator();
  const auto selected = summaryIn(Uuid::random(), 1);
  try {
    kit.executor.run([&] { return coordinator->loadConversation(selected); });
    // Reached only if nothing was thrown. FAIL records the failure and returns without throwing,
    // so the catch below does not take it for the store's error.
    FAIL() << "the store's error was swallowed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "disk I/O error");
  }
}

}  // namespace
}  // namespace tolvanic
