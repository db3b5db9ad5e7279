// Saving an account from a draft: look-up and checks, a trial through the chosen route under a temporary copy of
// the secret, the commit of the secret and the record, and bringing sessions and the INBOX watch in line with the
// account's node. A failure is undone step by step before it is rethrown unchanged.

#include <utility>

#include "async/attempt.h"
#include "common/error_description.h"
#include "common/text.h"
#include "coordinator/account_saving_service.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/coordinator_routes.h"

#include "coordinator/coordinator_log_text.h"
#include "diagnostics/diagnostics_sanitizer.h"
#include "diagnostics/tolvanic_logger.h"

namespace tolvanic {

namespace {

constexpr std::string_view accountReferencePrefix = "account:";
constexpr std::string_view trialReferencePrefix = "validate:";

AccountProxyBinding bindingFor(const ProxyProfile& profile, std::optional<std::string> nodeName) {
  return AccountProxyBinding{profile.id, profile.name, std::move(nodeName),
                             profile.source.isManual() ? "Manual" : "Clash", std::nullopt};
}

// Runs one undo step (named: g++ 12 rule, async/actor.h); its failure is dropped and the undo goes on.
asio::awaitable<void> undoStep(asio::awaitable<void> step) { co_await attempt(std::move(step)); }

}  // namespace

// How far a save got decides what its undo does.
enum class SaveStage {
  checks,       // reads only: nothing to undo
  beforeTrial,  // the trial secret is stored
  route,        // the account is marked in flight and its watch stopped
  connect,      // a route may exist
  sync,         // a new account's row may exist
  commit,       // the secret or the record may be written
};

struct AccountSavingService::SaveAttempt {
  AccountDraft draft;
  SaveStage stage = SaveStage::checks;

  std::string address;
  std::optional<MailAccount> existing;
  Uuid accountID;
  std::string accountReference;
  std::string trialReference;
  std::optional<std::string> storedSecret;
  std::optional<ProxyProfile> profile;
  std::optional<std::string> nodeName;
  std::string secret;
  MailAccount saved;
  MailAccount trial;
  MailTunnelEndpoints endpoints;
  // Held from the trial on, so that a deletion of the account that begins meanwhile refuses the commit.
  std::optional<ScopedAccountOperation> operation;

  bool trialSecretWritten = false;
  bool newRowInserted = false;
  bool secretCommitted = false;

