/*
 * Runs the supplied stages one by one and tells the registry how the deletion ended. Errors of the
 * credential and records stages are caught as values, so the registry can be put in the right
 * state before a Failure is thrown to the caller.
 */
#include "coordinator/account_deletion_sequence.h"

#include <exception>
#include <utility>

#include "async/attempt.h"
#include "common/error_description.h"

namespace tolvanic {
namespace {

std::string failureText(AccountDeletionSequence::Failure::Kind kind, const std::string& description) {
  const char* name = kind == AccountDeletionSequence::Failure::Kind::credentialDestructionFailed
                         ? "credentialDestructionFailed"
                         : "databaseDeletionFailed";
  return std::string(name) + "(\"" + description + "\")";
}

}  // namespace

// The base class is initialised first, so failureText reads the description before it is moved
// into the member. For the text "locked", what() gives databaseDeletionFailed("locked") while
// description() gives just locked.
AccountDeletionSequence::Failure::Failure(Kind kind, std::string description)
    : std::runtime_error(failureText(kind, description)), kind_(kind), description_(std::move(description)) {}

AccountDeletionSequence::Failure AccountDeletionSequence::Failure::credentialDestructionFailed(
    std::string description) {
  return Failure(Kind::credentialDestructionFailed, std::move(description));
}

AccountDeletionSequence::Failure AccountDeletionSequence::Failure::databaseDeletionFailed(std::string description) {
  return Failure(Kind::databaseDeletionFailed, std::move(description));
}

// The parameters are taken by value so that the coroutine frame owns them across every suspension.
asio::awaitable<void> AccountDeletionSequence::run(std::shared_ptr<AccountOperationRegistry> registry, Uuid accountID,
                                                   bool keepCredential, Collaborators collaborators) {
  registry->beginDeletion(accountID);
  co_await collaborators.cancelCoordinatorWork(accountID);
  co_await collaborators.disconnectMailSessions(accountID);
  co_await collaborators.stopProxySession(accountID);

  if (!keepCredential) {
    auto destroy = collaborators.destroyCredential(accountID);
    const auto destroyed = co_await attempt(std::move(destroy));
    if (const auto& failure = destroyed.error) {
      registry->failDeletion(accountID, DeletionFailureStage::beforeCredentialDestruction);
      throw Failure::credentialDestructionFailed(errorDescription(failure));
    }
  }

  auto deleteRecords = collaborators.deleteDatabaseRecords(accountID);
  const auto deleted = co_await attempt(std::move(deleteRecords));
  if (const auto& failure = deleted.error) {
    // The stage names what became of the credential, not which step failed: with a kept
    // credential, a failing records stage still counts as before its destruction, so the account
    // becomes active again.
    registry->failDeletion(accountID, keepCredential ? DeletionFailureStage::beforeCredentialDestruction
                                                     : DeletionFailureStage::afterCredentialDestruction);
    throw Failure::databaseDeletionFailed(errorDescription(failure));
  }

  registry->completeDeletion(accountID);
}

}  // namespace tolvanic
