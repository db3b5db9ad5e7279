#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <set>

#include "app/pending_account_browser_registry.h"
#include "browser/camoufox_browser_manager.h"
#include "common/notification_center.h"
#include "common/uuid.h"

// When the accounts change, a browser session whose account is neither saved nor pending belongs to a deleted
// account: it is closed and the account's browser profile, fingerprint and log go.
namespace tolvanic {

// The ids of the saved accounts; throws when they cannot be read.
using SavedAccountIDs = std::function<asio::awaitable<std::set<Uuid>>()>;

// One pass. When the saved accounts cannot be read, nothing is deleted: a passing read failure must not take every
// account's sign-ins with it.
asio::awaitable<void> deleteBrowsersOfGoneAccounts(SavedAccountIDs saved, PendingAccountBrowserRegistry& pending,
                                                   CamoufoxBrowserManager& browsers);

// Runs a pass on `executor` after each accounts-updated notification of `center`, for as long as it lives.
class GoneAccountBrowserCleanup {
 public:
  GoneAccountBrowserCleanup(const asio::any_io_executor& executor, SavedAccountIDs saved,
                            std::shared_ptr<PendingAccountBrowserRegistry> pending,
                            std::shared_ptr<CamoufoxBrowserManager> browsers, NotificationCenter& center);

 private:
  NotificationObservation observation_;
};

}  // namespace tolvanic