  bool isNew() const { return !existing.has_value(); }
  bool referencesProfile() const {
    return std::holds_alternative<AccountProxyDraftSource::ProxyProfileReference>(draft.proxySource.value);
  }
  // True once a deletion of the account has begun since the operation was opened: from then on the account
  // belongs to the deletion, and nothing may be put back or started for it.
  bool deletionBegan() const {
    if (!operation) return false;
    try {
      operation->validate();
      return false;
    } catch (const AccountOperationRegistryError&) {
      return true;
    }
  }
  // Refuses with the registry's error once a deletion has begun.
  void checkNotDeleted() const {
    if (operation) operation->validate();
  }
};

std::optional<std::string> trimmedNonEmptyString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = trimWhitespaceAndNewlines(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

AccountSavingService::AccountSavingService(Strand strand, const PrototypeCoordinatorCollaborators& c,
                                           std::shared_ptr<SavesInFlight> saves,
                                           std::shared_ptr<MailboxSyncService> mailboxSync)
    : Actor(std::move(strand)),
      accounts_(c.accounts),
      credentials_(c.credentials),
      runtime_(c.runtime),
      client_(c.client),
      sync_(c.sync),
      operations_(c.operations),
      mailboxSync_(std::move(mailboxSync)),
      saves_(std::move(saves)) {}

asio::awaitable<Uuid> AccountSavingService::saveAccount(AccountDraft draft) {
  return runOnStrand(&AccountSavingService::saveAccountOnStrand, std::move(draft));
}

asio::awaitable<bool> AccountSavingService::accountSaveInProgress(Uuid accountID) {
  return runOnStrand(&AccountSavingService::accountSaveInProgressOnStrand, accountID);
}

asio::awaitable<bool> AccountSavingService::accountSaveInProgressOnStrand(Uuid accountID) {
  co_return saves_->contains(accountID);
}

asio::awaitable<Uuid> AccountSavingService::saveAccountOnStrand(AccountDraft draft) {
  SaveAttempt save;
  save.draft = std::move(draft);
  auto proof = proveAndCommit(save);
  const auto proved = co_await attempt(std::move(proof));
  if (proved.error) {
    co_await undoSave(save);
    std::rethrow_exception(proved.error);
  }
  co_await settleSave(save);
  co_return save.accountID;
}

asio::awaitable<void> AccountSavingService::proveAndCommit(SaveAttempt& save) {
  co_await prepareSave(save);
  co_await runSaveTrial(save);
  co_await commitSave(save);
}

// Steps 1 to 10: every check and look-up, then the trial secret.
asio::awaitable<void> AccountSavingService::prepareSave(SaveAttempt& a) {
  const auto& draft = a.draft;
  a.address = fullLower(trimWhitespaceAndNewlines(draft.emailAddress));
  const auto byID = co_await accounts_->loadAccount(draft.accountID);
  const auto byAddress = co_await accounts_->findAccountByEmailAddress(a.address);

  if (draft.isExistingAccount == true) {
    if (!byID) throw AccountNotFoundError(draft.accountID);
    a.existing = byID;
  } else if (draft.isExistingAccount == false) {
    if (!byID && byAddress && byAddress->id != draft.accountID)
      throw AccountRepositoryError::duplicateAccount(byAddress->id);
    a.existing = byID;
  } else {
    a.existing = byID ? byID : byAddress;
  }

  a.accountID = a.existing ? a.existing->id : draft.accountID;
  if (a.existing) {
    a.accountReference = a.existing->credentialReference;
  } else {
    a.accountReference = co_await newAccountReference(a.accountID, a.address);
  }
  a.trialReference = std::string(trialReferencePrefix) + a.accountReference + ":" + Uuid::random().text();

  if (a.existing) {
    auto load = credentials_->loadSecret(a.accountReference);
    auto stored = co_await attempt(std::move(load));
    if (stored.value) a.storedSecret = std::move(stored.value);
  }

  if (const auto* reference = std::get_if<AccountProxyDraftSource::ProxyProfileReference>(&draft.proxySource.value)) {
    a.profile = co_await accounts_->loadProxyProfile(reference->profileID);
    a.nodeName = trimmedNonEmptyString(reference->selectedNodeName);
  }

  a.secret = trimWhitespaceAndNewlines(draft.password);
  if (a.secret.empty()) {
    if (!a.storedSecret || a.storedSecret->empty()) throw PrototypeCoordinatorError::missingSecret();
    a.secret = *a.storedSecret;  // as stored, not trimmed
  }

  co_await credentials_->saveSecret(a.secret, a.trialReference);
  a.trialSecretWritten = true;
  a.stage = SaveStage::beforeTrial;

  if (a.referencesProfile() && !a.profile) throw AccountSaveError::missingImportedProxyLocation();

  a.saved = MailAccount{a.accountID,
                        a.address,
                        a.address,
                        a.accountReference,
                        draft.authentication,
                        {trimWhitespaceAndNewlines(draft.imapHost), draft.imapPort, draft.incomingSecurity},
                        {trimWhitespaceAndNewlines(draft.smtpHost), draft.smtpPort, draft.outgoingSecurity},
                        a.profile ? std::optional(bindingFor(*a.profile, a.nodeName)) : std::nullopt};
  a.trial = a.saved;
  a.trial.credentialReference = a.trialReference;

  if (operations_) a.operation.emplace(operations_, a.accountID);
}

// A new account's reference is "account:" and its address, unless a stored or removed account already keeps its
// secret there (an account whose address was edited keeps the reference of its first address): writing or later
// deleting that secret would destroy the other account's, so the new one gets a reference of its own.
asio::awaitable<std::string> AccountSavingService::newAccountReference(Uuid accountID, std::string address) {
  const std::string plain = std::string(accountReferencePrefix) + address;
  auto taken = [&](const std::vector<MailAccount>& accounts) {
    for (const auto& account : accounts)
      if (account.credentialReference == plain && account.id != accountID) return true;
    return false;
  };
  bool inUse = taken(co_await accounts_->loadAccounts());
  if (!inUse) {
    if (auto* removed = removedAccountStore()) inUse = taken(co_await removed->loadRemovedAccounts());
  }
  if (!inUse) co_return plain;
  co_return plain + ":" + Uuid::random().text();
}

// Steps 11 to 15: the trial login through the chosen route and an INBOX sync.
asio::awaitable<void> AccountSavingService::runSaveTrial(SaveAttempt& a) {
  saves_->begin(a.accountID);
  a.stage = SaveStage::route;
  co_await mailboxSync_->stopInboxWatch(a.accountID);

  if (a.profile) {
    a.endpoints = co_await runtime_->prepareSession(a.trial, *a.profile, a.nodeName);
  } else {
    a.endpoints = directTunnelEndpoints(a.trial);
  }
  a.stage = SaveStage::connect;

  // A session still logged in with the old secret would be kept by connect, and a changed password would be
  // committed without ever having been tried.
  if (!a.isNew()) co_await client_->disconnect(a.accountID);
  const auto epoch = co_await runtime_->runtimeEpoch(a.accountID);
  co_await client_->connect(a.trial, a.endpoints, epoch);

  if (a.isNew()) {
    co_await accounts_->upsertAccount(a.saved);
    a.newRowInserted = true;
  }
  a.stage = SaveStage::sync;
  co_await sync_->syncInbox(a.accountID);
}

// Steps 16 and 17: the secret, the profile and the record. Each write is preceded by a check that no deletion of
// the account has begun, so a deletion is never followed by a write that brings the account back.
asio::awaitable<void> AccountSavingService::commitSave(SaveAttempt& a) {
  a.stage = SaveStage::commit;
  a.checkNotDeleted();
  co_await credentials_->saveSecret(a.secret, a.accountReference);
  a.secretCommitted = true;

  if (a.profile) {
    // Read again: a rotation or a subscription refresh may have changed the profile during the trial, and writing
    // the copy loaded before it would undo that change.
    const auto current = co_await accounts_->loadProxyProfile(a.profile->id);
    if (!current) throw AccountSaveError::missingImportedProxyLocation();
    a.checkNotDeleted();
    co_await accounts_->saveProxyProfile(*current);
  }
  a.checkNotDeleted();
  co_await accounts_->upsertAccount(a.saved);
}

// Steps 18 to 23: nothing here fails the save.
asio::awaitable<void> AccountSavingService::settleSave(SaveAttempt& a) {
  const bool active = co_await accountNodeIsActive(accounts_, a.saved);
  // A deletion that began after the commit owns the account: it stops the sessions and the watch itself.
  const bool deleting = a.deletionBegan();

  if (active && !deleting && a.saved.authentication.microsoft()) {
    co_await client_->disconnect(a.accountID);
    const auto epoch = co_await runtime_->runtimeEpoch(a.accountID);
    auto connect = client_->connect(a.saved, a.endpoints, epoch);
    auto reconnect = co_await attempt(std::move(connect));
    if (reconnect.error)
      TolvanicLogger::app().error("stable OAuth session reconnect failed after save: " +
                                  loggedErrorText(reconnect.error));
  }
  auto dropTrial = credentials_->deleteSecret(a.trialReference);
  co_await undoStep(std::move(dropTrial));
  mailboxSync_->forgetIdleUnsupported(a.accountID);
  // The password was just proven: a refusal before it no longer stands, and the windows hear of the INBOX synced.
  mailboxSync_->releaseSignInHold(a.accountID);
  if (!deleting) postDidSyncMailbox(a.accountID, "INBOX", MailWorkspaceRefreshStatus::synced());

  if (!deleting) {
    if (active) {
      mailboxSync_->ensureInboxWatch(a.accountID);
    } else {
      // Saved onto a node its rotating profile holds back: no traffic until it is the active one.
      co_await endAccountRoute(runtime_, client_, a.saved);
    }
  }
  saves_->end(a.accountID);
  if (a.operation) a.operation->close();
}

// The undo of a failed save, by how far it got: the commit undo (C1-C4), then the finish procedure (F1-F4).
asio::awaitable<void> AccountSavingService::undoSave(SaveAttempt& a) {
  if (a.stage == SaveStage::checks) co_return;
  if (a.stage == SaveStage::beforeTrial) {
    auto dropTrial = credentials_->deleteSecret(a.trialReference);
    co_await undoStep(std::move(dropTrial));
    co_return;
  }
  const bool deleting = a.deletionBegan();

  // C1, and the undo of a failed INBOX sync: a row that was never committed goes without a deletion tombstone, so
  // that the editor's retry under the same id is not refused as a deleted account.
  if (a.newRowInserted) {
    auto discard = accounts_->discardUncommittedAccount(a.accountID);
    co_await undoStep(std::move(discard));
  }
  if (a.stage == SaveStage::commit && !deleting) {
    // C2: the secret. An existing account whose previous secret could not be read keeps the new one.
    if (a.isNew() && a.secretCommitted) {
      auto drop = credentials_->deleteSecret(a.accountReference);
      co_await undoStep(std::move(drop));
    } else if (a.storedSecret) {
      auto restore = credentials_->saveSecret(*a.storedSecret, a.accountReference);
      co_await undoStep(std::move(restore));
    }
    // C3 has nothing to put back: the profile was written as it was read just before.
    // C4: the record as it was.
    if (a.existing) {
      auto restore = accounts_->upsertAccount(*a.existing);
      co_await undoStep(std::move(restore));
    }
  }

  // F1-F3. After a deletion began, the route is closed whatever the kind of account: the deletion may already
  // have stopped it before the trial opened it again.
  saves_->end(a.accountID);
  if ((a.profile && a.stage != SaveStage::route) || deleting) {
    co_await runtime_->stopSession(a.accountID);
    co_await client_->disconnect(a.accountID);
  }
  auto dropTrial = credentials_->deleteSecret(a.trialReference);
  co_await undoStep(std::move(dropTrial));
  // F4: an existing account gets its watch back when its node, as stored before the save, is active.
  if (a.existing && !deleting) {
    const bool wasActive = co_await accountNodeIsActive(accounts_, *a.existing);
    if (wasActive) mailboxSync_->ensureInboxWatch(a.accountID);
  }
  if (a.operation) a.operation->close();
}

}  // namespace tolvanic
