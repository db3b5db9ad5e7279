// After an accounts update, the browser of a deleted account goes with its files; saved and pending ones stay.
#include "app/account_browser_cleanup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "browser/launcher_fixture.h"
#include "coordinator_faces/coordinator_notification_names.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

// Gives each test a manager and a pending registry on one loop executor, plus three fixed ids
// whose different standing decides which browser may go.
class GoneAccountBrowserCleanupTest : public testing::LauncherFixture {
 protected:
  GoneAccountBrowserCleanupTest() {
    manager = CamoufoxBrowserManager::make(
        loop.executor(), layout, std::make_shared<testing::InstalledRuntime>(), controller,
        [](Uuid) -> asio::awaitable<BrowserEgress> { co_return BrowserEgress::direct(); }, {}, steadyTimerSleeper());
    pending = PendingAccountBrowserRegistry::create(loop.executor(), [](Uuid) -> asio::awaitable<void> { co_return; });
  }

  // A running browser with every file an account's browser leaves.
  void openWithFiles(Uuid id) {
    loop.run([&]() -> asio::awaitable<void> { co_await manager->openSession("https://mail.test/", id); });
    // Only these two files are written by hand; the profile directory that hasFiles also checks
    // has to come from opening the session.
    std::ofstream(layout.fingerprintFile(id)) << "{}";
    std::ofstream(layout.logFile(id)) << "log";
  }
  bool hasFiles(Uuid id) const {
    return std::filesystem::exists(layout.profileDirectory(id)) &&
           std::filesystem::exists(layout.fingerprintFile(id)) && std::filesystem::exists(layout.logFile(id));
  }
  bool hasNoFiles(Uuid id) const {
    // Not the negation of hasFiles: a half-finished removal satisfies neither, so waiting on this
    // means waiting for all three paths to go.
    return !std::filesystem::exists(layout.profileDirectory(id)) &&
           !std::filesystem::exists(layout.fingerprintFile(id)) && !std::filesystem::exists(layout.logFile(id));
  }
  std::vector<Uuid> sessions() {
    return loop.run([&]() -> asio::awaitable<std::vector<Uuid>> { co_return co_await manager->sessionAccountIDs(); });
  }

  std::shared_ptr<CamoufoxBrowserManager> manager;
  std::shared_ptr<PendingAccountBrowserRegistry> pending;
  const Uuid saved = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
  const Uuid unsaved = *Uuid::parse("00000000-0000-4000-8000-00000000000B");
  const Uuid deleted = *Uuid::parse("00000000-0000-4000-8000-00000000000C");
};

TEST_F(GoneAccountBrowserCleanupTest, AnAccountsUpdateRemovesOnlyTheDeletedAccountsBrowser) {
  for (const auto id : {saved, unsaved, deleted}) openWithFiles(id);
  loop.run([&]() -> asio::awaitable<void> {
    MailAccount account;
    account.id = unsaved;
    // Without this entry the unsaved id would be in neither set, just like the deleted one.
    co_await pending->add(account);
  });

  // The saved accounts cannot be read: nothing is taken on a guess.
  SavedAccountIDs unreadable = []() -> asio::awaitable<std::set<Uuid>> {
    throw std::runtime_error("database busy");
    // Never reached, but the co_return makes the lambda a coroutine, so the throw happens when it
    // is awaited, not when it is called.
    co_return std::set<Uuid>{};
  };
  loop.run([&]() -> asio::awaitable<void> { co_await deleteBrowsersOfGoneAccounts(unreadable, *pending, *manager); });
  EXPECT_EQ(sessions().size(), 3u);
  EXPECT_TRUE(hasFiles(deleted));

  auto center = NotificationCenter::make();
  SavedAccountIDs readable = [this]() -> asio::awaitable<std::set<Uuid>> { co_return std::set<Uuid>{saved}; };
  // Declared after center, so it is destroyed first, while the center it was given still exists.
  GoneAccountBrowserCleanup cleanup(loop.executor(), readable, pending, manager, *center);
  center->post(std::string(accountsDidUpdateNotification));
  // Posting does not wait for the removal, so the disk is polled: at most 100 waits of 100 ms,
  // about 10 seconds, ending early once the files are gone.
  for (int i = 0; i < 100 && !hasNoFiles(deleted); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(hasNoFiles(deleted));
  // The vector comparison is ordered: saved (…0A) must be listed before unsaved (…0B), which is
  // also the order they were opened in.
  EXPECT_EQ(sessions(), (std::vector<Uuid>{saved, unsaved}));
  EXPECT_TRUE(hasFiles(saved));
  EXPECT_TRUE(hasFiles(unsaved));
}

}  // namespace
}  // namespace tolvanic
