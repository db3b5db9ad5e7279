#pragma once
// The coordinator's part that saves accounts from drafts and deletes, removes and restores them, with the record of
// the record of the saves in flight (which the other parts read).
//
// Contract:
// - An actor on the coordinator's strand; its public operations hop onto it.
// - A save proves the draft on the network (a trial login and an INBOX sync under a temporary copy of the secret),
//   then stores the secret and the account. Every failure is undone step by step and rethrown unchanged. A deletion
//   of the account that begins meanwhile makes the save fail with the registry's refusal, leaving the account to it.
// - A deletion runs the staged sequence (work, sessions, credential, records); an account not stored is no error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "coordinator/account_save_errors.h"
#include "coordinator/coordinator_collaborators.h"
#include "coordinator/mailbox_sync_service.h"
#include "coordinator/saves_in_flight.h"
#include "coordinator_faces/account_draft.h"

namespace tolvanic {

/// The text with leading and trailing Unicode white space and line breaks removed; absent when absent or nothing is
/// left.
std::optional<std::string> trimmedNonEmptyString(const std::optional<std::string>& text);

class AccountSavingService : public Actor, public std::enable_shared_from_this<AccountSavingService> {
 public:
  AccountSavingService(Strand strand, const PrototypeCoordinatorCollaborators& collaborators,
                       std::shared_ptr<SavesInFlight> saves, std::shared_ptr<MailboxSyncService> mailboxSync);

  /// Returns the saved account's id.
  asio::awaitable<Uuid> saveAccount(AccountDraft draft);
  /// `keepRemovedRecord`: the credential stays and a copy of the record is kept for restoring (refused with
  /// MailboxAccountRecoveryError::unavailable, doing nothing, when the store cannot keep removed accounts).
  asio::awaitable<void> deleteAccount(Uuid accountID, bool keepRemovedRecord);
  asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts();
  asio::awaitable<void> restoreRemovedAccount(Uuid accountID);
  asio::awaitable<bool> accountSaveInProgress(Uuid accountID);

 private:
  struct SaveAttempt;  // one save's inputs and how far it got
  asio::awaitable<Uuid> saveAccountOnStrand(AccountDraft draft);
  // The steps whose failure is undone: the checks, the trial and the commit.
  asio::awaitable<void> proveAndCommit(SaveAttempt& attempt);
  asio::awaitable<void> prepareSave(SaveAttempt& attempt);
  asio::awaitable<void> runSaveTrial(SaveAttempt& attempt);
  asio::awaitable<void> commitSave(SaveAttempt& attempt);
  asio::awaitable<void> settleSave(SaveAttempt& attempt);
  asio::awaitable<void> undoSave(SaveAttempt& attempt);
  asio::awaitable<std::string> newAccountReference(Uuid accountID, std::string address);
  asio::awaitable<void> performAccountDeletion(Uuid accountID, bool keepRemovedRecord);
  asio::awaitable<void> deleteAccountRecords(Uuid accountID, std::optional<std::uint64_t> finalGeneration,
                                             bool keepRemovedRecord);
  asio::awaitable<void> restoreRemovedAccountOnStrand(Uuid accountID);
  asio::awaitable<bool> accountSaveInProgressOnStrand(Uuid accountID);
  RemovedAccountPersisting* removedAccountStore() const;

  const std::shared_ptr<AccountPersisting> accounts_;
  const std::shared_ptr<CredentialSaving> credentials_;
  const std::shared_ptr<ProxySessionPreparing> runtime_;
  const std::shared_ptr<MailAccountConnecting> client_;
  const std::shared_ptr<InboxSyncing> sync_;
  const std::shared_ptr<AccountOperationRegistry> operations_;
  const std::shared_ptr<MailboxSyncService> mailboxSync_;
  const std::shared_ptr<SavesInFlight> saves_;
};

}  // namespace tolvanic
