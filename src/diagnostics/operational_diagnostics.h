#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/mailbox_count_source.h"

namespace tolvanic {

// The state of one mailbox as the diagnostics pane shows it. The texts are sanitised
// on construction.
struct MailboxDiagnostics {
  std::string mailboxKey;
  std::string rawMailboxPath;
  std::optional<std::uint32_t> uidValidity;   // absent without sync state
  std::optional<Timestamp> lastReconciledAt;  // absent when never reconciled
  MailboxCountSource countSource = MailboxCountSource::unknown;
  std::optional<std::int64_t> messageCount;
  std::optional<std::int64_t> unreadCount;

  MailboxDiagnostics(std::string_view mailboxKey, std::string_view rawMailboxPath,
                     std::optional<std::uint32_t> uidValidity, std::optional<Timestamp> lastReconciledAt,
                     MailboxCountSource countSource, std::optional<std::int64_t> messageCount,
                     std::optional<std::int64_t> unreadCount);

  friend bool operator==(const MailboxDiagnostics&, const MailboxDiagnostics&) = default;
};

// The state of one account. The address is kept only masked; the state description and
// the warnings are sanitised on construction.
struct AccountDiagnostics {
  Uuid accountID;
  std::string maskedEmailAddress;
  std::optional<std::uint64_t> lifecycleGeneration;  // absent when the registry cannot tell
  std::optional<std::string> lifecycleStateDescription;
  std::optional<std::int64_t> commandGateQueueDepth;  // absent without a connected session
  std::vector<std::string> discoveryWarnings;
  std::vector<MailboxDiagnostics> mailboxes;

  AccountDiagnostics(Uuid accountID, std::string_view emailAddress, std::optional<std::uint64_t> lifecycleGeneration,
                     std::optional<std::string> lifecycleStateDescription,
                     std::optional<std::int64_t> commandGateQueueDepth, std::vector<std::string> discoveryWarnings,
                     std::vector<MailboxDiagnostics> mailboxes);

  friend bool operator==(const AccountDiagnostics&, const AccountDiagnostics&) = default;
};

struct OperationalDiagnosticsSnapshot {
  Timestamp generatedAt;
  std::vector<AccountDiagnostics> accounts;

  friend bool operator==(const OperationalDiagnosticsSnapshot&, const OperationalDiagnosticsSnapshot&) = default;
};

// Builds a snapshot on demand. Never fails: what the provider cannot tell stays absent.
class OperationalDiagnosticsProviding {
 public:
  virtual ~OperationalDiagnosticsProviding() = default;
  virtual asio::awaitable<OperationalDiagnosticsSnapshot> operationalDiagnosticsSnapshot() = 0;
};

}  // namespace tolvanic
