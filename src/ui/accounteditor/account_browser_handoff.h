#pragma once
// How the account editor uses the account's own browser: it registers the form's account as pending before the
// account is saved (so that the browser manager resolves its route), opens pages in the account's browser window
// behind the account's exit, and derives the route of the Microsoft sign-in from the same exit.
//
// Contract:
// - Runs on the GUI thread; each operation runs inside its caller's task and stops at that task's cancellation.
// - Only an account that is not saved is registered or cleaned up. It counts as saved once the form has saved it
//   under its own id, so a later failed or cancelled opening never deletes a saved account's browser data or stops
//   its route.
// - A failed or cancelled opening for an unsaved account deletes its browser data and discards its pending entry;
//   failures of the delete are ignored.
// - Pages open only in the account's browser, never in the system browser.

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "browser/browser_egress.h"
#include "browser/browser_session_controlling.h"
#include "common/uuid.h"
#include "domain/mail_account.h"
#include "domain/microsoft_oauth_network_route.h"
#include "ui/accounteditor/account_detail_view_model.h"

namespace tolvanic {

// The pending-browser registry as the editor reaches it; the host wires it to the application's registry.
struct PendingAccountBrowsers {
  std::function<asio::awaitable<void>(MailAccount)> add;
  std::function<asio::awaitable<void>(Uuid)> discard;  // drops the entry and stops its prepared route
  std::function<asio::awaitable<void>(Uuid)> remove;   // the account was saved: it keeps its route and browser
};

// Errors of the hand-off: code 1 no browser, code 2 an exit the Microsoft sign-in cannot use.
class AccountBrowserError : public std::runtime_error {
 public:
  static constexpr std::string_view domain = "AccountDetailView";
  AccountBrowserError(int code, const std::string& text) : std::runtime_error(text), code(code) {}
  int code;
};

class AccountBrowserHandoff {
 public:
  AccountBrowserHandoff(AccountDetailViewModel* model, std::shared_ptr<BrowserSessionControlling> browserManager,
                        std::optional<PendingAccountBrowsers> pending, std::function<void(Uuid)> openWindow);

  // True while the form's account has never been saved under the form's id.
  bool isUnsaved() const;
  asio::awaitable<BrowserEgress> prepareAccountBrowser(CancellationToken cancellation);
  asio::awaitable<void> openAccountBrowserPage(std::string url, CancellationToken cancellation);
  asio::awaitable<MicrosoftOAuthNetworkRoute> microsoftSignInRoute(CancellationToken cancellation);
  static MicrosoftOAuthNetworkRoute microsoftOAuthRoute(const BrowserEgress& egress);
  // The unsaved account's browser data and pending entry go; a saved account keeps both.
  asio::awaitable<void> discardUnsavedBrowser();
  // The same for account `id`, needing neither the form nor its model: what a closed form leaves behind.
  static asio::awaitable<void> discardBrowserOf(Uuid id, std::shared_ptr<BrowserSessionControlling> browserManager,
                                                std::optional<PendingAccountBrowsers> pending);
  // After a save: the same id keeps the pending browser as the saved account's; another id discards the form's.
  asio::awaitable<void> accountSaved(Uuid savedID);
  asio::awaitable<std::string> readSelectedAppPassword(CancellationToken cancellation);

 private:
  asio::awaitable<void> cleanUpAfterFailure(Uuid accountID);
  void requireBrowser() const;

  QPointer<AccountDetailViewModel> model_;
  std::shared_ptr<BrowserSessionControlling> browserManager_;
  std::optional<PendingAccountBrowsers> pending_;
  std::function<void(Uuid)> openWindow_;
};

}  // namespace tolvanic
