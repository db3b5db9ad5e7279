/*
 * Deletes the browser data of each session whose account is in neither the saved nor the pending
 * set. An accounts-updated notification starts a detached pass on the executor, so the poster does
 * not wait for it; the pass reads both sets before it deletes anything.
 */
#include "app/account_browser_cleanup.h"

#include <string>

#include "async/attempt.h"
#include "async/task.h"
#include "coordinator_faces/coordinator_notification_names.h"

namespace tolvanic {

asio::awaitable<void> deleteBrowsersOfGoneAccounts(SavedAccountIDs saved, PendingAccountBrowserRegistry& pending,
                                                   CamoufoxBrowserManager& browsers) {
  auto reading = saved();
  const auto savedIDs = co_await attempt(std::move(reading));
  if (!savedIDs.value) co_return;
  const auto pendingIDs = co_await pending.pendingAccountIDs();
  for (const auto& accountID : co_await browsers.sessionAccountIDs()) {
    if (savedIDs.value->contains(accountID) || pendingIDs.contains(accountID)) continue;
    auto deleting = browsers.deleteBrowserData(accountID);
    // The outcome is dropped, so a deletion that throws does not keep the remaining sessions from
    // their turn.
    co_await attempt(std::move(deleting));
  }
}

GoneAccountBrowserCleanup::GoneAccountBrowserCleanup(const asio::any_io_executor& executor, SavedAccountIDs saved,
                                                     std::shared_ptr<PendingAccountBrowserRegistry> pending,
                                                     std::shared_ptr<CamoufoxBrowserManager> browsers,
                                                     NotificationCenter& center) {
  auto onUpdate = [executor, saved = std::move(saved), pending = std::move(pending),
                   browsers = std::move(browsers)](const Notification&) {
    // The pass holds its own shared pointers, since the function it calls takes references and may
    // still be running once the cleanup object is gone.
    auto pass = [saved, pending, browsers](CancellationToken) -> asio::awaitable<void> {
      co_await deleteBrowsersOfGoneAccounts(saved, *pending, *browsers);
    };
    const CancellationToken never;
    spawn(executor, never, std::move(pass)).detach("browser clean-up after an accounts update");
  };
  observation_ = center.addObserver(std::string(accountsDidUpdateNotification), std::move(onUpdate));
}

}  // namespace tolvanic
