// Two pieces of work on one account's route: one is parked at each of its await points while the other has taken
// the route and is parked at its last step, or (a browser) holds it; then the first is cancelled, or the account is
// deleted. A cancel must leave the other's route and session up and its work done, and a route only the browser
// held ends once the browser lets it go; a deletion must leave no route and no session behind.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/sample_accounts.h"

namespace tolvanic {
namespace {

enum class Path { sync, catalogue, delivery, browser };

std::string pathName(Path path) {
  switch (path) {
    case Path::sync:
      return "sync";
    case Path::catalogue:
      return "catalogue refresh";
    case Path::delivery:
      return "outbox delivery";
    case Path::browser:
      return "browser route";
  }
  return {};
}

// The calls each path awaits, in order, that another task can run during.
std::vector<std::string> awaitPoints(Path path) {
  switch (path) {
    case Path::sync:
      return {"accounts.loadProxyProfile", "runtime.prepareSession", "client.connect", "sync.reconcileInbox"};
    case Path::catalogue:
      return {"accounts.loadAccount", "accounts.loadProxyProfile", "runtime.prepareSession", "client.connect",
              "client.discoverMailboxes"};
    case Path::delivery:
      return {"accounts.loadAccount", "accounts.loadProxyProfile", "runtime.prepareSession", "client.connect",
              "client.send"};
    case Path::browser:
      return {"accounts.loadAccounts", "runtime.prepareSession"};
  }
  return {};
}

// Whether the path did its work. The browser's hold on the route is left in `browserHold`.
asio::awaitable<bool> runPath(Path path, std::shared_ptr<PrototypeCoordinator> coordinator, MailAccount account,
                              CancellationToken cancellation,
                              std::shared_ptr<std::shared_ptr<const void>> browserHold) {
  switch (path) {
    case Path::sync: {
      const auto outcome = co_await coordinator->syncMailbox(account, "INBOX", false, cancellation);
      co_return std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(outcome.status.value());
    }
    case Path::catalogue: {
      const auto outcome = co_await coordinator->refreshMailboxCatalog(account.id, cancellation);
      co_return outcome.status == MailboxCatalogRefreshStatus::refreshed();
    }
    case Path::browser: {
      // As the browser's egress resolution does it: the generation first, the account and profile read, the route.
      const auto generation = coordinator->accountRouteGeneration(account.id);
      co_await coordinator->loadAccounts();
      const auto profile = clashProfile(account.proxyBinding->profileID, "A");
      *browserHold = co_await coordinator->prepareBrowserRoute(account, profile, generation);
      co_return *browserHold != nullptr;
    }
    case Path::delivery: {
      OutgoingMessage message;
      message.subject = "queued";
      try {
        co_await coordinator->deliverQueuedMail(account.id, Uuid::random(), message);
      } catch (...) {
        co_return false;
      }
      co_return true;
    }
  }
  co_return false;
}

enum class Interruption { cancel, deletion };

struct SharedRouteCase {
  Path first;
  std::string point;  // where the first path is parked
  Path second;        // parked at its last step, having taken the route when it could
  Interruption interruption;
  // The first is signing in on the route it built and the second has been handed that route already, as work
  // started a moment later (the scheduler's tick beside the window's refresh) is.
  bool secondTookTheRoute = false;
  // A browser goes on using the route it was handed until its window closes, rather than being parked.
  bool secondIsBrowser() const { return second == Path::browser; }
};

std::string caseName(const SharedRouteCase& c) {
  return pathName(c.first) + " parked at " + c.point + ", " + pathName(c.second) +
         (c.secondTookTheRoute ? " handed its route, " : " sharing, ") +
         (c.interruption == Interruption::cancel ? "first cancelled" : "account deleted");
}

std::vector<SharedRouteCase> sharedRouteCases() {
  std::vector<SharedRouteCase> cases;
  for (auto interruption : {Interruption::cancel, Interruption::deletion}) {
    for (auto first : {Path::sync, Path::catalogue, Path::delivery, Path::browser}) {
      // Neither a delivery nor the browser's route is cancelled.
      if ((first == Path::delivery || first == Path::browser) && interruption == Interruption::cancel) continue;
      const auto second = first == Path::sync ? Path::catalogue : Path::sync;
      for (const auto& point : awaitPoints(first)) {
        cases.push_back({first, point, second, interruption});
        if (point == "client.connect") cases.push_back({first, point, second, interruption, true});
      }
    }
    // A browser opened while a sync signs in on the route the sync built.
    cases.push_back({Path::sync, "client.connect", Path::browser, interruption, true});
  }
  return cases;
}

std::size_t countOf(const CallLog& log, const std::string& name) { return log.count(name); }

TEST(SharedRoute, EndsOnlyWithItsLastUserOrItsAccount) {
  for (const auto& c : sharedRouteCases()) {
    SCOPED_TRACE(caseName(c));
    CoordinatorTestKit kit;
    auto coordinator = kit.makeCoordinator();
    const Uuid profileID = Uuid::random();
    const MailAccount account = makeAccount("shared@example.org", bindingTo(profileID, "A"));
    kit.accounts->seedProfile(clashProfile(profileID, "A"));
    kit.accounts->seedAccount(account);
    kit.messages->seedMessages(account.id, "INBOX", {});

    auto releaseFirst = std::make_shared<AsyncEvent>();
    auto releaseSecond = std::make_shared<AsyncEvent>();
    CancellationSource firstCancellation;
    const CancellationToken never;
    auto firstBrowserHold = std::make_shared<std::shared_ptr<const void>>();
    auto secondBrowserHold = std::make_shared<std::shared_ptr<const void>>();

    kit.log->holdOn(c.point, releaseFirst);
    const auto before = countOf(*kit.log, c.point);
    auto first = kit.executor.start(
        [&]() { return runPath(c.first, coordinator, account, firstCancellation.token(), firstBrowserHold); });
    ASSERT_TRUE(kit.log->waitForCount(c.point, before + 1));

    // One sign-in of an account at a time: while the first path is signing in, the second waits for its turn, so it
    // is parked where it holds the route but has not asked to sign in yet; or, handed the route already, it goes on
    // as far as that turn lets it and is parked at its last step if it gets there.
    const auto secondPoint = c.point == "client.connect" && !c.secondTookTheRoute
                                 ? std::string("runtime.prepareSession")
                                 : awaitPoints(c.second).back();
    if (!c.secondIsBrowser()) kit.log->holdOn(secondPoint, releaseSecond);
    const auto secondBefore = countOf(*kit.log, secondPoint);
    const auto handedOut = kit.runtime->routesHandedOut();
    auto second =
        kit.executor.start([&]() { return runPath(c.second, coordinator, account, never, secondBrowserHold); });
    if (c.secondIsBrowser()) {
      ASSERT_TRUE(second.get()) << "the browser got no route";
    } else if (c.secondTookTheRoute) {
      ASSERT_TRUE(kit.runtime->waitForRoutesHandedOut(handedOut + 1));
    } else {
      ASSERT_TRUE(kit.log->waitForCount(secondPoint, secondBefore + 1));
    }

    if (c.interruption == Interruption::cancel) {
      firstCancellation.cancel();
    } else {
      const auto deleted =
          kit.executor.failureOf([&]() -> asio::awaitable<void> { co_await coordinator->deleteAccount(account.id); });
      ASSERT_EQ(deleted, nullptr);
    }
    releaseFirst->set();
    first.get();
    // The other path, still parked, cannot clear up after the first.
    if (c.interruption == Interruption::deletion) {
      EXPECT_FALSE(kit.runtime->hasSession(account.id)) << "the first path left a route for a deleted account";
    }
    if (c.secondIsBrowser()) {
      if (c.interruption == Interruption::cancel) {
        EXPECT_TRUE(kit.runtime->hasSession(account.id)) << "route stopped under the browser using it";
      }
      // The browser closes: its route, built by the sync that never reached the server, has no user left.
      const auto stops = countOf(*kit.log, "runtime.stopSession");
      secondBrowserHold->reset();
      if (c.interruption == Interruption::cancel) {
        ASSERT_TRUE(kit.log->waitForCount("runtime.stopSession", stops + 1)) << "route left after its last user";
      }
      // Whatever the release does is on the coordinator's strand, before this.
      kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->stateSummary(); });
      EXPECT_FALSE(kit.runtime->hasSession(account.id)) << "route left running after its last user went";
      EXPECT_FALSE(kit.client->session(account.id).has_value()) << "session left open after its last user went";
    }
    releaseSecond->set();
    const bool secondDone = c.secondIsBrowser() || second.get();

