#pragma once

#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/mail_account.h"
#include "domain/proxy_profile.h"
#include "store/database_writer.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvanic {

class AccountRepositoryError : public std::runtime_error {
 public:
  enum class Kind { duplicateAccount, corruptAccountMetadata, removedAccountNotFound };

  static AccountRepositoryError duplicateAccount(Uuid existingID);
  static AccountRepositoryError corruptAccountMetadata(std::string idText);
  static AccountRepositoryError removedAccountNotFound(Uuid id);

  Kind kind;
  Uuid id;           // duplicateAccount: the existing account; removedAccountNotFound: the id asked for
  std::string text;  // corruptAccountMetadata: the stored id text

  friend bool operator==(const AccountRepositoryError& a, const AccountRepositoryError& b) {
    return a.kind == b.kind && a.id == b.id && a.text == b.text;
  }

 private:
  AccountRepositoryError(Kind kind, Uuid id, std::string text);
};

// What the coordinator holds of the account store.
class AccountPersisting {
 public:
  virtual ~AccountPersisting() = default;
  virtual asio::awaitable<void> saveProxyProfile(ProxyProfile profile) = 0;
  virtual asio::awaitable<void> saveAccount(MailAccount account) = 0;
  virtual asio::awaitable<void> deleteProxyProfile(Uuid profileID) = 0;
  virtual asio::awaitable<void> upsertAccount(MailAccount account) = 0;
  virtual asio::awaitable<std::vector<MailAccount>> loadAccounts() = 0;
  virtual asio::awaitable<std::vector<ProxyProfile>> loadProxyProfiles() = 0;
  virtual asio::awaitable<std::optional<MailAccount>> findAccountByEmailAddress(std::string address) = 0;
  virtual asio::awaitable<std::optional<MailAccount>> loadAccount(Uuid id) = 0;
  virtual asio::awaitable<std::optional<ProxyProfile>> loadProxyProfile(Uuid id) = 0;
  virtual asio::awaitable<void> deleteAccount(Uuid id, std::optional<std::uint64_t> finalGeneration) = 0;
  asio::awaitable<void> deleteAccount(Uuid id) { return deleteAccount(id, std::nullopt); }
  /// Sets only the profile's active node (absent clears it), reading and writing the stored profile in one
  /// transaction so that whatever else changed in it meanwhile stays. False, with nothing written, when there is no
  /// such profile.
  virtual asio::awaitable<bool> setProxyProfileActiveNode(Uuid profileID, std::optional<std::string> nodeName) = 0;
  /// Deletes the account's row and what is cached under it without leaving a deletion tombstone: the undo of an
  /// account whose save never committed, so that a retry under the same id is not refused as deleted.
  virtual asio::awaitable<void> discardUncommittedAccount(Uuid id) = 0;
};

// Restorable removal; reached by asking whether an AccountPersisting store also is one (dynamic_cast).
class RemovedAccountPersisting {
 public:
  virtual ~RemovedAccountPersisting() = default;
  virtual asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts() = 0;
  virtual asio::awaitable<void> removeAccount(Uuid id, std::optional<std::uint64_t> finalGeneration) = 0;
  virtual asio::awaitable<MailAccount> restoreRemovedAccount(Uuid removedID) = 0;
};

// Accounts and proxy profiles as JSON payloads, restorable copies of removed accounts, and the final database step
// of an account deletion (every cached row gone, a tombstone left). Each operation is one read or one write
// transaction on the shared writer; the repository keeps no state of its own between them.
class AccountRepository final : public AccountPersisting, public RemovedAccountPersisting {
 public:
  using Clock = std::function<Timestamp()>;

  explicit AccountRepository(std::shared_ptr<DatabaseWriter> writer, Clock now = Timestamp::now);

  asio::awaitable<void> saveProxyProfile(ProxyProfile profile) override;
  asio::awaitable<void> saveAccount(MailAccount account) override;
  asio::awaitable<void> deleteProxyProfile(Uuid profileID) override;
  asio::awaitable<void> upsertAccount(MailAccount account) override;
  asio::awaitable<void> persistAccount(MailAccount account, std::optional<Uuid> removedAccountID);
  asio::awaitable<std::vector<ProxyProfile>> loadProxyProfiles() override;
  asio::awaitable<std::vector<MailAccount>> loadAccounts() override;
  asio::awaitable<std::optional<MailAccount>> findAccountByEmailAddress(std::string address) override;
  asio::awaitable<std::optional<MailAccount>> loadAccount(Uuid id) override;
  asio::awaitable<std::optional<ProxyProfile>> loadProxyProfile(Uuid id) override;
  asio::awaitable<bool> setProxyProfileActiveNode(Uuid profileID, std::optional<std::string> nodeName) override;
  using AccountPersisting::deleteAccount;
  asio::awaitable<void> deleteAccount(Uuid id, std::optional<std::uint64_t> finalGeneration) override;
  asio::awaitable<void> removeAccount(Uuid id, std::optional<std::uint64_t> finalGeneration) override;
  asio::awaitable<void> discardUncommittedAccount(Uuid id) override;
  asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts() override;
  asio::awaitable<MailAccount> restoreRemovedAccount(Uuid removedID) override;
  // Deletes every row of the account and leaves a tombstone; with `keepCopy`, keeps a restorable copy first.
  // A final generation above 9223372036854775807 cannot be stored and is refused (std::out_of_range) before
  // anything is written.
  asio::awaitable<void> purgeAccount(Uuid id, std::optional<std::uint64_t> finalGeneration, bool keepCopy);

  // The address trimmed of white space and line breaks and lower-cased (full Unicode mapping).
  static MailAccount normalizedAccount(MailAccount account);

 private:
  std::shared_ptr<DatabaseWriter> writer_;
  Clock now_;
};

}  // namespace tolvanic
