#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "common/timestamp.h"
#include "common/url_error.h"
#include "domain/enum_text.h"

namespace tolvanic {

// How a mailbox operation failed, as the interface tells it.
enum class MailboxOperationFailure {
  offline,
  authenticationRequired,
  proxyUnavailable,
  mailboxUnavailable,
  unsupported,
  persistenceFailure,
  cancelled,
  accountDeleting,
  unknown,
};

template <>
struct EnumTexts<MailboxOperationFailure> {
  static constexpr std::string_view name = "MailboxOperationFailure";
  static constexpr std::array<std::string_view, 9> texts{
      "offline",     "authenticationRequired", "proxyUnavailable", "mailboxUnavailable",
      "unsupported", "persistenceFailure",     "cancelled",        "accountDeleting",
      "unknown"};
};

TOLVANIC_ENUM_JSON(MailboxOperationFailure)

// The failure class of an error the value types know, nothing for any other. An error that names its class
// (ClassifiedError, domain/classified_error.h) gives that class; errors of URL loading give offline, cancelled,
// authenticationRequired or unknown by their code. Those are an error of the mail, HTTP or SOCKS5 clients that names
// its code (UrlErrorCodeCarrying) and a std::system_error (unknown when urlErrorCode() does not map its code).
// classifyMailboxOperationFailure() (coordinator_faces/mailbox_operation_failure_classification.h) adds the kit's
// cancellation and time-out errors, which the value types do not know. Never throws.
std::optional<MailboxOperationFailure> classifyKnownFailure(const std::exception& error) noexcept;

// The failure class an error of URL loading with this code stands for.
MailboxOperationFailure classifyUrlErrorCode(UrlErrorCode code) noexcept;

// Counts of a refresh made of several parts; negative counts are stored as 0.
class PartialRefreshState {
 public:
  enum class Classification { allSuccess, partial, failed };

  PartialRefreshState(std::int64_t succeededCount, std::int64_t failedCount);

  std::int64_t succeededCount() const { return succeededCount_; }
  std::int64_t failedCount() const { return failedCount_; }
  std::int64_t totalCount() const { return succeededCount_ + failedCount_; }
  Classification classification() const;

  friend bool operator==(const PartialRefreshState&, const PartialRefreshState&) = default;

 private:
  std::int64_t succeededCount_;
  std::int64_t failedCount_;
};

// Raw texts only; the classification has no JSON form.
template <>
struct EnumTexts<PartialRefreshState::Classification> {
  static constexpr std::string_view name = "Classification";
  static constexpr std::array<std::string_view, 3> texts{"allSuccess", "partial", "failed"};
};

// Progress and result of a mailbox refresh: idle, refreshing, completed with counts
// at a time, or failed as a whole with a failure class.
class MailboxRefreshStatus {
 public:
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Refreshing {
    friend bool operator==(const Refreshing&, const Refreshing&) = default;
  };
  struct Completed {
    PartialRefreshState state;
    Timestamp at;
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  struct Failed {
    MailboxOperationFailure failure;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using Value = std::variant<Idle, Refreshing, Completed, Failed>;

  static MailboxRefreshStatus idle() { return MailboxRefreshStatus(Idle{}); }
  static MailboxRefreshStatus refreshing() { return MailboxRefreshStatus(Refreshing{}); }
  static MailboxRefreshStatus completed(PartialRefreshState state, Timestamp at) {
    return MailboxRefreshStatus(Completed{state, at});
  }
  static MailboxRefreshStatus failed(MailboxOperationFailure failure) { return MailboxRefreshStatus(Failed{failure}); }

  const Value& value() const { return value_; }

  friend bool operator==(const MailboxRefreshStatus&, const MailboxRefreshStatus&) = default;

 private:
  explicit MailboxRefreshStatus(Value value) : value_(std::move(value)) {}
  Value value_;
};

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::PartialRefreshState> {
  std::size_t operator()(const tolvanic::PartialRefreshState& state) const noexcept;
};

template <>
struct std::hash<tolvanic::MailboxRefreshStatus> {
  std::size_t operator()(const tolvanic::MailboxRefreshStatus& status) const noexcept;
};
