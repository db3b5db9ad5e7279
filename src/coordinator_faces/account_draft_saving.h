#pragma once

#include <asio/awaitable.hpp>

#include "common/uuid.h"
#include "coordinator_faces/account_draft.h"

namespace tolvanic {

// The account editor's way to save an account.
class AccountDraftSaving {
 public:
  virtual ~AccountDraftSaving() = default;
  /// Tries the draft against its servers, then stores it; returns the saved account's id. Throws on failure; a
  /// secret the keyring would not keep as CredentialStoreFailure.
  virtual asio::awaitable<Uuid> saveAccount(AccountDraft draft) = 0;
};

}  // namespace tolvanic
