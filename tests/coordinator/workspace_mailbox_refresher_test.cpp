#include "coordinator/workspace_mailbox_refresher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/sample_accounts.h"
#include "diagnostics/tolvanic_logger.h"
#include "domain/mail_workspace_errors.h"
#include "support/log_capture.h"

namespace tolvanic {
namespace {

using Status = MailWorkspaceRefreshStatus;

MessageSummary summaryIn(const Uuid& accountID, const std::string& path, std::uint32_t uid) {
  MessageSummary summary;
  summary.key = MessageKey(MailboxKey(accountID, MailboxNamespaceKind::personal, path), 7, uid);
  summary.subject = path + " " + std::to_string(uid);
  return summary;
}

MailboxDescriptor descriptor(const Uuid& accountID, std::string path, MailboxRole role, bool selectable = true,
                             MailboxNamespaceKind kind = MailboxNamespaceKind::personal) {
  MailboxDescriptor d;
  d.key = MailboxKey(accountID, kind, std::move(path));
  d.role = role;
  d.isSelectable = selectable;
  d.isCanonicalForRole = true;
  return d;
}

// The coordinator's three refreshes as the refresher sees them: each call is logged on the kit's log as
// "refresh.inbox(<id>)", "refresh.sent(<id>)" or "refresh.named(<id>,<path>)" and answered with the status set for
// the account (synced by default) and one message of the refreshed mailbox. A hook may run inside the refresh.
struct ScriptedRefreshes {
  explicit ScriptedRefreshes(std::shared_ptr<CallLog> log) : log(std::move(log)) {}

  PhysicalMailboxRefreshes refreshes() {
    auto answer = [this](Uuid id, std::string name, std::string path) -> asio::awaitable<MailWorkspaceRefreshResult> {
      log->record("refresh." + name, name == "named" ? id.text() + "," + path : id.text());
      const int now = ++running;
      int seen = mostAtOnce.load();
      while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
      }
      // Gives the other refreshes a turn, so overlapping ones are seen overlapping.
      for (int i = 0; i < 3; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      if (during) during(id);
      --running;
      std::lock_guard lock(mutex);
      const auto found = statuses.find(id);
      co_return MailWorkspaceRefreshResult{{summaryIn(id, path, 1)},
                                           found == statuses.end() ? Status::synced() : found->second};
    };
    return {[answer](Uuid id, CancellationToken) { return answer(id, "inbox", "INBOX"); },
            [answer](Uuid id, CancellationToken) { return answer(id, "sent", "Sent"); },
            [answer](Uuid id, std::string path, CancellationToken) { return answer(id, "named", std::move(path)); }};
  }

  void answer(const Uuid& id, Status status) {
    std::lock_guard lock(mutex);
    statuses.insert_or_assign(id, std::move(status));
  }

  std::shared_ptr<CallLog> log;
  std::mutex mutex;
  std::map<Uuid, Status> statuses;
  std::function<void(const Uuid&)> during;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
};

struct Fixture {
  explicit Fixture(bool mailboxStore = true, bool registry = true)
      : refresher({kit.accounts, kit.messages, mailboxStore ? kit.mailboxes : nullptr,
                   registry ? kit.registry : nullptr, scripted.refreshes()}) {}

  MailWorkspaceRefreshResult physical(MailboxTarget target) {
    return kit.executor.run([&] { return refresher.refreshPhysicalMailbox(target); });
  }
  MailRefreshAggregateResult all(AggregatableMailboxRole role) {
    return kit.executor.run([&] { return refresher.refreshAllAccounts(role, CancellationToken()); });
  }
  std::vector<std::string> refreshCalls() const {
    auto calls = kit.log->calls();
    std::erase_if(calls, [](const std::string& call) { return !call.starts_with("refresh."); });
    return calls;
  }

