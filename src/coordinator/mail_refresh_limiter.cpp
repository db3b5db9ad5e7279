/*
 * Runs one refresh per distinct account with a bounded number in flight and sorts the endings into
 * the aggregate result. The run starts children up to the limit; each child turns its ending into
 * a Completion and pushes it on a shared queue. The run pops one completion at a time, starts the
 * next account in the freed slot, and goes on until no child is running. Only then are the
 * completions put back into request order.
 */
#include "coordinator/mail_refresh_limiter.h"

#include <asio/this_coro.hpp>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "async/attempt.h"
#include "async/async_queue.h"
#include "async/task.h"
#include "common/error_description.h"

namespace tolvanic {

namespace {

// The one result a child hands back for its account.
struct Completed {
  MailRefreshOutcome outcome;
};
struct Failed {
  MailRefreshFailureRecord record;
};
struct CancelledByParent {};
struct Completion {
  Uuid accountID;
  std::variant<Completed, Failed, CancelledByParent> result;
};

using Completions = AsyncQueue<Completion>;
using SharedOperation = std::shared_ptr<const MailRefreshLimiter::Operation>;

// The caller's own token is the parent-cancellation flag: it is set before any child can see a cancellation that
// came from the caller, so such a child is never mistaken for one that failed.
asio::awaitable<Completion> refreshOne(Uuid accountID, SharedOperation operation, CancellationToken caller,
                                       CancellationToken token) {
  // A captureless lambda with its inputs as parameters: they are kept in the coroutine's frame, so
  // the lambda object need not outlive the call.
  auto run = [](Uuid accountID, SharedOperation operation,
                CancellationToken token) -> asio::awaitable<MailRefreshOutcome> {
    token.throwIfCancelled();  // a child started after the caller was cancelled never runs the operation
    co_return co_await (*operation)(accountID, token);
  };
  auto refresh = run(accountID, std::move(operation), token);
  auto refreshed = co_await attempt(std::move(refresh));
  // A returned value wins over cancellation: a refresh that finished after the caller was
  // cancelled still counts by its outcome.
  if (refreshed.value) co_return Completion{accountID, Completed{std::move(*refreshed.value)}};
  const auto& error = refreshed.error;
  // Both conditions are needed. A cancellation error alone may come from the operation itself, and
  // a cancelled caller alone does not explain some other error.
  if (isCancellationError(error) && caller.isCancelled()) co_return Completion{accountID, CancelledByParent{}};
  co_return Completion{accountID, Failed{MailRefreshFailureRecord{accountID, error, errorDescription(error)}}};
}

asio::awaitable<void> runChild(Uuid accountID, SharedOperation operation, CancellationToken caller,
                               std::shared_ptr<Completions> completions, CancellationToken token) {
  auto completion = co_await refreshOne(accountID, std::move(operation), std::move(caller), std::move(token));
  // This push is how the run learns that the child has ended. Without it, the run would go on
  // waiting, since its pop is never cancelled.
  completions->push(std::move(completion));
}

// Keeps the first occurrence of each id: A, B, A, C becomes A, B, C.
std::vector<Uuid> distinctInOrder(const std::vector<Uuid>& accountIDs) {
  std::vector<Uuid> work;
  std::unordered_set<Uuid> seen;
  for (const auto& id : accountIDs)
    if (seen.insert(id).second) work.push_back(id);
  return work;
}

// Completions arrive in the order the refreshes ended, so they are indexed by account and then
// read out in the order of `work`. If C ends before A and both succeeded, the list still reads A,
// C.
MailRefreshAggregateResult sortCompletions(const std::vector<Uuid>& work, std::vector<Completion> completions) {
  std::unordered_map<Uuid, Completion> byAccount;
  for (auto& completion : completions) byAccount.try_emplace(completion.accountID, std::move(completion));
  MailRefreshAggregateResult result;
  for (const auto& id : work) {
    auto found = byAccount.find(id);
    // An account without a completion is listed as cancelled, so no account drops out of the
    // result.
    if (found == byAccount.end()) {
      result.cancelledAccountIDs.push_back(id);
      continue;
    }
    auto& completion = found->second;
    if (auto* completed = std::get_if<Completed>(&completion.result)) {
      if (const auto* reason = completed->outcome.cacheFallbackReason())
        result.cacheFallbackRecords.push_back(MailCacheFallbackRecord{id, *reason});
      else
        result.succeededAccountIDs.push_back(id);
    } else if (auto* failed = std::get_if<Failed>(&completion.result)) {
      result.failureRecords.push_back(std::move(failed->record));
    } else {
      result.cancelledAccountIDs.push_back(id);
    }
  }
  return result;
}

asio::awaitable<MailRefreshAggregateResult> runRefresh(std::int64_t limit, std::vector<Uuid> accountIDs,
                                                       SharedOperation operation, CancellationToken caller) {
  const auto work = distinctInOrder(accountIDs);
  if (work.empty()) co_return MailRefreshAggregateResult{};

  auto executor = co_await asio::this_coro::executor;
  auto completions = std::make_shared<Completions>();
  std::vector<Task<void>> children;
  children.reserve(work.size());
  std::size_t next = 0;
  std::int64_t running = 0;
  // Needs next < work.size(), which both callers check first. The child closure copies what it
  // uses, while startNext itself refers to this coroutine's locals.
  auto startNext = [&] {
    auto child = [accountID = work[next], operation, caller, completions](CancellationToken token) {
      return runChild(accountID, operation, caller, completions, std::move(token));
    };
    // Children take the caller's token as parent, so they see its cancellation, also when started after it.
    children.push_back(spawn(executor, caller, std::move(child)));
    ++next;
    ++running;
  };
  while (running < limit && next < work.size()) startNext();

  std::vector<Completion> finished;
  finished.reserve(work.size());
  const CancellationToken never;  // the run waits for every child, whatever happens to the caller
  while (running > 0) {
    auto completion = co_await completions->pop(never);
    // The slot is freed before the next start, which keeps `running` within the limit. With limit
    // 2 and accounts A, B, C: A and B start, the first to end lowers the count to 1, C raises it
    // to 2, and two more completions bring it to 0.
    --running;
    if (completion) finished.push_back(std::move(*completion));
    // Starts go on after the caller is cancelled; those children stop at their first check and
    // come back as cancelled.
    if (next < work.size()) startNext();
  }
  co_return sortCompletions(work, std::move(finished));
}

}  // namespace

// The message carries the rejected value, for example "invalidConcurrencyLimit(0)".
MailRefreshLimiterError::MailRefreshLimiterError(Kind kind, std::int64_t value)
    : std::invalid_argument("invalidConcurrencyLimit(" + std::to_string(value) + ")"), kind(kind), value(value) {}

MailRefreshLimiterError MailRefreshLimiterError::invalidConcurrencyLimit(std::int64_t value) {
  return MailRefreshLimiterError(Kind::invalidConcurrencyLimit, value);
}

MailRefreshLimiter::MailRefreshLimiter(std::int64_t maxConcurrentRefreshes)
    : maxConcurrentRefreshes_(maxConcurrentRefreshes) {
  // A limit of 0 would start no child, and the run would end at once with every account listed as
  // cancelled.
  if (maxConcurrentRefreshes < 1) throw MailRefreshLimiterError::invalidConcurrencyLimit(maxConcurrentRefreshes);
}

asio::awaitable<MailRefreshAggregateResult> MailRefreshLimiter::refresh(std::vector<Uuid> accountIDs,
                                                                        Operation operation,
                                                                        CancellationToken caller) const {
  // One operation object is shared by all children of the run. The limit is passed by value, so
  // the returned awaitable does not refer to this limiter.
  auto shared = std::make_shared<const Operation>(std::move(operation));
  return runRefresh(maxConcurrentRefreshes_, std::move(accountIDs), std::move(shared), std::move(caller));
}

}  // namespace tolvanic
