/*
 * Builds the coordinator's own save errors and turns a store or keyring failure into the windows'
 * form by rethrowing it and matching its type.
 */
#include "coordinator/account_save_errors.h"

#include "coordinator_faces/account_save_failure.h"
#include "domain/deferred_localized_text.h"
#include "store/account_repository.h"
#include "store/credential_saving.h"

namespace tolvanic {

PrototypeCoordinatorError::PrototypeCoordinatorError(int code, const std::string& localizedDescription)
    : std::runtime_error(localizedDescription), code_(code) {}

PrototypeCoordinatorError PrototypeCoordinatorError::missingSecret() {
  // The text is resolved when the error is made, so what() keeps that wording afterwards.
  return PrototypeCoordinatorError(missingSecretCode,
                                   DeferredLocalizedText::localized("App Password is required.").displayText());
}

AccountNotFoundError::AccountNotFoundError(const Uuid& accountID)
    : std::runtime_error("account not found: " + accountID.text()), accountID(accountID) {}

std::exception_ptr accountSaveFailureForWindows(std::exception_ptr error) {
  try {
    // Rethrowing is the only way to learn the type behind the pointer, which must not be null.
    std::rethrow_exception(error);
  } catch (const AccountRepositoryError& failure) {
    // A repository failure of another kind leaves this handler and reaches the final return
    // unchanged.
    if (failure.kind == AccountRepositoryError::Kind::duplicateAccount)
      return std::make_exception_ptr(DuplicateAccountAddressError(failure.id));
  } catch (const KeychainStatusError& failure) {
    // Stays `other` unless the status code is one of the two below; failure.reason is passed on in
    // each case.
    auto reason = KeyringSaveError::Reason::other;
    if (failure.code == KeychainStatusError::interactionNotAllowed) reason = KeyringSaveError::Reason::locked;
    if (failure.code == KeychainStatusError::userCanceled) reason = KeyringSaveError::Reason::promptCancelled;
    return std::make_exception_ptr(KeyringSaveError(reason, failure.reason));
  } catch (...) {
  }
  return error;
}

}  // namespace tolvanic
