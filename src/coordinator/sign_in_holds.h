#pragma once
// The accounts whose server refused their sign-in. Such an account signs in again only when the user asks (Refresh)
// or its password is saved anew: trying a refused password again and again is what locks accounts at the large
// providers. Every path that would sign the account in (sync, catalogue, watch, delivery, node switch, body fetch,
// message change) goes through signIn, so that each asks here first, each refusal holds the account with the status
// a sync answers meanwhile, and a sign-in that succeeds on any of them ends the hold. Touched only on the
// coordinator's strand.

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include <asio/awaitable.hpp>

#include "async/async_event.h"
#include "async/cancellation.h"
#include "async/clock.h"

#include "common/uuid.h"
#include "domain/mail_workspace_refresh.h"

namespace tolvanic {

// A sign-in that waited for another one while the account's node stopped answering: it is not tried through that
// node, as a connect through it would have failed.
class SignInBehindSilentNodeError : public std::runtime_error {
 public:
  SignInBehindSilentNodeError() : std::runtime_error("the account's proxy node does not answer") {}
};

class SignInHolds {
 public:
  // The refusal as it was answered: the status a sync gives meanwhile, and the server's error for those that throw.
  struct Refusal {
    MailWorkspaceRefreshStatus status;
    std::exception_ptr error;
  };

  // What one sign-in came to.
  struct SignIn {
    std::optional<Refusal> held;  // not tried: the account's sign-in is held
    std::exception_ptr failure;   // tried and failed (a refusal is held from now on)
    bool refused = false;         // `failure` is the server refusing the sign-in
  };

  void hold(const Uuid& accountID, Refusal refusal) { refusals_.insert_or_assign(accountID, std::move(refusal)); }
  // Ends the account's hold; the observer hears of it when there was one.
  void release(const Uuid& accountID) {
    if (refusals_.erase(accountID) > 0 && releaseObserver_) releaseObserver_(accountID);
  }
  std::optional<Refusal> refusal(const Uuid& accountID) const {
    const auto found = refusals_.find(accountID);
    if (found == refusals_.end()) return std::nullopt;
    return found->second;
  }
  // Told, on the strand, of each account whose hold ended: what waited for it may go.
  void setReleaseObserver(std::function<void(const Uuid&)> observer) { releaseObserver_ = std::move(observer); }

  // Whether the account's node does not answer now (false when it answers or cannot be asked).
  using NodeSilence = std::function<asio::awaitable<bool>(Uuid accountID)>;
  // A sign-in through a node that froze halfway waits for the server's answers until its command time-out (a minute
  // or two), and every path queued behind it would wait as long, telling nothing. So one that has waited `patience`
  // asks `silent` about the node, and again after each further `patience`: a silent node fails it at once with
  // SignInBehindSilentNodeError; one that answers is a slow server, waited for. `sleeper` outlives the holds.
  void setNodeSilence(NodeSilence silent, Sleeper& sleeper, std::chrono::nanoseconds patience = kPatience) {
    silence_ = std::move(silent);
    sleeper_ = &sleeper;
    patience_ = patience;
  }
  static constexpr std::chrono::seconds kPatience{5};

  // Signs the account in by awaiting `connecting`, unless its sign-in is held. One sign-in of an account at a time:
  // one that finds another under way waits for its answer, so that a refusal stops it before it tries the same
  // password again (a cancelled wait stops waiting; a node found silent meanwhile fails it, see setNodeSilence). A
  // refusal holds the account; a success ends its hold.
  asio::awaitable<SignIn> signIn(Uuid accountID, asio::awaitable<void> connecting, CancellationToken cancellation);

 private:
  enum class Turn { free, held, nodeSilent };
  // Waits while another path signs the account in: what the account's sign-in may do after it.
  asio::awaitable<Turn> awaitTurn(Uuid accountID, CancellationToken cancellation);

  std::map<Uuid, Refusal> refusals_;
  std::map<Uuid, std::shared_ptr<AsyncEvent>> signingIn_;
  std::function<void(const Uuid&)> releaseObserver_;
  NodeSilence silence_;
  Sleeper* sleeper_ = nullptr;
  std::chrono::nanoseconds patience_ = kPatience;
};

}  // namespace tolvanic
