// Deleting and removing accounts through the staged sequence, and the list and restore of removed accounts.

#include <utility>

#include "coordinator/account_deletion_sequence.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/account_saving_service.h"
#include "coordinator_faces/mailbox_account_recovery_error.h"
#include "diagnostics/tolvanic_logger.h"

namespace tolvanic {

// Keeping removed accounts is an optional ability of the account store, found by a cast at run
// time. The result is null when the store lacks it, so callers must check. The pointer stays owned
// by accounts_.
RemovedAccountPersisting* AccountSavingService::removedAccountStore() const {
  return dynamic_cast<RemovedAccountPersisting*>(accounts_.get());
}

asio::awaitable<void> AccountSavingService::deleteAccount(Uuid accountID, bool keepRemovedRecord) {
  return runOnStrand(&AccountSavingService::performAccountDeletion, accountID, keepRemovedRecord);
}

// Takes one of three ways: an account no longer stored only has its leftover watch, connections
// and session stopped; without a registry the steps run inline here; with one they are handed to
// AccountDeletionSequence. The deletion notice is posted only on the last two, after the records
// step has succeeded.
asio::awaitable<void> AccountSavingService::performAccountDeletion(Uuid accountID, bool keepRemovedRecord) {
  // Asked before anything happens: an account that cannot be kept is not removed at all.
  if (keepRemovedRecord && !removedAccountStore()) throw MailboxAccountRecoveryError::unavailable();
  mailboxSync_->forgetIdleUnsupported(accountID);
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account) {
    TolvanicLogger::app().info("deleteAccount ignored: account already gone");
    co_await mailboxSync_->stopInboxWatch(accountID);
    co_await client_->disconnect(accountID);
    co_await runtime_->stopSession(accountID);
    co_return;
  }

  // Copied into the stages below, so the service stays alive while they are suspended.
  auto self = shared_from_this();
  if (!operations_) {
    co_await mailboxSync_->stopInboxWatch(accountID);
    co_await client_->disconnect(accountID);
    co_await runtime_->stopSession(accountID);
    // Without a registry the credential goes too, as it does with one: a deleted account leaves no secret.
    if (!keepRemovedRecord) co_await credentials_->deleteSecret(account->credentialReference);
    // Without a registry there is no generation to hand over, hence nullopt. An error here leaves
    // directly to the caller, before the deletion notice.
    co_await deleteAccountRecords(accountID, std::nullopt, keepRemovedRecord);
    postAccountDidDelete(accountID);
    co_return;
  }

  // The stages match the inline steps above. The credential stage ignores the id it is given,
  // because the secret is found by the reference in the account record, which is captured before
  // that record is deleted.
  AccountDeletionSequence::Collaborators stages{
      .cancelCoordinatorWork = [self](Uuid id) { return self->mailboxSync_->stopInboxWatch(id); },
      .disconnectMailSessions = [self](Uuid id) { return self->client_->disconnect(id); },
      .stopProxySession = [self](Uuid id) { return self->runtime_->stopSession(id); },
      .destroyCredential = [self, reference = account->credentialReference](
                               Uuid) { return self->credentials_->deleteSecret(reference); },
      .deleteDatabaseRecords =
          [self, keepRemovedRecord](Uuid id) {
            // The generation beginDeletion has just given the account becomes the records' final generation.
            return self->deleteAccountRecords(id, self->operations_->generation(id), keepRemovedRecord);
          },
  };

  std::optional<AccountDeletionSequence::Failure> failure;
  try {
    // Only a Failure is caught. A refusal by the registry, such as a deletion already in progress,
    // passes straight to the caller, and the inbox watch is left alone.
    co_await AccountDeletionSequence::run(operations_, accountID, keepRemovedRecord, std::move(stages));
  } catch (const AccountDeletionSequence::Failure& stageFailure) {
    failure = stageFailure;
  }
  if (!failure) {
    postAccountDidDelete(accountID);
    co_return;
  }
  // The registry has put the account back to active unless its credential is gone.
  const bool usable =
      failure->kind() == AccountDeletionSequence::Failure::Kind::credentialDestructionFailed || keepRemovedRecord;
  // The first stage stopped the inbox watch, so an account that lives on needs it started again.
  // If the records failed after the secret was destroyed, the account awaits re-authentication and
  // the watch stays off.
  if (usable) mailboxSync_->ensureInboxWatch(accountID);
  throw *failure;
}

asio::awaitable<void> AccountSavingService::deleteAccountRecords(Uuid accountID,
                                                                 std::optional<std::uint64_t> finalGeneration,
                                                                 bool keepRemovedRecord) {
  if (keepRemovedRecord) {
    auto* removed = removedAccountStore();
    if (!removed) throw MailboxAccountRecoveryError::unavailable();
    co_await removed->removeAccount(accountID, finalGeneration);
  } else {
    co_await accounts_->deleteAccount(accountID, finalGeneration);
  }
  // Reached only when the store has finished; if it throws, no update is posted.
  postAccountsDidUpdate();
}

asio::awaitable<std::vector<MailAccount>> AccountSavingService::loadRemovedAccounts() {
  // The coroutine reads self through the closure, not from its own frame, so the closure must live
  // until the coroutine has finished.
  auto body = [self = shared_from_this()]() -> asio::awaitable<std::vector<MailAccount>> {
    auto* removed = self->removedAccountStore();
    // A store that cannot keep removed accounts has none to list, so this is an empty result,
    // whereas restoring from such a store throws.
    if (!removed) co_return std::vector<MailAccount>{};
    co_return co_await removed->loadRemovedAccounts();
  };
  return runOnStrand(std::move(body));
}

asio::awaitable<void> AccountSavingService::restoreRemovedAccount(Uuid accountID) {
  return runOnStrand(&AccountSavingService::restoreRemovedAccountOnStrand, accountID);
}

asio::awaitable<void> AccountSavingService::restoreRemovedAccountOnStrand(Uuid accountID) {
  auto* removed = removedAccountStore();
  if (!removed) throw MailboxAccountRecoveryError::unavailable();
  const auto accounts = co_await removed->loadRemovedAccounts();
  std::optional<MailAccount> found;
  for (const auto& account : accounts)
    if (account.id == accountID) {
      found = account;
      break;
    }
  // An id that is unknown or belongs to an account that was not removed ends here, before the
  // credential store is asked.
  if (!found) throw AccountRepositoryError::removedAccountNotFound(accountID);
  // Only whether the secret is still there matters; its value is not used.
  co_await credentials_->loadSecret(found->credentialReference);
  // Comes after the secret check on purpose: if loadSecret throws, the account stays in the
  // removed list and no update is posted.
  co_await removed->restoreRemovedAccount(accountID);
  postAccountsDidUpdate();
}

}  // namespace tolvanic
