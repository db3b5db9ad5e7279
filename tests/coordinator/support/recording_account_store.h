#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "coordinator/support/call_log.h"
#include "store/account_repository.h"

namespace tolvanic {

// The account and proxy-profile store for tests, in memory: accounts ordered like the real store (trimmed,
// lower-cased address, then id), duplicate addresses refused, deletions leave a tombstone with their final
// generation. Every call is written to the shared log as "accounts.<method>(<id or address>)" and fails when the log
// says so, before anything changes. This one keeps no removed accounts: the coordinator finds it cannot restore.
class RecordingAccountStore : public AccountPersisting {
 public:
  explicit RecordingAccountStore(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  asio::awaitable<void> saveProxyProfile(ProxyProfile profile) override;
  asio::awaitable<void> saveAccount(MailAccount account) override;
  asio::awaitable<void> deleteProxyProfile(Uuid profileID) override;
  asio::awaitable<void> upsertAccount(MailAccount account) override;
  asio::awaitable<std::vector<MailAccount>> loadAccounts() override;
  asio::awaitable<std::vector<ProxyProfile>> loadProxyProfiles() override;
  asio::awaitable<std::optional<MailAccount>> findAccountByEmailAddress(std::string address) override;
  asio::awaitable<std::optional<MailAccount>> loadAccount(Uuid id) override;
  asio::awaitable<std::optional<ProxyProfile>> loadProxyProfile(Uuid id) override;
  asio::awaitable<void> deleteAccount(Uuid id, std::optional<std::uint64_t> finalGeneration) override;
  /// Logged as "accounts.setProxyProfileActiveNode(<profile id>,<node or ->)".
  asio::awaitable<bool> setProxyProfileActiveNode(Uuid profileID, std::optional<std::string> nodeName) override;
  /// Drops the row and leaves no tombstone.
  asio::awaitable<void> discardUncommittedAccount(Uuid id) override;

  /// Test set-up, not logged: rows as given, as an older version may have left them (no duplicate check).
  void seedAccount(MailAccount account);
  void seedProfile(ProxyProfile profile);
  /// What is stored now, in the store's order.
  std::vector<MailAccount> storedAccounts() const;
  std::optional<ProxyProfile> storedProfile(const Uuid& id) const;
  /// Deleted ids with the final generation they were deleted with.
  std::map<Uuid, std::optional<std::uint64_t>> tombstones() const;

 protected:
  // Drops the account's row and leaves its tombstone; returns the row (absent when there was none).
  std::optional<MailAccount> deleteLocked(const Uuid& id, std::optional<std::uint64_t> finalGeneration);
  void upsertLocked(MailAccount account);

  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::map<Uuid, MailAccount> accounts_;
  std::map<Uuid, ProxyProfile> profiles_;
  std::map<Uuid, std::optional<std::uint64_t>> tombstones_;
};

// The same store keeping restorable copies of removed accounts, like the live one.
class RecordingRemovableAccountStore final : public RecordingAccountStore, public RemovedAccountPersisting {
 public:
  using RecordingAccountStore::RecordingAccountStore;

  asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts() override;
  asio::awaitable<void> removeAccount(Uuid id, std::optional<std::uint64_t> finalGeneration) override;
  asio::awaitable<MailAccount> restoreRemovedAccount(Uuid removedID) override;

  /// Ids a restore hands out, in order, before random ones (so tests can name them).
  void queueRestoredIDs(std::vector<Uuid> ids);

 private:
  std::vector<MailAccount> removed_;  // most recently removed first
  std::vector<Uuid> restoredIDs_;
};

}  // namespace tolvanic
