#pragma once
// The accounts whose server refused their sign-in. Such an account signs in again only when the user asks (Refresh)
// or its password is saved anew: trying a refused password again and again is what locks accounts at the large
// providers. Every part that would sign the account in asks here first. Touched only on the coordinator's strand.

#include <exception>
#include <map>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "async/async_event.h"
#include "async/attempt.h"
#include "async/cancellation.h"

#include "common/uuid.h"
#include "domain/mail_workspace_refresh.h"

namespace tolvanic {

class SignInHolds {
 public:
  // The refusal as it was answered: the status a sync gives meanwhile, and the server's error for those that throw.
  struct Refusal {
    MailWorkspaceRefreshStatus status;
    std::exception_ptr error;
  };

  void hold(const Uuid& accountID, Refusal refusal) { refusals_.insert_or_assign(accountID, std::move(refusal)); }
  void release(const Uuid& accountID) { refusals_.erase(accountID); }
  std::optional<Refusal> refusal(const Uuid& accountID) const {
    const auto found = refusals_.find(accountID);
    if (found == refusals_.end()) return std::nullopt;
    return found->second;
  }

  // One sign-in of an account at a time: a sync that finds another signing in waits for its answer (set once it
  // ends), so that a refusal stops it before it tries the same password again.
  std::shared_ptr<AsyncEvent> signingIn(const Uuid& accountID) const {
    const auto found = signingIn_.find(accountID);
    return found == signingIn_.end() ? nullptr : found->second;
  }
  // Waits while another sync signs the account in (a cancelled wait stops waiting); true when the account's sign-in
  // is held after it, so the caller must not sign in.
  asio::awaitable<bool> awaitTurn(Uuid accountID, CancellationToken cancellation) {
    while (const auto inFlight = signingIn(accountID)) {
      auto answered = inFlight->wait(cancellation);
      if ((co_await attempt(std::move(answered))).error) break;
    }
    co_return refusals_.contains(accountID);
  }
  void beginSigningIn(const Uuid& accountID) { signingIn_[accountID] = std::make_shared<AsyncEvent>(); }
  void endSigningIn(const Uuid& accountID) {
    const auto found = signingIn_.find(accountID);
    if (found == signingIn_.end()) return;
    found->second->set();
    signingIn_.erase(found);
  }

 private:
  std::map<Uuid, Refusal> refusals_;
  std::map<Uuid, std::shared_ptr<AsyncEvent>> signingIn_;
};

}  // namespace tolvanic
