#pragma once

#include <string>
#include <utility>
#include <variant>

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

}  // namespace tolvanic
