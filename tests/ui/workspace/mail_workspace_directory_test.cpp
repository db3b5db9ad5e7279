#include <QObject>

#include "support/url_error.h"
#include "workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

std::string read(std::uint8_t n) { return "cachedMailboxCatalog " + uuid(n).text(); }
std::string readAll(std::vector<std::uint8_t> numbers) {
  std::string ids;
  for (auto n : numbers) ids += (ids.empty() ? "" : ",") + uuid(n).text();
  return "cachedMailboxCatalogs " + ids;
}
std::string refresh(std::uint8_t n) { return "refreshMailboxCatalog " + uuid(n).text(); }

MailboxCatalogRefreshOutcome outcome(const std::string& name, MailboxCatalogRefreshStatus status) {
  return MailboxCatalogRefreshOutcome{catalog(name, fresh()).mailboxes, std::move(status), true};
}

MailboxCatalogRefreshStatus offlineFailure() {
  return MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::offline);
}

class Directory : public WorkspaceFixture {
 protected:
  void scopeTo(std::uint8_t n) { model->setAccountScope(AccountScope::account(uuid(n))); }

  using Catalogs = std::map<Uuid, CachedMailboxCatalog>;

  // Runs loadCachedCatalogs in a GUI task of its own; the map lands in `out` when the task ends.
  static asio::awaitable<void> collect(MailWorkspaceViewModel* m, std::vector<Uuid> ids, CancellationToken token,
                                       std::shared_ptr<Catalogs> out) {
    *out = co_await m->loadCachedCatalogs(std::move(ids), token);
  }

  struct Collected {
    TaskHandle<void> task;
    std::shared_ptr<Catalogs> catalogs = std::make_shared<Catalogs>();
  };

  Collected loadCached(std::vector<Uuid> ids, CancellationToken parent) {
    Collected collected;
    auto body = [m = model.get(), ids, out = collected.catalogs](CancellationToken token) {
      return collect(m, ids, token, out);
    };
    auto task = spawn(gui.executor(), parent, std::move(body));
    collected.task = task.handle();
    task.detach("test");
    return collected;
  }

  Catalogs resultOf(const Collected& collected) {
    awaitTask(collected.task);
    return *collected.catalogs;
  }
};

TEST_F(Directory, WithoutAccountsNothingIsRead) {
  auto task = model->loadDirectory();
  EXPECT_EQ(model->directoryState(), DirectoryState::idle());
  awaitTask(task);
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(model->directoryState(), DirectoryState::idle());
}

TEST_F(Directory, StoredCataloguesAreReadInOneCallInDisplayOrderSkippingThoseInMemory) {
  useAccounts({3, 1, 2});
  model->setMailboxCatalog(uuid(1), catalog("in memory", fresh()));
  auto task = model->loadDirectory();
  EXPECT_EQ(model->directoryState(), DirectoryState::loading());
  awaitCalls(1);
  EXPECT_EQ(model->directoryState(), DirectoryState::loading());
  loading->answer(0, Catalogs{{uuid(3), catalog("three", fresh())}, {uuid(2), catalog("two", fresh())}});
  awaitTask(task);
  EXPECT_EQ(*log, (std::vector<std::string>{readAll({3, 2})}));
  EXPECT_EQ(model->directoryState(), DirectoryState::idle());
  EXPECT_EQ(model->mailboxesByAccount().at(uuid(3)), catalog("three", fresh()));
  EXPECT_EQ(model->mailboxesByAccount().at(uuid(2)), catalog("two", fresh()));
  EXPECT_EQ(model->mailboxesByAccount().at(uuid(1)), catalog("in memory", fresh()));

  // With every catalogue in memory nothing is read.
  auto again = model->loadDirectory();
  awaitTask(again);
  EXPECT_EQ(loading->callCount(), 1u);
  EXPECT_EQ(model->directoryState(), DirectoryState::idle());
}

