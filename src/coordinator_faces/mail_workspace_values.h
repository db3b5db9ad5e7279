#pragma once

#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/deferred_localized_text.h"
#include "domain/mailbox_descriptor.h"
#include "domain/mailbox_operation_failure.h"

namespace tolvanic {

// How recent an account's stored catalogue is.
class MailboxCatalogFreshness {
 public:
  struct Fresh {
    Timestamp at;
    friend bool operator==(const Fresh&, const Fresh&) = default;
  };
  struct Stale {
    std::optional<Timestamp> at;
    friend bool operator==(const Stale&, const Stale&) = default;
  };
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  using Value = std::variant<Fresh, Stale, Empty>;

  static MailboxCatalogFreshness fresh(Timestamp at) { return {Fresh{at}}; }
  static MailboxCatalogFreshness stale(std::optional<Timestamp> at) { return {Stale{at}}; }
  static MailboxCatalogFreshness empty() { return {Empty{}}; }
  const Value& value() const { return value_; }
  friend bool operator==(const MailboxCatalogFreshness&, const MailboxCatalogFreshness&) = default;

 private:
  MailboxCatalogFreshness(Value value) : value_(value) {}
  Value value_;
};

// One account's stored catalogue as the workspace sees it.
struct CachedMailboxCatalog {
  std::vector<MailboxDescriptor> mailboxes;
  MailboxCatalogFreshness freshness = MailboxCatalogFreshness::empty();
  friend bool operator==(const CachedMailboxCatalog&, const CachedMailboxCatalog&) = default;
};

// How a catalogue refresh ended; refreshed and degraded carry the discovery warnings.
class MailboxCatalogRefreshStatus {
 public:
  struct Refreshed {
    std::vector<std::string> warnings;
    friend bool operator==(const Refreshed&, const Refreshed&) = default;
  };
  struct Degraded {
    std::vector<std::string> warnings;
    friend bool operator==(const Degraded&, const Degraded&) = default;
  };
  struct Failed {
    MailboxOperationFailure failure;
    // Why, where the refresh can name what the user mends (the account's node is not the active one).
    std::optional<DeferredLocalizedText> reason;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using Value = std::variant<Refreshed, Degraded, Failed>;

  static MailboxCatalogRefreshStatus refreshed(std::vector<std::string> warnings = {}) {
    return {Refreshed{std::move(warnings)}};
  }
  static MailboxCatalogRefreshStatus degraded(std::vector<std::string> warnings) {
    return {Degraded{std::move(warnings)}};
  }
  static MailboxCatalogRefreshStatus failed(MailboxOperationFailure failure,
                                            std::optional<DeferredLocalizedText> reason = std::nullopt) {
    return {Failed{failure, std::move(reason)}};
  }
  const Value& value() const { return value_; }
  friend bool operator==(const MailboxCatalogRefreshStatus&, const MailboxCatalogRefreshStatus&) = default;

 private:
  MailboxCatalogRefreshStatus(Value value) : value_(std::move(value)) {}
  Value value_;
};

struct MailboxCatalogRefreshOutcome {
  std::vector<MailboxDescriptor> mailboxes;
  MailboxCatalogRefreshStatus status = MailboxCatalogRefreshStatus::refreshed();
  bool isCompleteBaseList = false;
  friend bool operator==(const MailboxCatalogRefreshOutcome&, const MailboxCatalogRefreshOutcome&) = default;
};

// An account served from its cache; `reason` is plain text or a deferred text's plain-string form.
struct MailCacheFallbackRecord {
  Uuid accountID;
  std::string reason;
  friend bool operator==(const MailCacheFallbackRecord&, const MailCacheFallbackRecord&) = default;
};

struct MailRefreshFailureRecord {
  Uuid accountID;
  std::exception_ptr error;
  std::string errorDescription;
  friend bool operator==(const MailRefreshFailureRecord&, const MailRefreshFailureRecord&) = default;
};

// One refresh of all accounts: each account stands in the list of its outcome.
struct MailRefreshAggregateResult {
  std::vector<Uuid> succeededAccountIDs;
  std::vector<MailCacheFallbackRecord> cacheFallbackRecords;
  std::vector<MailRefreshFailureRecord> failureRecords;
  std::vector<Uuid> cancelledAccountIDs;
  friend bool operator==(const MailRefreshAggregateResult&, const MailRefreshAggregateResult&) = default;
};

}  // namespace tolvanic
