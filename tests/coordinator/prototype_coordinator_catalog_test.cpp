/*
 * Runs a coordinator over recording fakes through the life of a mailbox catalogue: reading the
 * stored list and its freshness, refreshing it from the server, and sorting failures into classes.
 * A test seeds the stores, arms a failure or a hook by call name in the kit's log, and compares
 * the outcome with the recorded calls and, in places, the application's log lines. A refresh
 * passes the registry, reads the account, prepares the proxy session for a bound account,
 * connects, discovers, writes the store and reads it back; stopping it at these points shows which
 * list and status the caller gets.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <unicode/locid.h>

#include "async/cancellation.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/sample_accounts.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "domain/deferred_localized_text.h"
#include "support/interface_text_fixture.h"
#include "support/log_capture.h"
#include "support/url_error.h"

namespace tolvanic {
namespace {

using Failure = MailboxOperationFailure;
using Status = MailboxCatalogRefreshStatus;

// Builds a selectable mailbox whose display name is its path. Left without a date it counts as
// never discovered, which is how the fixture seeds its stored lists.
MailboxDescriptor mailbox(const Uuid& accountID, const std::string& path, MailboxRole role,
                          std::optional<Timestamp> discoveredAt = std::nullopt) {
  MailboxDescriptor descriptor;
  descriptor.key = MailboxKey(accountID, MailboxNamespaceKind::personal, path);
  descriptor.displayName = path;
  descriptor.role = role;
  descriptor.isSelectable = true;
  descriptor.lastDiscoveredAt = discoveredAt;
  return descriptor;
}

// Keeps the order of the list, so comparing the result pins the order of the mailboxes as well as
// their names.
std::vector<std::string> paths(const std::vector<MailboxDescriptor>& mailboxes) {
  std::vector<std::string> result;
  for (const auto& descriptor : mailboxes) result.push_back(descriptor.key.rawMailboxPath());
  return result;
}

// A direct account and an account bound to node A of a Clash profile whose active node is A, each with a stored
// catalogue of INBOX and "Old", and a server that lists INBOX and Sent.
struct CatalogFixture {
  // Members are initialised in the order they are declared: the kit has to come before now, which
  // reads its clock, and profileID before bound, which is bound to it.
  CoordinatorTestKit kit;
  Uuid profileID = Uuid::random();
  MailAccount direct = makeAccount("direct@example.org");
  MailAccount bound = makeAccount("bound@example.org", bindingTo(profileID, "A"));
  Timestamp now = Timestamp::fromSystemClock(kit.clock.now());

  CatalogFixture() {
    // The active node is the one the bound account has selected. With another one active the
    // refresh would be parked before it connects.
    kit.accounts->seedProfile(clashProfile(profileID, "A"));
    // The braces hold copies of the two accounts, so the store is seeded from those and not from
    // the members. A test that changes f.bound afterwards has to seed it again.
    for (const auto& account : {direct, bound}) {
      kit.accounts->seedAccount(account);
      kit.mailboxes->seedCatalog(account.id, {mailbox(account.id, "INBOX", MailboxRole::inbox),
                                              mailbox(account.id, "Old", MailboxRole::custom)});
      // The default answer is a complete list without warnings. Tests that need an incomplete list
      // or warnings set their own result before they refresh.
      kit.client->setDiscoveryResult(account.id, discovery(account.id, true, {}));
    }
  }

  // The list shares INBOX with the stored one but has Sent in place of Old, so the paths tell the
  // three cases apart: INBOX and Old is the store untouched, INBOX and Sent a replacement, and
  // INBOX, Old and Sent a merge.
  MailboxDiscoveryResult discovery(const Uuid& accountID, bool complete,
                                   std::vector<MailboxDiscoveryWarning> warnings) const {
    MailboxDiscoveryResult result;
    result.accountID = accountID;
    result.mailboxes = {mailbox(accountID, "INBOX", MailboxRole::inbox), mailbox(accountID, "Sent", MailboxRole::sent)};
    result.isCompleteBaseList = complete;
    result.warnings = std::move(warnings);
    // Five seconds before the fixture's now, so that a date taken from the discovery can be told
    // from one taken from the clock.
    result.refreshedAt = now.advanced(-5);
    return result;
  }

  // Runs the coroutine to its end on the kit's executor before returning, which is why the lambda
  // may capture its arguments by reference.
  MailboxCatalogRefreshOutcome refresh(const std::shared_ptr<PrototypeCoordinator>& coordinator,
                                       const Uuid& accountID) {
    return kit.executor.run([&]() -> asio::awaitable<MailboxCatalogRefreshOutcome> {
      co_return co_await coordinator->refreshMailboxCatalog(accountID);
    });
  }

  std::optional<PrototypeCoordinator::CatalogDiagnosticsRecord> record(
      const std::shared_ptr<PrototypeCoordinator>& coordinator, const Uuid& accountID) {
    return kit.executor.run([&]() -> asio::awaitable<std::optional<PrototypeCoordinator::CatalogDiagnosticsRecord>> {
      co_return co_await coordinator->lastCatalogDiagnostics(accountID);
    });
  }
};

// --- Freshness of the stored catalogue ---

struct FreshnessRow {
  std::string name;
  std::vector<std::optional<double>> discoveredSecondsAgo;  // one descriptor each; absent: never discovered
  // A function and not a value, because the dates are relative to a clock reading that exists only
  // once the test has built its fixture.
  std::function<MailboxCatalogFreshness(Timestamp now)> expected;
};

class CatalogFreshness : public ::testing::TestWithParam<FreshnessRow> {};

TEST_P(CatalogFreshness, NewestDiscoveryDecidesAgainstNineHundredSeconds) {
  CatalogFixture f;
  std::vector<MailboxDescriptor> stored;
  int n = 0;
  for (const auto& ago : GetParam().discoveredSecondsAgo) {
    std::optional<Timestamp> at;
    // Seconds ago become a point in time: 899 gives now minus 899. An absent entry leaves the date
    // unset.
    if (ago) at = f.now.advanced(-*ago);
    stored.push_back(mailbox(f.direct.id, "M" + std::to_string(n++), MailboxRole::custom, at));
  }
  // Takes the place of the list the fixture seeded, also when the row has no descriptors at all.
  f.kit.mailboxes->seedCatalog(f.direct.id, stored);
  auto coordinator = f.kit.makeCoordinator();
  const auto cached = f.kit.executor.run([&]() -> asio::awaitable<CachedMailboxCatalog> {
    co_return co_await coordinator->cachedMailboxCatalog(f.direct.id);
  });
  if (!stored.empty()) {
    EXPECT_EQ(cached.mailboxes, stored);  // with none, the INBOX stands alone (below)
  }
  EXPECT_EQ(cached.freshness, GetParam().expected(f.now));
  // Reading the cache costs a single store call. An account read or a connection would show up
  // here as a further entry.
  EXPECT_EQ(f.kit.log->calls(), (std::vector<std::string>{"mailboxes.loadMailboxCatalog(" + f.direct.id.text() + ")"}));
}

// The limit itself is already stale: 899 seconds is fresh, 900 is not. In the last row the dates
// are 5000, 100 and 2000 seconds old and one is missing; the newest, 100, is below 900, so the
// list is fresh and carries that date. Judging by the oldest would have made it stale.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogFreshness,
    ::testing::Values(
        FreshnessRow{"NoDescriptorsIsEmpty", {}, [](Timestamp) { return MailboxCatalogFreshness::empty(); }},
        FreshnessRow{"NoDatesIsStaleWithoutDate",
                     {std::nullopt, std::nullopt},
                     [](Timestamp) { return MailboxCatalogFreshness::stale(std::nullopt); }},
        FreshnessRow{"Just899SecondsIsFresh",
                     {899.0},
                     [](Timestamp now) { return MailboxCatalogFreshness::fresh(now.advanced(-899)); }},
        FreshnessRow{"Exactly900SecondsIsStale",
                     {900.0},
                     [](Timestamp now) { return MailboxCatalogFreshness::stale(now.advanced(-900)); }},
        FreshnessRow{"NewestOfSeveralCountsUndatedSkipped",
                     {5000.0, std::nullopt, 100.0, 2000.0},
                     [](Timestamp now) { return MailboxCatalogFreshness::fresh(now.advanced(-100)); }}),
    [](const auto& info) { return info.param.name; });

// Several accounts' catalogues come from one store read, each with its own freshness; the store's error fails the
// whole read.
TEST(CatalogStore, SeveralCataloguesComeFromOneStoreReadEachWithItsFreshness) {
  CatalogFixture f;
  // An account id for which nothing is stored. It must still get an entry in the result, with
  // INBOX alone and an empty freshness.
  const auto none = Uuid::random();
  f.kit.mailboxes->seedCatalog(f.direct.id, {mailbox(f.direct.id, "INBOX", MailboxRole::inbox, f.now.advanced(-100))});
  f.kit.mailboxes->seedCatalog(f.bound.id, {mailbox(f.bound.id, "INBOX", MailboxRole::inbox, f.now.advanced(-2000))});
  auto coordinator = f.kit.makeCoordinator();
  auto readAll = [&] {
    return f.kit.executor.run([&]() -> asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> {
      // The ids are neither sorted nor all known to the store; the recorded call further down
      // shows that they are passed on in this order and in one piece.
      std::vector<Uuid> ids{f.bound.id, none, f.direct.id};
      const CancellationToken never;
      co_return co_await coordinator->cachedMailboxCatalogs(std::move(ids), never);
    });
  };
  const auto catalogs = readAll();
  // An assertion that ends the test, since the at() calls below would throw on a missing id.
  ASSERT_EQ(catalogs.size(), 3u);
  EXPECT_EQ(catalogs.at(f.direct.id).freshness, MailboxCatalogFreshness::fresh(f.now.advanced(-100)));
  EXPECT_EQ(catalogs.at(f.bound.id).freshness, MailboxCatalogFreshness::stale(f.now.advanced(-2000)));
  EXPECT_EQ(paths(catalogs.at(none).mailboxes), std::vector<std::string>{"INBOX"});
  EXPECT_EQ(catalogs.at(none).freshness, MailboxCatalogFreshness::empty());
  EXPECT_EQ(f.kit.log->calls(), (std::vector<std::string>{"mailboxes.loadMailboxCatalogs(" + f.bound.id.text() + "," +
                                                          none.text() + "," + f.direct.id.text() + ")"}));

  // Armed after the first read has succeeded, so the same coordinator and the same ids now meet
  // the error. It reaches the caller with its own type, and no partial map is returned.
  f.kit.log->failOn("mailboxes.loadMailboxCatalogs", UrlError(UrlErrorCode::notConnectedToInternet));
  EXPECT_THROW(readAll(), UrlError);
}

// With no stored list (the first start ended before it was written) the account still has its INBOX, so that what
// is cached of it can be opened: read from the store, and where a refresh that failed falls back on the store. The
// freshness still says the account was never listed, so the list is asked for as soon as the server answers.
TEST(CatalogStore, AnAccountWithoutAStoredListHasItsInboxAlone) {
  CatalogFixture f;
  // Overwrites the fixture's INBOX and Old with an empty list, the state of an account that has
  // not been listed yet.
  f.kit.mailboxes->seedCatalog(f.direct.id, {});
  auto coordinator = f.kit.makeCoordinator();
  // The assertion on the paths guards the index below, but it leaves only this lambda; the test
  // itself goes on.
  auto inboxAlone = [&](const std::vector<MailboxDescriptor>& mailboxes) {
    ASSERT_EQ(paths(mailboxes), std::vector<std::string>{"INBOX"});
    EXPECT_EQ(mailboxes[0].role, MailboxRole::inbox);
    EXPECT_TRUE(mailboxes[0].isCanonicalForRole);
    EXPECT_TRUE(mailboxes[0].isSelectable);
    // The stand-alone INBOX has no discovery date. With one, the catalogue could pass for a fresh
    // one and the real list would not be asked for.
    EXPECT_FALSE(mailboxes[0].lastDiscoveredAt);
  };
  const auto one = f.kit.executor.run([&]() -> asio::awaitable<CachedMailboxCatalog> {
    co_return co_await coordinator->cachedMailboxCatalog(f.direct.id);
  });
  inboxAlone(one.mailboxes);
  EXPECT_EQ(one.freshness, MailboxCatalogFreshness::empty());
  const auto several = f.kit.executor.run([&]() -> asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> {
    std::vector<Uuid> ids{f.direct.id, f.bound.id};
    const CancellationToken never;
    co_return co_await coordinator->cachedMailboxCatalogs(std::move(ids), never);
  });
  inboxAlone(several.at(f.direct.id).mailboxes);
  EXPECT_EQ(paths(several.at(f.bound.id).mailboxes), (std::vector<std::string>{"INBOX", "Old"})) << "as stored";

  // Stops the refresh at the connection, so its list has to come from the store, where it gets the
  // same lone INBOX as the plain reads.
  f.kit.log->failOn("client.connect", std::runtime_error("reset"));
  const auto failed = f.refresh(coordinator, f.direct.id);
  EXPECT_TRUE(std::holds_alternative<Status::Failed>(failed.status.value()));
  inboxAlone(failed.mailboxes);
}

// Without a store a read has nothing to answer with and throws, while a refresh reports the same
// condition in its outcome. Callers of a refresh therefore look at the status, and callers of a
// read have to catch.
TEST(CatalogStore, MissingStoreFailsTheReadAndEmptiesTheRefresh) {
  CatalogFixture f;
  CoordinatorOptions options;
  options.mailboxStore = false;
  auto coordinator = f.kit.makeCoordinator(options);
  EXPECT_THROW(
      f.kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->cachedMailboxCatalog(f.direct.id); }),
      CatalogStorageUnavailableError);
  EXPECT_THROW(f.kit.executor.run([&]() -> asio::awaitable<void> {
    std::vector<Uuid> ids{f.direct.id};
    const CancellationToken never;
    co_await coordinator->cachedMailboxCatalogs(std::move(ids), never);
  }),
               CatalogStorageUnavailableError);
  EXPECT_EQ(f.refresh(coordinator, f.direct.id),
            (MailboxCatalogRefreshOutcome{{}, Status::failed(Failure::persistenceFailure), false}));
  // The refresh gives up before it reads the account or connects, as a list it could not store
  // would be of no use to a later read.
  EXPECT_TRUE(f.kit.log->calls().empty());
}

// --- The exits of a refresh ---

enum class ListSource { empty, stored, staleStored, refreshed };

// One way out of a refresh: what is arranged beforehand, and the log, list, status and teardown
// that follow. The defaults stand for the stored list, an incomplete answer and no teardown, so a
// row names what differs. The rows use designated initializers, which must follow the order of
// declaration; moving a field here breaks them.
struct ExitRow {
  std::string name;
  // Picks the account that goes through the proxy. The direct one skips the node check and the
  // tunnel.
  bool useBound = false;
  // Runs before the coordinator is made and may be left out, hence the test for an empty function.
  std::function<void(CatalogFixture&)> arrange;
  std::vector<std::string> logLines;  // prefixes, in order
  ListSource list = ListSource::stored;
  Status status = Status::refreshed();
  // Tells what the server answered, not what was stored: it stays true when the write fails or is
  // refused after a complete discovery.
  bool isCompleteBaseList = false;
  bool tornDown = false;  // the proxy session and the mail session were stopped
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; without
// it, a failure message would show the bytes of the struct.
void PrintTo(const ExitRow& row, std::ostream* os) { *os << row.name; }

class CatalogRefreshExits : public ::testing::TestWithParam<ExitRow> {};

TEST_P(CatalogRefreshExits, EachExitLogsReturnsAndClassifies) {
  const auto& row = GetParam();
  CatalogFixture f;
  // A reference into the fixture. A row may change the account's binding in arrange, but its id
  // stays the same, and only the id is used below.
  const auto& account = row.useBound ? f.bound : f.direct;
  if (row.arrange) row.arrange(f);
  auto coordinator = f.kit.makeCoordinator();
  // Starts after the coordinator is built, so that the count below covers the refresh alone.
  LogCapture logs;

  const auto outcome = f.refresh(coordinator, account.id);

  std::vector<std::string> expectedPaths;
  switch (row.list) {
    case ListSource::empty:
      break;
    case ListSource::stored:
    // The same paths as the stored list; the two differ in the isStale flag, which is checked on
    // each descriptor below.
    case ListSource::staleStored:
      expectedPaths = {"INBOX", "Old"};
      break;
    case ListSource::refreshed:
      expectedPaths = {"INBOX", "Sent"};
      break;
  }
  EXPECT_EQ(paths(outcome.mailboxes), expectedPaths);
  for (const auto& descriptor : outcome.mailboxes)
    EXPECT_EQ(descriptor.isStale, row.list == ListSource::staleStored) << descriptor.key.rawMailboxPath();
  EXPECT_EQ(outcome.status, row.status);
  EXPECT_EQ(outcome.isCompleteBaseList, row.isCompleteBaseList);

  const auto lines = logs.lines();
  // The sizes must agree before the loop, which uses one index for both vectors. It also catches a
  // line too many, such as one logged for a cancellation.
  ASSERT_EQ(lines.size(), row.logLines.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(row.logLines[i])) << lines[i];

  // Proxy session and mail session are ended together or not at all: one count without the other
  // would mean a half-finished teardown.
  EXPECT_EQ(f.kit.log->count("runtime.stopSession"), row.tornDown ? 1u : 0u);
  EXPECT_EQ(f.kit.log->count("client.disconnect"), row.tornDown ? 1u : 0u);
  // The registry operation is closed on every way out.
  EXPECT_EQ(f.kit.registry->openOperationCount(account.id), 0u);
}

// At namespace scope, so the table's lambdas can use it without a capture.
const std::runtime_error kDiskError("disk I/O error");

// The rows run roughly in the order of a refresh. Cancellation returns an empty list and logs
// nothing. Other failures log at least one line and fall back on the stored list. Success logs
// nothing, even when reading the list back fails: the write is done by then, so the discovered
// list is returned and the status stays refreshed. Teardown after a failure concerns a session
// this refresh prepared itself, except in the row where the account's deletion begins during
// discovery.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogRefreshExits,
    ::testing::Values(
        ExitRow{.name = "AccountReadFails",
                .arrange = [](CatalogFixture& f) { f.kit.log->failOn("accounts.loadAccount", kDiskError); },
                .logLines = {"app error: catalog refresh account read failed: disk I/O error"},
                .status = Status::failed(Failure::persistenceFailure)},
        // Named as the sync names it, so that the pane tells which node is active rather than blaming the proxy.
        ExitRow{.name = "NodeNotActive",
                .useBound = true,
                .arrange = [](CatalogFixture& f) { f.kit.accounts->seedProfile(clashProfile(f.profileID, "B")); },
                .logLines = {"app info: catalog refresh parked: account node not active"},
                .status = Status::failed(Failure::proxyUnavailable, nodeNotActiveReason("A", "B"))},
        ExitRow{.name = "NoNodeWhileAnotherIsActive",
                .useBound = true,
                .arrange =
                    [](CatalogFixture& f) {
                      // A bound account with no node selected does not count as being on the
                      // active one. The reason then carries no node for the account and A for the
                      // profile.
                      f.bound.proxyBinding->selectedNodeName = std::nullopt;
                      f.kit.accounts->seedAccount(f.bound);
                    },
                .logLines = {"app info: catalog refresh parked: account node not active"},
                .status = Status::failed(Failure::proxyUnavailable, nodeNotActiveReason(std::nullopt, "A"))},
        ExitRow{.name = "ProfileMissing",
                .useBound = true,
                .arrange =
                    [](CatalogFixture& f) {
                      // An id that no stored profile has. The read succeeds and finds nothing,
                      // which is logged differently from a read that fails, though both end as
                      // proxyUnavailable.
                      f.bound.proxyBinding->profileID = Uuid::random();
                      f.kit.accounts->seedAccount(f.bound);
                    },
                .logLines = {"app error: catalog refresh skipped: profile missing"},
                .status = Status::failed(Failure::proxyUnavailable)},
        // The profile is read once; an unreadable one is a tunnel failure.
        ExitRow{.name = "ProfileReadFails",
                .useBound = true,
                .arrange = [](CatalogFixture& f) { f.kit.log->failOn("accounts.loadProxyProfile", kDiskError); },
                .logLines = {"app error: catalog refresh tunnel failed: disk I/O error"},
                .status = Status::failed(Failure::proxyUnavailable)},
        ExitRow{.name = "TunnelFails",
                .useBound = true,
                .arrange =
                    [](CatalogFixture& f) {
                      // No session came into being, so there is nothing to stop and the row
                      // expects no teardown.
                      f.kit.log->failOn("runtime.prepareSession", std::runtime_error("engine exited"));
                    },
                .logLines = {"app error: catalog refresh tunnel failed: engine exited"},
                .status = Status::failed(Failure::proxyUnavailable)},
        ExitRow{.name = "TunnelCancelled",
                .useBound = true,
                .arrange = [](CatalogFixture& f) { f.kit.log->failOn("runtime.prepareSession", CancellationError()); },
                .list = ListSource::empty,
                .status = Status::failed(Failure::cancelled)},
        ExitRow{.name = "ConnectCancelledAfterFreshSession",
                .useBound = true,
                .arrange = [](CatalogFixture& f) { f.kit.log->failOn("client.connect", CancellationError()); },
                .list = ListSource::empty,
                .status = Status::failed(Failure::cancelled),
                .tornDown = true},
        ExitRow{.name = "ConnectRefusedLoginIsAuthentication",
                .arrange =
                    [](CatalogFixture& f) {
                      // The words are recognised in capitals and in the middle of a longer
                      // message. The class found appears in the log line as well as in the status.
                      f.kit.log->failOn("client.connect", std::runtime_error("server said: LOGIN FAILED."));
                    },
                .logLines = {"app error: catalog refresh connect failed (authenticationRequired): "},
                .status = Status::failed(Failure::authenticationRequired)},
        // The server answered through the route, which others may have taken meanwhile: it stays.
        ExitRow{.name = "ConnectRefusedLoginKeepsTheFreshSession",
                .useBound = true,
                .arrange =
                    [](CatalogFixture& f) {
                      // The same refusal through a tunnel this refresh has just prepared. Compare
                      // the next row, where a connection that breaks with "reset" is classed as
                      // unknown and does take the session down.
                      f.kit.log->failOn("client.connect", std::runtime_error("server said: LOGIN FAILED."));
                    },
                .logLines = {"app error: catalog refresh connect failed (authenticationRequired): "},
                .status = Status::failed(Failure::authenticationRequired)},
        ExitRow{.name = "ConnectFailsAfterFreshSessionTearsDown",
                .useBound = true,
                .arrange = [](CatalogFixture& f) { f.kit.log->failOn("client.connect", std::runtime_error("reset")); },
                .logLines = {"app error: catalog refresh connect failed (unknown): reset"},
                .status = Status::failed(Failure::unknown),
                .tornDown = true},
        ExitRow{
            .name = "DiscoveryCancelled",
            .arrange = [](CatalogFixture& f) { f.kit.log->failOn("client.discoverMailboxes", CancellationError()); },
            .list = ListSource::empty,
            .status = Status::failed(Failure::cancelled)},
        ExitRow{.name = "DiscoveryFailsMarksStaleFirst",
                .arrange =
                    [](CatalogFixture& f) {
                      // The stored list comes back with isStale set on its descriptors, which
                      // needs the mark to be written before the list is read for the outcome.
                      f.kit.log->failOn("client.discoverMailboxes", std::runtime_error("LIST timed out"));
                    },
                .logLines = {"app error: catalog discovery failed (unknown): LIST timed out"},
                .list = ListSource::staleStored,
                .status = Status::failed(Failure::unknown)},
        ExitRow{.name = "DiscoveryAndStaleMarkFail",
                .useBound = true,
                .arrange =
                    [](CatalogFixture& f) {
                      // Two failures in one refresh. The mark could not be written, so the stored
                      // list comes back without the stale flag.
                      f.kit.log->failOn("client.discoverMailboxes", std::runtime_error("LIST timed out"));
                      // Logged ahead of the discovery error, because the mark is tried first, but
                      // it does not decide the status: that stays unknown, from the discovery, and
                      // does not become persistenceFailure.
                      f.kit.log->failOn("mailboxes.markMailboxCatalogStale", kDiskError);
                    },
                .logLines = {"app error: catalog stale mark failed: disk I/O error",
                             "app error: catalog discovery failed (unknown): LIST timed out"},
                .status = Status::failed(Failure::unknown),
                .tornDown = true},
        ExitRow{.name = "TokenRefusedAfterDiscoveryWritesNothing",
                .arrange =
                    [](CatalogFixture& f) {
                      // The registry admitted the refresh at its start, and the deletion begins
                      // while the server is being asked. The token therefore has to be checked
                      // again between the discovery and the write; otherwise a list would be
                      // stored for an account that is going away.
                      f.kit.log->onCall("client.discoverMailboxes",
                                        [&f] { f.kit.registry->beginDeletion(f.direct.id); });
                    },
                .logLines = {"app error: catalog refresh result discarded: "},
                .status = Status::failed(Failure::accountDeleting),
                .isCompleteBaseList = true,
                .tornDown = true},
        ExitRow{.name = "PersistenceFails",
                .arrange = [](CatalogFixture& f) { f.kit.log->failOn("mailboxes.replaceMailboxCatalog", kDiskError); },
                .logLines = {"app error: catalog persistence failed: disk I/O error"},
                .status = Status::failed(Failure::persistenceFailure),
                .isCompleteBaseList = true},
        ExitRow{.name = "SuccessReplacesCompleteList",
                .useBound = true,
                .list = ListSource::refreshed,
                .status = Status::refreshed(),
                .isCompleteBaseList = true},
        ExitRow{.name = "RereadFailureReturnsDiscoveredList",
                .arrange = [](CatalogFixture& f) { f.kit.log->failOn("mailboxes.loadMailboxCatalog", kDiskError); },
                .list = ListSource::refreshed,
                .status = Status::refreshed(),
                .isCompleteBaseList = true}),
    [](const auto& info) { return info.param.name; });

// An account that is not in the store is treated as one being deleted, while a read that throws
// gives persistenceFailure. The list stored under its id is still returned, and no connection is
// tried.
TEST(CatalogRefresh, MissingAccountFallsBackAsDeleting) {
  CatalogFixture f;
  auto coordinator = f.kit.makeCoordinator();
  const auto gone = Uuid::random();
  f.kit.mailboxes->seedCatalog(gone, {mailbox(gone, "INBOX", MailboxRole::inbox)});
  const auto outcome = f.refresh(coordinator, gone);
  EXPECT_EQ(paths(outcome.mailboxes), std::vector<std::string>{"INBOX"});
  EXPECT_EQ(outcome.status, Status::failed(Failure::accountDeleting));
  EXPECT_EQ(f.kit.log->count("client.connect"), 0u);
}

// The table checks what the caller sees when the token is refused; this checks the store itself.
// Neither way of writing is called, and Sent does not appear among the stored paths.
TEST(CatalogRefresh, RefusedTokenLeavesTheStoreUntouched) {
  CatalogFixture f;
  f.kit.log->onCall("client.discoverMailboxes", [&f] { f.kit.registry->beginDeletion(f.direct.id); });
  auto coordinator = f.kit.makeCoordinator();
  f.refresh(coordinator, f.direct.id);
  EXPECT_EQ(f.kit.log->count("mailboxes.replaceMailboxCatalog"), 0u);
  EXPECT_EQ(f.kit.log->count("mailboxes.mergeMailboxCatalog"), 0u);
  EXPECT_EQ(paths(f.kit.mailboxes->storedCatalog(f.direct.id)), (std::vector<std::string>{"INBOX", "Old"}));
}

// A session that was there before the refresh may be in use elsewhere, so a failed connection must
// leave it running. The table has the opposite case, where the failing refresh had prepared the
// session itself.
TEST(CatalogRefresh, ReusedSessionIsNotTornDownOnConnectFailure) {
  CatalogFixture f;
  auto coordinator = f.kit.makeCoordinator();
  f.refresh(coordinator, f.bound.id);  // prepares the session
  // Drops the calls of the first refresh, so that the counts below speak of the second one alone.
  f.kit.log->clear();
  f.kit.log->failOn("client.connect", std::runtime_error("reset"));
  const auto outcome = f.refresh(coordinator, f.bound.id);
  EXPECT_EQ(outcome.status, Status::failed(Failure::unknown));
  EXPECT_EQ(f.kit.log->count("runtime.stopSession"), 0u);
  EXPECT_EQ(f.kit.log->count("client.disconnect"), 0u);
}

// A list that is not complete does not prove that a mailbox is gone. The discovered INBOX and Sent
// are merged into the stored INBOX and Old, which gives three mailboxes; a replacement would have
// lost Old. The status is refreshed all the same, and isCompleteBaseList tells the difference.
TEST(CatalogRefresh, IncompleteListIsMergedAndEarlierMailboxesStay) {
  CatalogFixture f;
  f.kit.client->setDiscoveryResult(f.direct.id, f.discovery(f.direct.id, false, {}));
  auto coordinator = f.kit.makeCoordinator();
  const auto outcome = f.refresh(coordinator, f.direct.id);
  EXPECT_EQ(f.kit.log->count("mailboxes.mergeMailboxCatalog"), 1u);
  EXPECT_EQ(f.kit.log->count("mailboxes.replaceMailboxCatalog"), 0u);
  EXPECT_EQ(paths(outcome.mailboxes), (std::vector<std::string>{"INBOX", "Old", "Sent"}));
  EXPECT_EQ(outcome.status, Status::refreshed());
  EXPECT_FALSE(outcome.isCompleteBaseList);

  // Stored as discovered: fresh until 900 s after the discovery.
  const auto cached = f.kit.executor.run([&]() -> asio::awaitable<CachedMailboxCatalog> {
    co_return co_await coordinator->cachedMailboxCatalog(f.direct.id);
  });
  // The discovered descriptors carry no date of their own, so this one comes from the result's
  // refreshedAt, five seconds before now.
  EXPECT_EQ(cached.freshness, MailboxCatalogFreshness::fresh(f.now.advanced(-5)));
}

// The pane's notes as a user reads them, in the interface language of the moment they are drawn: the status carries
// them unresolved, so a language chosen after the refresh still applies. The diagnostics keep the server's terms.
TEST(CatalogRefresh, WarningsDegradeTheStatusAndReachTheDiagnosticsRecord) {
  CatalogFixture f;
  const std::vector<MailboxDiscoveryWarning> warnings{
      {MailboxDiscoveryWarning::NamespaceQueryFailed{"BAD"}},
      {MailboxDiscoveryWarning::SpecialUseEnhancementFailed{"NO"}},
      {MailboxDiscoveryWarning::StatusFailed{"Archive", "NO [SERVERBUG]"}},
      {MailboxDiscoveryWarning::InboxMissingFromBaseListing{}}};
  f.kit.client->setDiscoveryResult(f.direct.id, f.discovery(f.direct.id, true, warnings));
  auto coordinator = f.kit.makeCoordinator();
  // Separates the two times: the discovery is dated now minus 5, the coordinator's clock stands at
  // now plus 30.
  f.kit.clock.advance(std::chrono::seconds(30));

  const auto outcome = f.refresh(coordinator, f.direct.id);
  // Points into outcome, which therefore has to outlive it and the lambda below.
  const auto* degraded = std::get_if<Status::Degraded>(&outcome.status.value());
  ASSERT_NE(degraded, nullptr);
  // Resolves the texts afresh on every call, so one outcome can be read in two languages.
  // Resolving them once would freeze the language of the first reading.
  const auto shown = [&degraded] {
    std::vector<std::string> texts;
    for (const auto& text : degraded->warnings)
      texts.push_back(DeferredLocalizedText::fromSerializedString(text).displayText());
    return texts;
  };
  EXPECT_EQ(shown(), (std::vector<std::string>{"Personal namespace inferred (namespace query failed: BAD)",
                                               "Roles resolved by name (special-use enhancement failed: NO)",
                                               "Counts unavailable for Archive (NO [SERVERBUG])",
                                               "INBOX missing from server listing; assumed present"}));
  {
    // Installed after the refresh is over. The table translates two of the four texts, so only
    // those two are compared; the placeholders are filled in order, first Archive and then the
    // server's answer.
    InstalledSource german(
        std::make_shared<FixedSource>(std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{
                                          {"Counts unavailable for %@ (%@)", "Zähler für %@ nicht verfügbar (%@)"},
                                          {"INBOX missing from server listing; assumed present",
                                           "INBOX fehlt in der Serverliste; wird als vorhanden angenommen"},
                                      }),
                                      "de"));
    EXPECT_EQ(shown()[2], "Zähler für Archive nicht verfügbar (NO [SERVERBUG])");
    EXPECT_EQ(shown()[3], "INBOX fehlt in der Serverliste; wird als vorhanden angenommen");
  }
  const auto record = f.record(coordinator, f.direct.id);
  ASSERT_TRUE(record);
  // The record keeps the warnings as the discovery gave them, not the serialized texts of the
  // status.
  EXPECT_EQ(record->warnings, warnings);
  // Dated by the coordinator's clock, now plus 30, and not by the discovery's refreshedAt.
  EXPECT_EQ(record->refreshedAt, f.now.advanced(30));

  // A later failed refresh replaces the record with no warnings.
  f.kit.log->failOn("client.connect", std::runtime_error("reset"));
  f.refresh(coordinator, f.direct.id);
  EXPECT_EQ(f.record(coordinator, f.direct.id)->warnings, std::vector<MailboxDiscoveryWarning>{});
}

// Here the deletion has begun before the refresh, so the registry turns it away at the door: the
// account is not even read. The caller still gets the stored list, and a record without warnings
// is written.
TEST(CatalogRefresh, RegistryRefusalReturnsStoredListAndStillRecords) {
  CatalogFixture f;
  auto coordinator = f.kit.makeCoordinator();
  f.kit.registry->beginDeletion(f.direct.id);
  LogCapture logs;
  const auto outcome = f.refresh(coordinator, f.direct.id);
  EXPECT_EQ(paths(outcome.mailboxes), (std::vector<std::string>{"INBOX", "Old"}));
  EXPECT_EQ(outcome.status, Status::failed(Failure::accountDeleting));
  EXPECT_FALSE(outcome.isCompleteBaseList);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_TRUE(logs.lines()[0].starts_with("app error: catalog refresh gated by registry: "));
  EXPECT_EQ(f.kit.log->count("accounts.loadAccount"), 0u);
  const auto record = f.record(coordinator, f.direct.id);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->warnings.empty());
}

// A client that connects but cannot discover mailboxes.
class ConnectOnlyClient final : public MailAccountConnecting {
 public:
  // Forwards to the recording client, so calls still land in the kit's log, but offers only the
  // connecting interface. The coordinator cannot find a way to discover mailboxes on it.
  explicit ConnectOnlyClient(std::shared_ptr<RecordingMailClient> inner) : inner_(std::move(inner)) {}
  asio::awaitable<void> connect(MailAccount account, MailTunnelEndpoints tunnels, std::int64_t epoch,
                                CancellationToken token) override {
    // Hands back the inner awaitable without being a coroutine itself; the arguments are moved
    // into the inner call before this function returns.
    return inner_->connect(std::move(account), std::move(tunnels), epoch, std::move(token));
  }
  asio::awaitable<void> disconnect(Uuid accountID) override { return inner_->disconnect(accountID); }
  asio::awaitable<void> send(Uuid accountID, OutgoingMessage message, CancellationToken token) override {
    return inner_->send(accountID, std::move(message), std::move(token));
  }
  asio::awaitable<MessageBody> fetchMessageBody(Uuid accountID, std::string path, std::uint32_t uid,
                                                CancellationToken token) override {
    return inner_->fetchMessageBody(accountID, std::move(path), uid, std::move(token));
  }
  asio::awaitable<MessageBody> fetchKeyedMessageBody(Uuid accountID, MessageKey key, CancellationToken token) override {
    return inner_->fetchKeyedMessageBody(accountID, std::move(key), std::move(token));
  }
  asio::awaitable<void> mutateMessage(Uuid accountID, MessageKey key, MessageMutation mutation,
                                      std::optional<std::string> destination, CancellationToken token) override {
    return inner_->mutateMessage(accountID, std::move(key), mutation, std::move(destination), std::move(token));
  }
  asio::awaitable<MailboxWatchEvents> watchInboxEvents(Uuid accountID, CancellationToken token) override {
    return inner_->watchInboxEvents(accountID, std::move(token));
  }
  asio::awaitable<void> stopWatchingInboxEvents(Uuid accountID) override {
    return inner_->stopWatchingInboxEvents(accountID);
  }

 private:
  std::shared_ptr<RecordingMailClient> inner_;
};

// The first half connects through a client that cannot list mailboxes and expects unsupported with
// the stored list, without a log line. The second half keeps that client and adds a discoverer,
// after which the refresh succeeds.
TEST(CatalogRefresh, OverrideWinsAndWithoutAnyDiscovererTheRefreshIsUnsupported) {
  CatalogFixture f;
  CoordinatorOptions options;
  options.mailboxDiscoveryOverride = false;
  options.client = std::make_shared<ConnectOnlyClient>(f.kit.client);
  auto coordinator = f.kit.makeCoordinator(options);
  LogCapture logs;
  auto outcome = f.refresh(coordinator, f.bound.id);
  EXPECT_EQ(paths(outcome.mailboxes), (std::vector<std::string>{"INBOX", "Old"}));
  EXPECT_EQ(outcome.status, Status::failed(Failure::unsupported));
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(f.kit.log->count("runtime.stopSession"), 1u);  // the session it prepared

  // The same client with an override: the override discovers.
  options.discoverer = f.kit.client;
  // The options are handed over when a coordinator is made, so the added discoverer calls for a
  // new one.
  coordinator = f.kit.makeCoordinator(options);
  outcome = f.refresh(coordinator, f.bound.id);
  EXPECT_EQ(outcome.status, Status::refreshed());
  EXPECT_EQ(paths(outcome.mailboxes), (std::vector<std::string>{"INBOX", "Sent"}));
}

// --- Classification of connection and discovery failures ---

class NamedFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClassRow {
  std::string name;
  // An exception_ptr keeps the concrete type of the error, so a row can test recognition by type
  // as well as by message.
  std::exception_ptr error;
  Failure expected;
};

class CatalogFailureClass : public ::testing::TestWithParam<ClassRow> {};

TEST_P(CatalogFailureClass, Classifies) {
  EXPECT_EQ(PrototypeCoordinator::classifyCatalogFailure(GetParam().error), GetParam().expected);
}

// Cancellation and UrlError are recognised by their type. NamedFailure has no class of its own,
// which leaves the message: three spellings of a refused login match whatever their case, and
// "mailbox is busy" contains none of the words and stays unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogFailureClass,
    ::testing::Values(
        ClassRow{"Cancellation", std::make_exception_ptr(CancellationError()), Failure::cancelled},
        ClassRow{"DomainClassFirst", std::make_exception_ptr(UrlError(UrlErrorCode::notConnectedToInternet)),
                 Failure::offline},
        ClassRow{"LoginFailedInCapitals", std::make_exception_ptr(NamedFailure("NO LOGIN FAILED")),
                 Failure::authenticationRequired},
        ClassRow{"AuthenticationFailedCode", std::make_exception_ptr(NamedFailure("NO [AUTHENTICATIONFAILED] x")),
                 Failure::authenticationRequired},
        ClassRow{"InvalidCredentials", std::make_exception_ptr(NamedFailure("535 Invalid Credentials")),
                 Failure::authenticationRequired},
        ClassRow{"NoneOfTheWords", std::make_exception_ptr(NamedFailure("mailbox is busy")), Failure::unknown}),
    [](const auto& info) { return info.param.name; });

// The words are matched in lower case, and that must not depend on the language of the machine.
TEST(CatalogFailureClassLocale, CapitalsMatchUnderATurkishDefaultLocale) {
  // Lower-cased for Turkish, "LOGIN FAILED" would read "logın faıled" and match nothing.
  const auto previous = icu::Locale::getDefault();
  // ICU functions do nothing when the code passed in already holds an error, so it has to start
  // out as zero.
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  const auto failure =
      PrototypeCoordinator::classifyCatalogFailure(std::make_exception_ptr(NamedFailure("NO LOGIN FAILED")));
  // The default locale belongs to the whole process. It is put back before the result is checked,
  // so later tests do not run under Turkish rules.
  icu::Locale::setDefault(previous, status);
  EXPECT_EQ(failure, Failure::authenticationRequired);
}

}  // namespace
}  // namespace tolvanic