// One account's failure fails the joint read; read again one by one, the catalogues before the failing account are
// kept, the failing one shows its error's class and stops the load, and what was in memory stays.
TEST_F(Directory, AFailingReadKeepsTheCataloguesBeforeItAndStopsTheLoadWithItsError) {
  useAccounts({1, 2, 3, 4, 5});
  model->setMailboxCatalog(uuid(1), catalog("in memory", fresh()));
  auto task = model->loadDirectory();
  awaitCalls(1);
  const auto offline = std::make_exception_ptr(UrlError(UrlErrorCode::notConnectedToInternet));
  loading->fail(0, offline);
  awaitCalls(2);
  loading->answer(1, catalog("two", fresh()));
  awaitCalls(3);
  loading->answer(2, catalog("three", fresh()));
  awaitCalls(4);
  loading->fail(3, offline);
  awaitTask(task);
  EXPECT_EQ(*log, (std::vector<std::string>{readAll({2, 3, 4, 5}), read(2), read(3), read(4)}));
  EXPECT_EQ(model->directoryState(), DirectoryState::failed(MailboxOperationFailure::offline));
  EXPECT_EQ(model->mailboxesByAccount(), (Catalogs{{uuid(1), catalog("in memory", fresh())},
                                                   {uuid(2), catalog("two", fresh())},
                                                   {uuid(3), catalog("three", fresh())}}));
}

TEST_F(Directory, ACatalogueInMemoryIsShownAtOnceAndOnlyTheServerRefreshFollows) {
  useAccounts({1});
  scopeTo(1);
  const auto cached = catalog("cached", MailboxCatalogFreshness::stale(std::nullopt));
  auto task = model->loadCatalog(uuid(1), cached, false);
  EXPECT_EQ(model->directoryState(), DirectoryState::loaded(cached));
  awaitCalls(1);
  EXPECT_EQ(log->front(), refresh(1));
  loading->answer(0, outcome("server", MailboxCatalogRefreshStatus::refreshed()));
  awaitCalls(2);
  loading->answer(1, catalog("stored after refresh", fresh()));
  awaitTask(task);
  EXPECT_EQ(model->directoryState(), DirectoryState::loaded(catalog("stored after refresh", fresh())));
  EXPECT_EQ(model->lastCatalogRefreshOutcome(), outcome("server", MailboxCatalogRefreshStatus::refreshed()));
}

// The whole road of selecting an account: stored read, activation, silent list read, exit address, server refresh;
// the refresh's three writes land in order (a pane reading the catalogue already sees the outcome's warnings).
TEST_F(Directory, ActivatingASelectedAccountRunsEveryPhaseInOrder) {
  useAccounts({1});
  scopeTo(1);
  std::vector<std::string> writes;
  QObject::connect(model.get(), &MailWorkspaceViewModel::lastCatalogRefreshOutcomeChanged,
                   [&] { writes.push_back("outcome"); });
  QObject::connect(model.get(), &MailWorkspaceViewModel::mailboxesByAccountChanged,
                   [&] { writes.push_back("catalogues"); });
  QObject::connect(model.get(), &MailWorkspaceViewModel::directoryStateChanged, [&] { writes.push_back("state"); });

  auto task = model->loadCatalog(uuid(1), std::nullopt, true);
  EXPECT_EQ(model->directoryState(), DirectoryState::loading());
  awaitCalls(1);
  loading->answer(0, catalog("stored", fresh()));
  awaitCalls(2);
  EXPECT_EQ(model->directoryState(), DirectoryState::loaded(catalog("stored", fresh())));
  loading->answer(1, MailWorkspaceRefreshResult{{}, MailWorkspaceRefreshStatus::synced()});
  awaitCalls(3);
  EXPECT_EQ(model->lastMessageRefreshStatus(), MailWorkspaceRefreshStatus::synced());
  loading->answer(2, catalog("after activation", fresh()));
  awaitCalls(4);
  EXPECT_EQ(model->mailboxesByAccount().at(uuid(1)), catalog("after activation", fresh()));
  loading->answer(3, page({1}, false));
  awaitCalls(6);  // the refresh, and the exit-address lookup it does not wait for
  EXPECT_EQ(model->messageListState(), ListState::loaded({item(1)}, std::nullopt));
  writes.clear();
  loading->answer(loading->find(refresh(1)), outcome("server", MailboxCatalogRefreshStatus::degraded({"LIST slow"})));
  awaitCalls(7);
  loading->answer(6, catalog("final", fresh()));
  awaitTask(task);

  EXPECT_EQ(*log,
            (std::vector<std::string>{read(1), "activateAccountSelection " + uuid(1).text(), read(1), "queryMessages ",
                                      refresh(1), "lookUpPublicIPAddress " + uuid(1).text(), read(1)}));
  EXPECT_EQ(writes, (std::vector<std::string>{"outcome", "catalogues", "state"}));
  EXPECT_EQ(model->directoryState(), DirectoryState::loaded(catalog("final", fresh())));
}

