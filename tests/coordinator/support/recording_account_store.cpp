/*
 * Stands in for the account store with maps in memory, logging calls as it goes. Each coroutine
 * records its call before it touches the maps, so an armed failure leaves them unchanged, and
 * before it takes mutex_, so an armed action can seed or read the store. Deleting moves an account
 * from the live map to a tombstone; the removable variant also keeps the row in a list from which
 * it can be restored under a new id. Helpers ending in Locked expect the caller to hold mutex_.
 */
#include "coordinator/support/recording_account_store.h"

#include "async/async_event.h"
#include <algorithm>

#include "common/text.h"
#include "domain/mail_account_ordering.h"

namespace tolvanic {

namespace {

std::string normalisedAddress(std::string_view address) { return fullLower(trimWhitespaceAndNewlines(address)); }

}  // namespace

asio::awaitable<void> RecordingAccountStore::saveProxyProfile(ProxyProfile profile) {
  log_->record("accounts.saveProxyProfile", profile.id.text());
  std::lock_guard lock(mutex_);
  // The id is read as the key before the assignment moves the profile's contents away.
  profiles_[profile.id] = std::move(profile);
  co_return;
}

// Overwrites by id and keeps the address as given, with none of upsertAccount's normalising or
// duplicate check.
asio::awaitable<void> RecordingAccountStore::saveAccount(MailAccount account) {
  log_->record("accounts.saveAccount", account.id.text());
  std::lock_guard lock(mutex_);
  accounts_[account.id] = std::move(account);
  co_return;
}

// False when the profile is unknown, and nothing is stored then. No node name clears the active
// node and is logged as "-".
asio::awaitable<bool> RecordingAccountStore::setProxyProfileActiveNode(Uuid profileID,
                                                                       std::optional<std::string> nodeName) {
  log_->record("accounts.setProxyProfileActiveNode", profileID.text() + "," + nodeName.value_or("-"));
  std::lock_guard lock(mutex_);
  auto found = profiles_.find(profileID);
  if (found == profiles_.end()) co_return false;
  found->second.activeNodeName = std::move(nodeName);
  co_return true;
}

asio::awaitable<void> RecordingAccountStore::deleteProxyProfile(Uuid profileID) {
  log_->record("accounts.deleteProxyProfile", profileID.text());
  std::lock_guard lock(mutex_);
  profiles_.erase(profileID);
  co_return;
}

asio::awaitable<void> RecordingAccountStore::upsertAccount(MailAccount account) {
  log_->record("accounts.upsertAccount", account.id.text());
  std::lock_guard lock(mutex_);
  upsertLocked(std::move(account));
  co_return;
}

// Throws before writing, so a refused account leaves the map as it was. The error carries the id
// of the account that already has the address; the account's own row is passed over, so saving it
// again under the same address works.
void RecordingAccountStore::upsertLocked(MailAccount account) {
  account.emailAddress = normalisedAddress(account.emailAddress);
  for (const auto& [id, stored] : accounts_)
    if (id != account.id && stored.emailAddress == account.emailAddress)
      throw AccountRepositoryError::duplicateAccount(id);
  accounts_[account.id] = std::move(account);
}

asio::awaitable<std::vector<MailAccount>> RecordingAccountStore::loadAccounts() {
  const auto held = log_->recordHeld("accounts.loadAccounts");
  // Takes and releases mutex_ within the call, so the lock is not held during the wait below and
  // other calls can change the store meanwhile.
  auto accounts = storedAccounts();
  if (held) co_await held->wait();  // the list as read before the hold
  co_return accounts;
}

asio::awaitable<std::vector<ProxyProfile>> RecordingAccountStore::loadProxyProfiles() {
  log_->record("accounts.loadProxyProfiles");
  std::lock_guard lock(mutex_);
  std::vector<ProxyProfile> profiles;
  for (const auto& [id, profile] : profiles_) profiles.push_back(profile);
  // Profiles of equal name stay in the map's id order.
  std::stable_sort(profiles.begin(), profiles.end(),
                   [](const ProxyProfile& a, const ProxyProfile& b) { return a.name < b.name; });
  co_return profiles;
}

// Logs the address as the caller gave it, then compares normalised forms on both sides, since
// saveAccount and seedAccount may have stored another spelling. Should several rows match, the
// first in id order is returned.
asio::awaitable<std::optional<MailAccount>> RecordingAccountStore::findAccountByEmailAddress(std::string address) {
  log_->record("accounts.findAccountByEmailAddress", address);
  std::lock_guard lock(mutex_);
  const auto wanted = normalisedAddress(address);
  for (const auto& [id, account] : accounts_)
    if (normalisedAddress(account.emailAddress) == wanted) co_return account;
  co_return std::nullopt;
}

asio::awaitable<std::optional<MailAccount>> RecordingAccountStore::loadAccount(Uuid id) {
  const auto held = log_->recordHeld("accounts.loadAccount", id.text());
  std::optional<MailAccount> found;
  {
    // The inner scope ends the lock before the wait; a lock kept across it would block the calls a
    // test runs during the hold.
    std::lock_guard lock(mutex_);
    if (auto it = accounts_.find(id); it != accounts_.end()) found = it->second;
  }
  if (held) co_await held->wait();  // the row is read; the caller resumes later
  co_return found;
}

asio::awaitable<std::optional<ProxyProfile>> RecordingAccountStore::loadProxyProfile(Uuid id) {
  const auto held = log_->recordHeld("accounts.loadProxyProfile", id.text());
  // A copy taken before the wait, so a node change made during the hold does not show in the
  // result.
  auto profile = storedProfile(id);
  if (held) co_await held->wait();
  co_return profile;
}

// The generation is part of the entry: "accounts.deleteAccount(A,7)", or
// "accounts.deleteAccount(A,none)" without one.
asio::awaitable<void> RecordingAccountStore::deleteAccount(Uuid id, std::optional<std::uint64_t> finalGeneration) {
  log_->record("accounts.deleteAccount",
               id.text() + "," + (finalGeneration ? std::to_string(*finalGeneration) : std::string("none")));
  std::lock_guard lock(mutex_);
  deleteLocked(id, finalGeneration);
  co_return;
}

// Hands the deleted row to the caller, or nothing when there was none, which is how removeAccount
// tells whether it has a row to keep.
std::optional<MailAccount> RecordingAccountStore::deleteLocked(const Uuid& id,
                                                               std::optional<std::uint64_t> finalGeneration) {
  std::optional<MailAccount> row;
  if (auto it = accounts_.find(id); it != accounts_.end()) {
    row = std::move(it->second);
    accounts_.erase(it);
  }
  // Written even when no row was found; a repeated deletion replaces the earlier generation.
  tombstones_[id] = finalGeneration;
  return row;
}

// Leaves no tombstone, unlike deleteAccount, and does nothing for an unknown id.
asio::awaitable<void> RecordingAccountStore::discardUncommittedAccount(Uuid id) {
  log_->record("accounts.discardUncommittedAccount", id.text());
  std::lock_guard lock(mutex_);
  accounts_.erase(id);
  co_return;
}

// Not logged, so seeding adds no entry to the sequence a test compares and sets off nothing armed.
void RecordingAccountStore::seedAccount(MailAccount account) {
  std::lock_guard lock(mutex_);
  accounts_[account.id] = std::move(account);
}

void RecordingAccountStore::seedProfile(ProxyProfile profile) {
  std::lock_guard lock(mutex_);
  profiles_[profile.id] = std::move(profile);
}

// The map runs in id order, so the list is put into account order before it is returned.
std::vector<MailAccount> RecordingAccountStore::storedAccounts() const {
  std::lock_guard lock(mutex_);
  std::vector<MailAccount> accounts;
  for (const auto& [id, account] : accounts_) accounts.push_back(account);
  return MailAccountOrdering::sorted(std::move(accounts));
}

std::optional<ProxyProfile> RecordingAccountStore::storedProfile(const Uuid& id) const {
  std::lock_guard lock(mutex_);
  auto it = profiles_.find(id);
  if (it == profiles_.end()) return std::nullopt;
  return it->second;
}

std::map<Uuid, std::optional<std::uint64_t>> RecordingAccountStore::tombstones() const {
  std::lock_guard lock(mutex_);
  return tombstones_;
}

asio::awaitable<std::vector<MailAccount>> RecordingRemovableAccountStore::loadRemovedAccounts() {
  log_->record("accounts.loadRemovedAccounts");
  std::lock_guard lock(mutex_);
  co_return removed_;
}

// The latest removal comes first in the list, and an older entry of the same id gives way to it.
// Without a live row the list is left alone and only the tombstone is written.
asio::awaitable<void> RecordingRemovableAccountStore::removeAccount(Uuid id,
                                                                    std::optional<std::uint64_t> finalGeneration) {
  log_->record("accounts.removeAccount",
               id.text() + "," + (finalGeneration ? std::to_string(*finalGeneration) : std::string("none")));
  std::lock_guard lock(mutex_);
  if (auto row = deleteLocked(id, finalGeneration)) {
    std::erase_if(removed_, [&](const MailAccount& account) { return account.id == id; });
    removed_.insert(removed_.begin(), std::move(*row));
  }
  co_return;
}

// Puts a removed account back among the live ones under a new id, taken from the queue when it has
// one and random otherwise. An unknown removed id throws before a queued id is used.
asio::awaitable<MailAccount> RecordingRemovableAccountStore::restoreRemovedAccount(Uuid removedID) {
  log_->record("accounts.restoreRemovedAccount", removedID.text());
  std::lock_guard lock(mutex_);
  auto it = std::find_if(removed_.begin(), removed_.end(),
                         [&](const MailAccount& account) { return account.id == removedID; });
  if (it == removed_.end()) throw AccountRepositoryError::removedAccountNotFound(removedID);
  MailAccount restored = *it;
  if (!restoredIDs_.empty()) {
    restored.id = restoredIDs_.front();
    restoredIDs_.erase(restoredIDs_.begin());
  } else {
    restored.id = Uuid::random();
  }
  // May throw when a live account has the address by now; erasing comes after it, so the removed
  // entry survives a failed restore.
  upsertLocked(restored);
  removed_.erase(it);
  co_return restored;
}

// Used first in, first out: after queueing A and B, two restores get A and B and a third gets a
// random id.
void RecordingRemovableAccountStore::queueRestoredIDs(std::vector<Uuid> ids) {
  std::lock_guard lock(mutex_);
  restoredIDs_.insert(restoredIDs_.end(), ids.begin(), ids.end());
}

}  // namespace tolvanic
