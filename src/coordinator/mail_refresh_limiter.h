#pragma once
// Refreshes many accounts with bounded concurrency.
//
// Contract:
// - refresh() runs `operation` once per distinct account id (first occurrence wins), never more than
//   maxConcurrentRefreshes at a time, starting them in request order and starting the next one as each ends. It
//   waits for every refresh it started and never fails: each account ends in exactly one list of the result.
// - Cancelling `caller` (the calling task's token) cancels every running refresh through the token it was given and
//   every refresh started later: those never call `operation` and are listed as cancelled. A running refresh that
//   ends with CancellationError after the caller was cancelled is listed as cancelled; one that still returns, or
//   fails with another error, is listed by what it did. The run still ends only when every child has ended.
// - CancellationError while the caller is not cancelled (the operation cancelled something of its own) is a
//   failure, not a cancellation.
// - `operation` is called concurrently from several tasks and must be safe for that. Children run on new strands of
//   the calling coroutine's executor (a caller on a strand serialises them; they still interleave at every await).

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "async/cancellation.h"
#include "common/uuid.h"
#include "coordinator/mail_refresh_outcome.h"
#include "coordinator_faces/mail_workspace_values.h"

namespace tolvanic {

class MailRefreshLimiterError : public std::invalid_argument {
 public:
  enum class Kind { invalidConcurrencyLimit };

  static MailRefreshLimiterError invalidConcurrencyLimit(std::int64_t value);

  Kind kind;
  std::int64_t value;

  friend bool operator==(const MailRefreshLimiterError& a, const MailRefreshLimiterError& b) {
    return a.kind == b.kind && a.value == b.value;
  }

 private:
  MailRefreshLimiterError(Kind kind, std::int64_t value);
};

class MailRefreshLimiter {
 public:
  /// Refreshes one account; sees cancellation through `token`.
  using Operation = std::function<asio::awaitable<MailRefreshOutcome>(Uuid accountID, CancellationToken token)>;

  /// Throws MailRefreshLimiterError::invalidConcurrencyLimit for a limit below 1.
  explicit MailRefreshLimiter(std::int64_t maxConcurrentRefreshes);

  std::int64_t maxConcurrentRefreshes() const { return maxConcurrentRefreshes_; }

  /// Holds nothing of the limiter once called: the limiter may go before the run ends.
  asio::awaitable<MailRefreshAggregateResult> refresh(std::vector<Uuid> accountIDs, Operation operation,
                                                      CancellationToken caller) const;

 private:
  std::int64_t maxConcurrentRefreshes_;
};

}  // namespace tolvanic