// The activation syncs the account's INBOX: the list says how that went only while it shows that INBOX, never over
// another mailbox that was not fetched.
TEST_F(Directory, AnActivationsStatusReachesTheListOnlyWhileItShowsTheInbox) {
  useAccounts({1});
  scopeTo(1);
  const struct {
    const char* shown;
    MailboxTarget target;
    bool takesStatus;
  } cases[] = {
      {"the account's INBOX", MailboxTarget::physical(MailboxKey(uuid(1), MailboxNamespaceKind::personal, "INBOX")),
       true},
      {"the INBOX role", MailboxTarget::aggregate(AggregatableMailboxRole::inbox), true},
      {"the account's Archive", MailboxTarget::physical(MailboxKey(uuid(1), MailboxNamespaceKind::personal, "Archive")),
       false},
      {"the Trash role", MailboxTarget::aggregate(AggregatableMailboxRole::trash), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    model->setMailboxTarget(c.target);
    model->setLastMessageRefreshStatus(std::nullopt);
    const std::size_t base = loading->callCount();
    auto task = model->loadCatalog(uuid(1), catalog("cached", fresh()), true);
    awaitCalls(base + 1);
    loading->answer(base, MailWorkspaceRefreshResult{{}, MailWorkspaceRefreshStatus::synced()});
    awaitCalls(base + 2);
    EXPECT_EQ(model->lastMessageRefreshStatus().has_value(), c.takesStatus);
    loading->answer(base + 1, catalog("after activation", fresh()));
    awaitCalls(base + 3);
    loading->answer(base + 2, page({1}, false));
    awaitCalls(base + 5);
    loading->answer(loading->find("lookUpPublicIPAddress " + uuid(1).text()), std::string("203.0.113.1"));
    loading->answer(loading->find(refresh(1)), outcome("server", MailboxCatalogRefreshStatus::refreshed()));
    awaitCalls(base + 6);
    loading->answer(base + 5, catalog("final", fresh()));
    awaitTask(task);
    EXPECT_EQ(model->lastMessageRefreshStatus().has_value(), c.takesStatus);
  }
}

TEST_F(Directory, AnUnsupportedActivationChangesNoStatusAndStillRefreshes) {
  useAccounts({1});
  scopeTo(1);
  auto task = model->loadCatalog(uuid(1), catalog("cached", fresh()), true);
  awaitCalls(1);
  loading->answer(0, MailWorkspaceRefreshResult{{}, MailWorkspaceRefreshStatus::unsupported()});
  awaitCalls(2);
  EXPECT_EQ(log->back(), refresh(1));
  EXPECT_FALSE(model->lastMessageRefreshStatus());
  loading->answer(1, outcome("server", offlineFailure()));
  awaitTask(task);
  EXPECT_EQ(loading->callCount(), 2u);
}

TEST_F(Directory, AStoredReadFailureEndsTheLoadUnlessTheAccountIsBeingActivated) {
  useAccounts({1});
  scopeTo(1);
  auto plain = model->loadCatalog(uuid(1), std::nullopt, false);
  awaitCalls(1);
  loading->fail(0, std::make_exception_ptr(std::runtime_error("database locked")));
  awaitTask(plain);
  EXPECT_EQ(model->directoryState(), DirectoryState::failed(MailboxOperationFailure::unknown));
  EXPECT_EQ(loading->callCount(), 1u);

  auto activating = model->loadCatalog(uuid(1), std::nullopt, true);
  awaitCalls(2);
  loading->fail(1, std::make_exception_ptr(std::runtime_error("database locked")));
  awaitCalls(3);
  EXPECT_EQ(model->directoryState(), DirectoryState::failed(MailboxOperationFailure::unknown));
  loading->answer(2, MailWorkspaceRefreshResult{{}, MailWorkspaceRefreshStatus::unsupported()});
  awaitCalls(4);
  loading->answer(3, outcome("server", MailboxCatalogRefreshStatus::refreshed()));
  awaitCalls(5);
  loading->answer(4, catalog("stored now", fresh()));
  awaitTask(activating);
  EXPECT_EQ(model->directoryState(), DirectoryState::loaded(catalog("stored now", fresh())));
}

TEST_F(Directory, ARefreshForAnAccountNoLongerInScopeIsDropped) {
  useAccounts({1, 2});
  const auto older = outcome("older", MailboxCatalogRefreshStatus::refreshed());
  model->setLastCatalogRefreshOutcome(older);

  // Another account selected: its load supersedes the first.
  scopeTo(1);
  auto first = model->loadCatalog(uuid(1), catalog("one", fresh()), false);
  awaitCalls(1);
  scopeTo(2);
  auto second = model->loadCatalog(uuid(2), catalog("two", fresh()), false);
  awaitCalls(2);
  EXPECT_TRUE(loading->wasCancelled(0));
  loading->answer(0, outcome("late", offlineFailure()));
  awaitTask(first);
  EXPECT_EQ(model->lastCatalogRefreshOutcome(), older);
  EXPECT_EQ(model->directoryState(), DirectoryState::loaded(catalog("two", fresh())));

  // Only the scope moved (to all accounts): the load is still current but no longer scoped.
  model->setAccountScope(AccountScope::allAccounts());
  loading->answer(1, outcome("unscoped", MailboxCatalogRefreshStatus::refreshed()));
  awaitCalls(3);
  loading->answer(2, catalog("unscoped", fresh()));
  awaitTask(second);
  EXPECT_EQ(model->lastCatalogRefreshOutcome(), older);
  EXPECT_FALSE(model->mailboxesByAccount().contains(uuid(2)));
}

// What the refreshed catalogue becomes: the stored one read again, or the outcome's mailboxes with the freshness the
// account had before when the refresh failed or the read after it did.
TEST_F(Directory, TheCatalogueAfterARefreshFollowsItsOutcome) {
  const auto before = MailboxCatalogFreshness::stale(Timestamp());
  struct Case {
    const char* name;
    MailboxCatalogRefreshStatus status;
    bool secondReadFails;
    std::vector<std::string> calls;
    CachedMailboxCatalog expected;
  };
  const Case cases[] = {
      {"refreshed", MailboxCatalogRefreshStatus::refreshed(), false, {refresh(1), read(1)}, catalog("stored", fresh())},
      {"degraded, read fails",
       MailboxCatalogRefreshStatus::degraded({"w"}),
       true,
       {refresh(1), read(1)},
       catalog("server", before)},
      {"failed", offlineFailure(), false, {refresh(1)}, catalog("server", before)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->clear();
    useAccounts({1});
    scopeTo(1);
    const std::size_t first = loading->callCount();
    auto task = model->loadCatalog(uuid(1), catalog("shown", before), false);
    awaitCalls(first + 1);
    loading->answer(first, outcome("server", c.status));
    if (c.calls.size() == 2) {
      awaitCalls(first + 2);
      if (c.secondReadFails) {
        loading->fail(first + 1, std::make_exception_ptr(std::runtime_error("read failed")));
      } else {
        loading->answer(first + 1, catalog("stored", fresh()));
      }
    }
    awaitTask(task);
    EXPECT_EQ(*log, c.calls);
    EXPECT_EQ(model->mailboxesByAccount().at(uuid(1)), c.expected);
    EXPECT_EQ(model->directoryState(), DirectoryState::loaded(c.expected));
    model->setMailboxCatalog(uuid(1), catalog("shown", before));
  }
}

TEST_F(Directory, AFailedRefreshMakesEveryAccountNeedARefreshUntilOneSucceeds) {
  useAccounts({1, 2, 3, 4});
  model->setMailboxCatalog(uuid(1), catalog("fresh", fresh()));
  model->setMailboxCatalog(uuid(2), catalog("stale", MailboxCatalogFreshness::stale(std::nullopt)));
  model->setMailboxCatalog(uuid(3), catalog("empty", MailboxCatalogFreshness::empty()));
  const std::pair<std::uint8_t, bool> expected[] = {{1, false}, {2, true}, {3, true}, {4, true}};
  for (const auto& [n, needs] : expected) EXPECT_EQ(model->catalogNeedsRefresh(uuid(n)), needs) << int(n);

  scopeTo(1);
  auto failing = model->loadCatalog(uuid(1), catalog("fresh", fresh()), false);
  awaitCalls(1);
  loading->answer(0, outcome("server", offlineFailure()));
  awaitTask(failing);
  EXPECT_EQ(model->mailboxesByAccount().at(uuid(1)).freshness, fresh());
  EXPECT_TRUE(model->catalogNeedsRefresh(uuid(1)));

  auto succeeding = model->loadCatalog(uuid(1), catalog("fresh", fresh()), false);
  awaitCalls(2);
  loading->answer(1, outcome("server", MailboxCatalogRefreshStatus::refreshed()));
  awaitCalls(3);
  loading->answer(2, catalog("fresh", fresh()));
  awaitTask(succeeding);
  EXPECT_FALSE(model->catalogNeedsRefresh(uuid(1)));
}

TEST_F(Directory, CachedCataloguesAreReadOnceEachInUuidOrderSkippingFailures) {
  useAccounts({1, 2, 3});
  auto task = loadCached({uuid(3), uuid(1), uuid(3), uuid(2)}, {});
  awaitCalls(1);
  loading->answer(0, catalog("one", fresh()));
  awaitCalls(2);
  loading->fail(1, std::make_exception_ptr(std::runtime_error("gone")));
  awaitCalls(3);
  loading->answer(2, catalog("three", fresh()));
  const auto catalogs = resultOf(task);
  EXPECT_EQ(*log, (std::vector<std::string>{read(1), read(2), read(3)}));
  EXPECT_EQ(catalogs, (std::map<Uuid, CachedMailboxCatalog>{{uuid(1), catalog("one", fresh())},
                                                            {uuid(3), catalog("three", fresh())}}));

  EXPECT_TRUE(resultOf(loadCached({}, {})).empty());

  CancellationSource stop;
  auto cancelled = loadCached({uuid(1), uuid(2)}, stop.token());
  awaitCalls(4);
  stop.cancel();
  loading->answer(3, catalog("one", fresh()));
  EXPECT_EQ(resultOf(cancelled).size(), 1u);  // partial; the second account is not read
  EXPECT_EQ(loading->callCount(), 4u);
}

TEST_F(Directory, MergingStoresOnlyKnownAccountsAndKeepsTheRest) {
  useAccounts({1, 2});
  model->setMailboxCatalog(uuid(2), catalog("kept", fresh()));
  model->mergeCachedCatalogs({{uuid(1), catalog("new", fresh())}, {uuid(9), catalog("stranger", fresh())}});
  EXPECT_EQ(model->mailboxesByAccount(), (std::map<Uuid, CachedMailboxCatalog>{{uuid(1), catalog("new", fresh())},
                                                                               {uuid(2), catalog("kept", fresh())}}));
}

TEST_F(Directory, AReloadFollowsTheScope) {
  useAccounts({1});
  model->reloadDirectory();
  awaitCalls(1);
  EXPECT_EQ(log->back(), readAll({1}));
  loading->answer(0, Catalogs{{uuid(1), catalog("stored", fresh())}});
  runPendingEvents();

  scopeTo(1);
  model->reloadDirectory();  // the catalogue in memory is shown; no activation
  EXPECT_EQ(model->directoryState(), DirectoryState::loaded(catalog("stored", fresh())));
  awaitCalls(2);
  EXPECT_EQ(log->back(), refresh(1));
}

}  // namespace
}  // namespace tolvanic::workspace_test
