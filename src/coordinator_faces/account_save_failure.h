#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "common/uuid.h"

namespace tolvanic {

// The failures of AccountDraftSaving::saveAccount that the account form words itself; every other failure reaches
// it as it is, its what() being the text shown.

/// Another account already uses the draft's address.
class DuplicateAccountAddressError : public std::runtime_error {
 public:
  explicit DuplicateAccountAddressError(Uuid existingID)
      : std::runtime_error("another account already uses this address: " + existingID.text()), existingID(existingID) {}
  Uuid existingID;
};

/// The system keyring did not store the account's secret.
class KeyringSaveError : public std::runtime_error {
 public:
  enum class Reason {
    locked,           // the keyring is locked
    promptCancelled,  // the keyring asked and the question was dismissed
    other,            // no keyring answered, or it refused for a reason of its own
  };
  KeyringSaveError(Reason reason, std::string serviceMessage)
      : std::runtime_error("the system keyring did not store the secret" +
                           (serviceMessage.empty() ? std::string() : ": " + serviceMessage)),
        reason(reason),
        serviceMessage(std::move(serviceMessage)) {}
  Reason reason;
  std::string serviceMessage;  // the Secret Service's own words, empty when it gave none
};

}  // namespace tolvanic
