/*
 * Lets one sign-in per account run while others queue, and keeps a refused one from being
 * repeated. signIn passes through awaitTurn, which waits on the event the running sign-in left in
 * signingIn_, then awaits the connect and notes the result in refusals_. Waiters read that note
 * once woken, so it must be written before the event is set.
 */
#include "coordinator/sign_in_holds.h"

#include <utility>

#include "async/attempt.h"
#include "async/timeout.h"
#include "async/error_kind.h"
#include "coordinator/connect_failure.h"

namespace tolvanic {

asio::awaitable<SignInHolds::Turn> SignInHolds::awaitTurn(Uuid accountID, CancellationToken cancellation) {
  // Looked up anew after each wake: the first waiter to resume may have registered its own event,
  // and the others then wait for that one.
  for (auto found = signingIn_.find(accountID); found != signingIn_.end(); found = signingIn_.find(accountID)) {
    auto inFlight = found->second;
    if (!silence_) {
      auto answered = inFlight->wait(cancellation);
      if ((co_await attempt(std::move(answered))).error) break;
      continue;
    }
    auto wait = [inFlight](CancellationToken token) { return inFlight->wait(std::move(token)); };
    auto answered = withTimeout(std::move(wait), patience_, *sleeper_, cancellation);
    const auto waited = co_await attempt(std::move(answered));
    if (!waited.error) continue;
    if (!holdsError<TimeoutError>(waited.error)) break;
    auto ask = silence_(accountID);
    const bool silent = co_await std::move(ask);
    if (silent) co_return Turn::nodeSilent;
  }
  co_return refusals_.contains(accountID) ? Turn::held : Turn::free;
}

asio::awaitable<SignInHolds::SignIn> SignInHolds::signIn(Uuid accountID, asio::awaitable<void> connecting,
                                                         CancellationToken cancellation) {
  SignIn outcome;
  const auto turn = co_await awaitTurn(accountID, cancellation);
  if (turn == Turn::held) {
    outcome.held = refusal(accountID);
    co_return outcome;
  }
  if (turn == Turn::nodeSilent) {
    outcome.failure = std::make_exception_ptr(SignInBehindSilentNodeError());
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
  // A waiter whose wait was cancelled may have gone on and put its own event here; comparing the
  // pointers leaves that newer entry in place.
  if (const auto found = signingIn_.find(accountID); found != signingIn_.end() && found->second == answer)
    signingIn_.erase(found);
  answer->set();
  co_return outcome;
}

}  // namespace tolvanic
