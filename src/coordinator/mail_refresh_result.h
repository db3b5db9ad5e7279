#pragma once

#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "common/uuid.h"

namespace tolvanic {

// What refreshing one account gave when it did not fail: success, or its cached mail stands (the reason is the
// refresh's own text, passed through unread).
class MailRefreshOutcome {
 public:
  static MailRefreshOutcome success() { return MailRefreshOutcome(Success{}); }
  static MailRefreshOutcome cacheFallback(std::string reason) {
    return MailRefreshOutcome(CacheFallback{std::move(reason)});
  }

  bool isSuccess() const { return std::holds_alternative<Success>(value_); }
  /// The reason of a cache fallback; null for success.
  const std::string* cacheFallbackReason() const;

  /// Reasons compare as text (canonically equivalent texts are equal).
  friend bool operator==(const MailRefreshOutcome& a, const MailRefreshOutcome& b);

 private:
  struct Success {};
  struct CacheFallback {
    std::string reason;
  };
  explicit MailRefreshOutcome(std::variant<Success, CacheFallback> value) : value_(std::move(value)) {}
  std::variant<Success, CacheFallback> value_;
};

// An account whose refresh failed: the error as thrown, and its description captured when it was recorded.
// No equality: errors of any type are kept.
struct MailRefreshFailureRecord {
  MailRefreshFailureRecord(Uuid accountID, std::exception_ptr error);

  Uuid accountID;
  std::exception_ptr error;
  std::string errorDescription;
};

struct MailCacheFallbackRecord {
  Uuid accountID;
  std::string reason;

  friend bool operator==(const MailCacheFallbackRecord& a, const MailCacheFallbackRecord& b);
};

// Every distinct account of a refresh request in exactly one list; each list keeps the order of the request.
struct MailRefreshAggregateResult {
  std::vector<Uuid> succeededAccountIDs;
  std::vector<MailCacheFallbackRecord> cacheFallbackRecords;
  std::vector<MailRefreshFailureRecord> failureRecords;
  std::vector<Uuid> cancelledAccountIDs;
};

}  // namespace tolvanic
