#pragma once
// The fixed stages through which an account leaves: the registry marks it as deleting and raises its generation,
// its work, mail sessions and proxy session are stopped, its credential is destroyed (unless kept) and its records
// are deleted. It knows nothing of the coordinator: it drives the registry and five functions it is given.
//
// Contract:
// - Stages run one after another in that order; running work is not waited for (the registry refuses its results
//   from the first stage on).
// - A refused beginDeletion ends the run at once with the registry's refusal, nothing else done.
// - A failing credential stage puts the account back to active; a failing records stage puts it back to active when
//   the credential was kept and to awaiting re-authentication when it was destroyed. Either is reported as a
//   Failure carrying the underlying error's text, unless the registry refuses the way back (then its refusal).
// - Success ends with completeDeletion: the raised generation becomes the account's tombstone.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <asio/awaitable.hpp>

#include "common/uuid.h"
#include "coordinator/account_operation_registry.h"

namespace tolvanic {

struct AccountDeletionSequence {
  AccountDeletionSequence() = delete;

  using Stage = std::function<asio::awaitable<void>(Uuid)>;

  /// The five stages the caller supplies, each taking the account id. The first three must not fail.
  struct Collaborators {
    Stage cancelCoordinatorWork;
    Stage disconnectMailSessions;
    Stage stopProxySession;
    Stage destroyCredential;
    Stage deleteDatabaseRecords;
  };

  /// A stage that may fail did; `description` is the text of its error.
  class Failure : public std::runtime_error {
   public:
    enum class Kind { credentialDestructionFailed, databaseDeletionFailed };

    static Failure credentialDestructionFailed(std::string description);
    static Failure databaseDeletionFailed(std::string description);

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    friend bool operator==(const Failure& a, const Failure& b) {
      return a.kind_ == b.kind_ && a.description_ == b.description_;
    }

   private:
    Failure(Kind kind, std::string description);
    Kind kind_;
    std::string description_;
  };

  /// Throws AccountOperationRegistryError or Failure.
  static asio::awaitable<void> run(std::shared_ptr<AccountOperationRegistry> registry, Uuid accountID,
                                   bool keepCredential, Collaborators collaborators);
};

}  // namespace tolvanic
