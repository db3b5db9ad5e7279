#pragma once
// Names (README): `Prototype…` is the application's coordinator (a name of the documented model, not a prototype).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/uuid.h"
#include "coordinator_faces/account_draft_saving.h"
#include "coordinator_faces/compose_draft.h"
#include "coordinator_faces/inbox_loading.h"
#include "domain/mail_account.h"
#include "domain/node_ping_result.h"
#include "domain/outbox_job_record.h"
#include "domain/proxy_profile.h"

namespace tolvanic {

// The windows' general handle on the coordinator: accounts and profiles, deletion and restore, node rotation
// settings, the outbox and latency tests. Every operation runs on the coordinator; errors of the operation it runs
// reach the caller unchanged, but for a keyring's refusal of an account's secret (AccountDraftSaving).
class PrototypeCoordinating : public AccountDraftSaving, public InboxLoading {
 public:
  /// Ordered by name.
  virtual asio::awaitable<std::vector<ProxyProfile>> loadProxyProfiles() = 0;
  /// In the store's order.
  virtual asio::awaitable<std::vector<MailAccount>> loadAccounts() = 0;
  virtual asio::awaitable<void> saveProxyProfile(ProxyProfile profile) = 0;
  virtual asio::awaitable<void> deleteProxyProfile(Uuid profileID) = 0;
  virtual asio::awaitable<void> deleteAccount(Uuid accountID) = 0;
  /// Throws MailboxAccountRecoveryError::unavailable, doing nothing, when removed accounts cannot be kept.
  virtual asio::awaitable<void> removeAccount(Uuid accountID) = 0;
  /// Empty when removed accounts cannot be kept.
  virtual asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts() = 0;
  virtual asio::awaitable<void> restoreRemovedAccount(Uuid accountID) = 0;
  /// Never fails.
  virtual asio::awaitable<void> stopAllProxySessions() = 0;
  /// Never fails.
  virtual asio::awaitable<void> stopAllInboxWatches() = 0;
  virtual asio::awaitable<void> rotateAccountNode(Uuid accountID) = 0;
  /// Seconds; absent, zero or negative turns rotation off.
  virtual asio::awaitable<void> updateAccountProxyBinding(Uuid accountID, std::optional<double> rotationInterval) = 0;
  /// The new outbox job's id.
  virtual asio::awaitable<Uuid> sendMessage(Uuid accountID, ComposeDraft draft) = 0;
  /// Newest first.
  virtual asio::awaitable<std::vector<OutboxJobRecord>> loadOutboxJobs(int limit) = 0;
  virtual asio::awaitable<std::int64_t> pendingOutboxCount() = 0;
  virtual asio::awaitable<void> retryOutboxJob(Uuid jobID) = 0;
  virtual asio::awaitable<void> deleteOutboxJob(Uuid jobID) = 0;
  virtual asio::awaitable<NodePingResult> measureNodeLatency(ProxyProfile profile, std::string nodeName) = 0;
};

}  // namespace tolvanic
