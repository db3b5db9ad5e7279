/*
 * Ties an unsaved account's browser data and pending entry to the outcome of each browser
 * operation. Opening a page or deriving a sign-in route first registers the account and resolves
 * its egress; an error or cancellation from then on is held, the clean-up awaited, and the error
 * thrown on. The model can vanish at a suspension, so it is tested again before it is used after
 * one.
 */
#include "ui/accounteditor/account_browser_handoff.h"

#include <QUrl>
#include <utility>

#include "async/attempt.h"
#include "ui/support/l10n.h"

namespace tolvanic {

AccountBrowserHandoff::AccountBrowserHandoff(AccountDetailViewModel* model,
                                             std::shared_ptr<BrowserSessionControlling> browserManager,
                                             std::optional<PendingAccountBrowsers> pending,
                                             std::function<void(Uuid)> openWindow)
    : model_(model),
      browserManager_(std::move(browserManager)),
      pending_(std::move(pending)),
      openWindow_(std::move(openWindow)) {}

bool AccountBrowserHandoff::isUnsaved() const {
  if (!model_) return false;
  // An empty saved id and the id of another account both differ from the form's id, so both count
  // as unsaved.
  return !model_->isExistingAccount() && model_->savedAccountID() != std::optional(model_->accountID());
}

void AccountBrowserHandoff::requireBrowser() const {
  if (!browserManager_ || !pending_)
    throw AccountBrowserError(1, L10n::localized("Tolvanic's embedded browser is unavailable."));
  if (!model_) throw CancellationError();
}

asio::awaitable<void> AccountBrowserHandoff::cleanUpAfterFailure(Uuid accountID) {
  // Asked at the moment of failure, so an account saved while the operation ran keeps its browser.
  if (!isUnsaved()) co_return;
  auto deleting = browserManager_->deleteBrowserData(accountID);
  // attempt hands the error back as a value: a failed delete does not keep the discard below from
  // running, nor replace the error the caller is about to rethrow.
  co_await attempt(std::move(deleting));
  auto discarding = pending_->discard(accountID);
  co_await attempt(std::move(discarding));
}

asio::awaitable<BrowserEgress> AccountBrowserHandoff::prepareAccountBrowser(CancellationToken cancellation) {
  requireBrowser();
  // A copy, so the account registered, resolved and cleaned up is the same one even if the form
  // changes during a suspension.
  const MailAccount account = model_->pendingBrowserAccount();
  if (isUnsaved()) {
    auto adding = pending_->add(account);
    co_await std::move(adding);
  }
  auto resolving = browserManager_->resolveEgress(account.id);
  // The error is kept as a value because co_await is not allowed in a catch handler, and the
  // clean-up must be awaited before the rethrow.
  auto resolved = co_await attempt(std::move(resolving));
  std::exception_ptr failure = resolved.error;
  if (!failure && cancellation.isCancelled()) failure = std::make_exception_ptr(CancellationError());
  if (failure) {
    co_await cleanUpAfterFailure(account.id);
    std::rethrow_exception(failure);
  }
  co_return *resolved.value;
}

asio::awaitable<void> AccountBrowserHandoff::openAccountBrowserPage(std::string url, CancellationToken cancellation) {
  requireBrowser();
  auto preparing = prepareAccountBrowser(cancellation);
  // A failed resolve has been cleaned up by the time it arrives here, so it passes straight
  // through.
  co_await std::move(preparing);
  if (!model_) throw CancellationError();
  const MailAccount account = model_->pendingBrowserAccount();
  std::exception_ptr failure;
  auto reloading = browserManager_->reloadEgress(account.id);
  auto reloaded = co_await attempt(std::move(reloading));
  failure = reloaded.error;
  // Cancelled while the route was made ready: no window opens.
  if (!failure && cancellation.isCancelled()) failure = std::make_exception_ptr(CancellationError());
  if (!failure) {
    if (openWindow_) openWindow_(account.id);
    auto opening = browserManager_->openSession(url, account.id);
    auto opened = co_await attempt(std::move(opening));
    failure = opened.error;
  }
  // Opening the session suspends too; a cancellation that came meanwhile still leads to the
  // clean-up.
  if (!failure && cancellation.isCancelled()) failure = std::make_exception_ptr(CancellationError());
  if (failure) {
    co_await cleanUpAfterFailure(account.id);
    std::rethrow_exception(failure);
  }
}

asio::awaitable<MicrosoftOAuthNetworkRoute> AccountBrowserHandoff::microsoftSignInRoute(
    CancellationToken cancellation) {
  auto preparing = prepareAccountBrowser(std::move(cancellation));
  const auto egress = co_await std::move(preparing);
  co_return microsoftOAuthRoute(egress);
}

MicrosoftOAuthNetworkRoute AccountBrowserHandoff::microsoftOAuthRoute(const BrowserEgress& egress) {
  const auto* socks = std::get_if<BrowserEgress::Socks>(&egress.value);
  if (!socks) return MicrosoftOAuthNetworkRoute::system();
  const auto unusable = [] {
    return AccountBrowserError(
        2, L10n::localized("The selected account proxy is not a usable SOCKS5 route for Microsoft sign-in."));
  };
  // The route made below is given a host and a port alone, so a proxy that needs credentials is
  // refused.
  if (socks->username || socks->password) throw unusable();
  const QUrl url(QString::fromStdString(socks->server), QUrl::StrictMode);
  // A server written as a bare host:port has no socks5 scheme and is refused.
  if (!url.isValid() || url.scheme().toLower() != "socks5" || url.host().isEmpty()) throw unusable();
  // QUrl gives -1 when no port is written, which the range test refuses along with 0.
  const int port = url.port();
  if (port < 1 || port > 65535) throw unusable();
  MicrosoftOAuthNetworkRoute route;
  route.value = MicrosoftOAuthNetworkRoute::Socks5{url.host().toStdString(), static_cast<NetworkPort>(port)};
  return route;
}

asio::awaitable<void> AccountBrowserHandoff::discardUnsavedBrowser() {
  if (!model_ || !isUnsaved()) co_return;
  auto discarding = discardBrowserOf(model_->accountID(), browserManager_, pending_);
  co_await std::move(discarding);
}

// The parameters are taken by value and live in the coroutine's frame, so the hand-off may be
// destroyed while this runs.
asio::awaitable<void> AccountBrowserHandoff::discardBrowserOf(Uuid id,
                                                              std::shared_ptr<BrowserSessionControlling> browserManager,
                                                              std::optional<PendingAccountBrowsers> pending) {
  if (browserManager) {
    auto deleting = browserManager->deleteBrowserData(id);
    co_await attempt(std::move(deleting));
  }
  if (pending) {
    auto discarding = pending->discard(id);
    co_await attempt(std::move(discarding));
  }
}

asio::awaitable<void> AccountBrowserHandoff::accountSaved(Uuid savedID) {
  if (!model_ || !pending_) co_return;
  const Uuid formID = model_->accountID();
  if (savedID == formID) {
    auto removing = pending_->remove(formID);
    co_await attempt(std::move(removing));
    co_return;
  }
  // A new form whose save ended under another id goes on: what has to go belongs to formID, not to
  // savedID.
  if (model_->isExistingAccount()) co_return;
  if (browserManager_) {
    auto deleting = browserManager_->deleteBrowserData(formID);
    co_await attempt(std::move(deleting));
  }
  auto discarding = pending_->discard(formID);
  co_await attempt(std::move(discarding));
}

asio::awaitable<std::string> AccountBrowserHandoff::readSelectedAppPassword(CancellationToken cancellation) {
  requireBrowser();
  auto reading = browserManager_->readSelectedGoogleAppPassword(model_->accountID(), std::move(cancellation));
  co_return co_await std::move(reading);
}

}  // namespace tolvanic