  CoordinatorTestKit kit;
  ScriptedRefreshes scripted{kit.log};
  WorkspaceMailboxRefresher refresher;
};

// --- one physical mailbox -----------------------------------------------------------------------------------

// Anything but a physical target fails at once naming the target; nothing is read and no operation is opened.
TEST(RefreshPhysicalMailbox, NonPhysicalTargetFailsAtOnce) {
  for (const auto& [target, description] :
       {std::pair{MailboxTarget::aggregate(AggregatableMailboxRole::inbox), "aggregate(inbox)"},
        std::pair{MailboxTarget::virtualStarred(), "virtualStarred"}}) {
    Fixture f;
    const auto result = f.physical(target);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.status, Status::failure(DeferredLocalizedText::localized(
                                 "non-physical target passed to refreshPhysicalMailbox: %@", {description})));
    EXPECT_TRUE(f.kit.log->calls().empty());
  }
}

enum class Catalog { sentRole, otherRole, absent, unreadable, noStore };

struct RouteCase {
  std::string name;
  std::string path;           // the target's raw path
  std::string catalogPath;    // the stored descriptor's path
  MailboxNamespaceKind kind;  // the stored descriptor's namespace kind
  Catalog catalog;
  std::string expected;  // inbox, sent or named
};

class PhysicalRefreshRoute : public testing::TestWithParam<RouteCase> {};

// INBOX in any letter case goes through the INBOX refresh whatever the catalogue says; Sent needs a descriptor of
// exactly the target's key with the Sent role; everything else is a named mailbox.
TEST_P(PhysicalRefreshRoute, ChoosesTheRefreshByPathAndCatalogue) {
  const auto& c = GetParam();
  Fixture f(c.catalog != Catalog::noStore);
  const auto id = Uuid::random();
  if (c.catalog == Catalog::sentRole || c.catalog == Catalog::otherRole)
    f.kit.mailboxes->seedCatalog(
        id, {descriptor(id, c.catalogPath, c.catalog == Catalog::sentRole ? MailboxRole::sent : MailboxRole::custom,
                        true, c.kind)});
  if (c.catalog == Catalog::unreadable)
    f.kit.log->failAlways("mailboxes.loadMailboxCatalog", std::runtime_error("locked"));

  const auto result = f.physical(MailboxTarget::physical(MailboxKey(id, MailboxNamespaceKind::personal, c.path)));

  const auto key = MailboxKey(id, MailboxNamespaceKind::personal, c.path);
  const std::string call = c.expected == "named" ? "refresh.named(" + id.text() + "," + key.rawMailboxPath() + ")"
                                                 : "refresh." + c.expected + "(" + id.text() + ")";
  EXPECT_EQ(f.refreshCalls(), std::vector<std::string>{call});
  EXPECT_EQ(result.status, Status::synced());
  EXPECT_EQ(result.messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhysicalRefreshRoute,
    testing::Values(
        RouteCase{"inboxMixedCase", "Inbox", "INBOX", MailboxNamespaceKind::personal, Catalog::sentRole, "inbox"},
        RouteCase{"inboxUpperCase", "INBOX", "INBOX", MailboxNamespaceKind::personal, Catalog::noStore, "inbox"},
        RouteCase{"sentByRole", "Sent Items", "Sent Items", MailboxNamespaceKind::personal, Catalog::sentRole, "sent"},
        RouteCase{"otherRole", "Sent Items", "Sent Items", MailboxNamespaceKind::personal, Catalog::otherRole, "named"},
        RouteCase{"noDescriptor", "Sent Items", "", MailboxNamespaceKind::personal, Catalog::absent, "named"},
        RouteCase{"catalogueUnreadable", "Sent Items", "", MailboxNamespaceKind::personal, Catalog::unreadable,
                  "named"},
        RouteCase{"noCatalogueStore", "Sent Items", "", MailboxNamespaceKind::personal, Catalog::noStore, "named"},
        RouteCase{"otherNamespace", "Sent Items", "Sent Items", MailboxNamespaceKind::shared, Catalog::sentRole,
                  "named"},
        RouteCase{"pathCaseDiffers", "Sent Items", "sent items", MailboxNamespaceKind::personal, Catalog::sentRole,
                  "named"}),
    [](const testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

// Reason-carrying statuses stay; every other status counts as synced; the refreshed messages come back.
TEST(RefreshPhysicalMailbox, MapsTheRefreshStatus) {
  const auto reason = DeferredLocalizedText::localized("Offline: %@", {"no route"});
  const std::pair<Status, Status> cases[] = {
      {Status::synced(), Status::synced()},
      {Status::unsupported(), Status::synced()},
      {Status::accountDeleting(), Status::synced()},
      {Status::cacheFallback(reason), Status::cacheFallback(reason)},
      {Status::failure(reason), Status::failure(reason)},
  };
  for (const auto& [given, expected] : cases) {
    Fixture f;
    const auto id = Uuid::random();
    f.scripted.answer(id, given);
    const auto result = f.physical(MailboxTarget::physical(MailboxKey(id, MailboxNamespaceKind::personal, "INBOX")));
    EXPECT_EQ(result.status, expected);
    EXPECT_EQ(result.messages, std::vector<MessageSummary>{summaryIn(id, "INBOX", 1)});
  }
}

// While the account is being deleted the cached messages come back with no server work; an unreadable cache gives
// none.
TEST(RefreshPhysicalMailbox, AccountBeingDeletedAnswersFromTheCache) {
  for (const bool cacheReadable : {true, false}) {
    Fixture f;
    const auto id = Uuid::random();
    f.kit.messages->seedMessages(id, "Lists/a", {summaryIn(id, "Lists/a", 4), summaryIn(id, "Lists/a", 5)});
    if (!cacheReadable) f.kit.log->failAlways("messages.loadMailboxMessages", std::runtime_error("locked"));
    f.kit.registry->beginDeletion(id);
    LogCapture logs;

    const auto result = f.physical(MailboxTarget::physical(MailboxKey(id, MailboxNamespaceKind::personal, "Lists/a")));

    EXPECT_EQ(result.status, Status::accountDeleting());
    EXPECT_EQ(result.messages.size(), cacheReadable ? 2u : 0u);
    EXPECT_TRUE(f.refreshCalls().empty());
    // The account is named in the log only hashed.
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"app error: physical mailbox refresh gated by registry: "
                                                     "accountDeleting(" +
                                                     TolvanicLogger::hashedAccountID(id) + ")"});
  }
}

// A deletion that begins while the refresh runs turns the refreshed messages' status into accountDeleting; without
// a registry nothing is checked.
TEST(RefreshPhysicalMailbox, LifecycleMovedDuringTheRefresh) {
  for (const bool registry : {true, false}) {
    Fixture f(true, registry);
    const auto id = Uuid::random();
    f.scripted.during = [&](const Uuid& account) { f.kit.registry->beginDeletion(account); };
    LogCapture logs;
    const auto result = f.physical(MailboxTarget::physical(MailboxKey(id, MailboxNamespaceKind::personal, "INBOX")));
    EXPECT_EQ(result.status, registry ? Status::accountDeleting() : Status::synced());
    EXPECT_EQ(logs.linesStartingWith("app error: physical mailbox refresh result discarded: accountDeleting(" +
                                     TolvanicLogger::hashedAccountID(id) + ")")
                  .size(),
              registry ? 1u : 0u);
    EXPECT_EQ(result.messages, std::vector<MessageSummary>{summaryIn(id, "INBOX", 1)});
  }
}

// --- one role across all accounts ---------------------------------------------------------------------------

TEST(RefreshAllAccounts, NoAccountsOrUnreadableListGivesAnEmptyAggregate) {
  for (const bool unreadable : {false, true}) {
    Fixture f;
    if (unreadable) {
      f.kit.accounts->seedAccount(makeAccount("alice@example.org"));
      f.kit.log->failAlways("accounts.loadAccounts", std::runtime_error("locked"));
    }
    EXPECT_EQ(f.all(AggregatableMailboxRole::inbox), MailRefreshAggregateResult{});
    EXPECT_TRUE(f.refreshCalls().empty());
  }
}

std::string errorKind(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MailWorkspaceStorageUnavailableError&) {
    return "storageUnavailable";
  } catch (const MailWorkspaceHardRefreshFailure& failure) {
    return "hardFailure:" + failure.reason().serializedString();
  } catch (const AccountOperationRegistryError& refusal) {
    return "registry:" + std::string(refusal.what());
  } catch (...) {
    return "other";
  }
}

// Outcomes land in the aggregate by kind: a cache fallback carries the reason's plain-string form, a failed refresh
// is a hard failure carrying its reason, a registry refusal is a failure (not a cancellation).
TEST(RefreshAllAccounts, EachAccountLandsInTheListOfItsOutcome) {
  Fixture f;
  auto a = makeAccount("a@example.org");
  auto b = makeAccount("b@example.org");
  auto c = makeAccount("c@example.org");
  auto d = makeAccount("d@example.org");
  for (const auto& account : {d, c, b, a}) f.kit.accounts->seedAccount(account);
  const auto fallback = DeferredLocalizedText::localized("Showing cached mail: %@", {"timed out"});
  const auto failure = DeferredLocalizedText::verbatim("LOGIN refused");
  f.scripted.answer(b.id, Status::cacheFallback(fallback));
  f.scripted.answer(c.id, Status::failure(failure));
  f.kit.registry->beginDeletion(d.id);

  const auto result = f.all(AggregatableMailboxRole::inbox);

  EXPECT_EQ(result.succeededAccountIDs, std::vector<Uuid>{a.id});
  const std::vector<MailCacheFallbackRecord> fallbacks{{b.id, fallback.serializedString()}};
  EXPECT_EQ(result.cacheFallbackRecords, fallbacks);
  ASSERT_EQ(result.failureRecords.size(), 2u);
  EXPECT_EQ(result.failureRecords[0].accountID, c.id);
  EXPECT_EQ(errorKind(result.failureRecords[0].error), "hardFailure:" + failure.serializedString());
  EXPECT_EQ(result.failureRecords[1].accountID, d.id);
  EXPECT_EQ(errorKind(result.failureRecords[1].error), "registry:accountDeleting(" + d.id.text() + ")");
  EXPECT_TRUE(result.cancelledAccountIDs.empty());
  EXPECT_EQ(f.scripted.mostAtOnce.load(), 3);  // four accounts, three refreshed at once
}

struct RoleCase {
  std::string name;
  AggregatableMailboxRole role;
  bool mailboxStore;
  std::optional<MailboxDescriptor> canonical;  // of the account, built for the id below
  std::string expectedCall;                    // "" when no refresh is made
  bool succeeds;
};

// The inbox and Sent need no catalogue; other roles go through the account's canonical selectable mailbox of the
// role (none or unselectable: success without server work) and fail without a catalogue store.
TEST(RefreshAllAccounts, RoleMailboxes) {
  const Uuid id = Uuid::random();
  const RoleCase cases[] = {
      {"inboxNoStore", AggregatableMailboxRole::inbox, false, std::nullopt, "refresh.inbox(" + id.text() + ")", true},
      {"sentNoStore", AggregatableMailboxRole::sent, false, std::nullopt, "refresh.sent(" + id.text() + ")", true},
      {"archiveNoStore", AggregatableMailboxRole::archive, false, std::nullopt, "", false},
      {"draftsNone", AggregatableMailboxRole::drafts, true, std::nullopt, "", true},
      {"draftsUnselectable", AggregatableMailboxRole::drafts, true,
       descriptor(id, "Drafts", MailboxRole::drafts, false), "", true},
      {"draftsSelectable", AggregatableMailboxRole::drafts, true, descriptor(id, "Entwürfe", MailboxRole::drafts),
       "refresh.named(" + id.text() + ",Entwürfe)", true},
      {"allMail", AggregatableMailboxRole::allMail, true, descriptor(id, "[Gmail]/All Mail", MailboxRole::allMail),
       "refresh.named(" + id.text() + ",[Gmail]/All Mail)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.mailboxStore);
    auto account = makeAccount("alice@example.org");
    account.id = id;
    f.kit.accounts->seedAccount(account);
    if (c.canonical) f.kit.mailboxes->seedCatalog(id, {*c.canonical});

    const auto result = f.all(c.role);

    EXPECT_EQ(f.refreshCalls(),
              c.expectedCall.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expectedCall});
    EXPECT_EQ(result.succeededAccountIDs, c.succeeds ? std::vector<Uuid>{id} : std::vector<Uuid>{});
    if (!c.succeeds) {
      ASSERT_EQ(result.failureRecords.size(), 1u);
      EXPECT_EQ(errorKind(result.failureRecords[0].error), "storageUnavailable");
    }
  }
}

// The caller's cancellation reaches the accounts not yet started: they are listed as cancelled.
TEST(RefreshAllAccounts, CancelledCallerListsTheRestAsCancelled) {
  Fixture f;
  std::vector<Uuid> ids;
  for (const char* address : {"a@example.org", "b@example.org", "c@example.org", "d@example.org", "e@example.org"}) {
    auto account = makeAccount(address);
    ids.push_back(account.id);
    f.kit.accounts->seedAccount(account);
  }
  CancellationSource source;
  f.scripted.during = [&](const Uuid&) { source.cancel(); };
  const auto token = source.token();
  const auto result =
      f.kit.executor.run([&] { return f.refresher.refreshAllAccounts(AggregatableMailboxRole::inbox, token); });
  EXPECT_EQ(f.refreshCalls().size(), 3u);
  EXPECT_EQ(result.cancelledAccountIDs, (std::vector<Uuid>{ids[3], ids[4]}));
}

}  // namespace
}  // namespace tolvanic
