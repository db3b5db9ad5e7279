#include "coordinator/sign_in_holds.h"

#include <utility>

#include "async/attempt.h"
#include "coordinator/connect_failure.h"

namespace tolvanic {

asio::awaitable<bool> SignInHolds::awaitTurn(Uuid accountID, CancellationToken cancellation) {
  for (auto found = signingIn_.find(accountID); found != signingIn_.end(); found = signingIn_.find(accountID)) {
    auto inFlight = found->second;
    auto answered = inFlight->wait(cancellation);
    if ((co_await attempt(std::move(answered))).error) break;
  }
  co_return refusals_.contains(accountID);
}

asio::awaitable<SignInHolds::SignIn> SignInHolds::signIn(Uuid accountID, asio::awaitable<void> connecting,
                                                         CancellationToken cancellation) {
  SignIn outcome;
  if (co_await awaitTurn(accountID, cancellation)) {
    outcome.held = refusal(accountID);
    co_return outcome;
  }
  auto answer = std::make_shared<AsyncEvent>();
  signingIn_[accountID] = answer;
  outcome.failure = (co_await attempt(std::move(connecting))).error;
  outcome.refused = outcome.failure && isRefusedSignIn(outcome.failure);
  if (outcome.refused) {
    hold(accountID, {signInRefusedStatus(outcome.failure), outcome.failure});
  } else if (!outcome.failure) {
    release(accountID);
  }
  if (const auto found = signingIn_.find(accountID); found != signingIn_.end() && found->second == answer)
    signingIn_.erase(found);
  answer->set();
  co_return outcome;
}

}  // namespace tolvanic
