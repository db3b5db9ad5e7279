#pragma once

#include <stdexcept>

namespace tolvanic {

// The account store cannot keep removed accounts, so nothing can be removed for later restoring.
class MailboxAccountRecoveryError : public std::runtime_error {
 public:
  enum class Kind { unavailable };

  static MailboxAccountRecoveryError unavailable() { return MailboxAccountRecoveryError(Kind::unavailable); }
  Kind kind() const { return kind_; }
  friend bool operator==(const MailboxAccountRecoveryError& a, const MailboxAccountRecoveryError& b) {
    return a.kind_ == b.kind_;
  }

 private:
  explicit MailboxAccountRecoveryError(Kind kind)
      : std::runtime_error("MailboxAccountRecoveryError.unavailable"), kind_(kind) {}
  Kind kind_;
};

}  // namespace tolvanic
