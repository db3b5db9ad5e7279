#include "coordinator/account_save_errors.h"

#include "domain/deferred_localized_text.h"

namespace tolvanic {

PrototypeCoordinatorError::PrototypeCoordinatorError(int code, const std::string& localizedDescription)
    : std::runtime_error(localizedDescription), code_(code) {}

PrototypeCoordinatorError PrototypeCoordinatorError::missingSecret() {
  return PrototypeCoordinatorError(missingSecretCode,
                                   DeferredLocalizedText::localized("App Password is required.").displayText());
}

AccountNotFoundError::AccountNotFoundError(const Uuid& accountID)
    : std::runtime_error("account not found: " + accountID.text()), accountID(accountID) {}

}  // namespace tolvanic