    if (c.secondIsBrowser()) {
      // Checked above.
    } else if (c.interruption == Interruption::cancel) {
      EXPECT_TRUE(secondDone) << "the other path's work was cut";
      EXPECT_TRUE(kit.runtime->hasSession(account.id)) << "route stopped under its other user";
      EXPECT_TRUE(kit.client->session(account.id).has_value()) << "session closed under its other user";
    } else {
      EXPECT_FALSE(kit.runtime->hasSession(account.id)) << "route left running for a deleted account";
      EXPECT_FALSE(kit.client->session(account.id).has_value()) << "session left open for a deleted account";
      const auto state = kit.executor.run([&]() -> asio::awaitable<PrototypeCoordinator::StateSummary> {
        co_return co_await coordinator->stateSummary();
      });
      EXPECT_FALSE(state.watchedAccountIDs.contains(account.id)) << "INBOX watch left for a deleted account";
    }
    // The INBOX watch a finished sync started ends before the kit's clock goes.
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->stopAllInboxWatches(); });
    // A browser that prepared the route closes too; a deletion leaves nothing for it to end.
    firstBrowserHold->reset();
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->stateSummary(); });
    if (c.interruption == Interruption::deletion) {
      EXPECT_FALSE(kit.runtime->hasSession(account.id)) << "a closed browser brought back a deleted account's route";
    }
  }
}

}  // namespace
}  // namespace tolvanic
