#pragma once

#include <stdexcept>

namespace tolvanic {

// Selecting an account could not make its node active: the account, its proxy binding or its profile is gone.
class MailWorkspaceAccountActivationUnavailableError : public std::runtime_error {
 public:
  MailWorkspaceAccountActivationUnavailableError()
      : std::runtime_error("The account's proxy node cannot be activated: the account or its proxy profile is gone.") {}
  friend bool operator==(const MailWorkspaceAccountActivationUnavailableError&,
                         const MailWorkspaceAccountActivationUnavailableError&) {
    return true;
  }
};

}  // namespace tolvanic
