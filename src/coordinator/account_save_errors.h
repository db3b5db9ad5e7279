#pragma once
// Names (README): `Prototype…` is the application's coordinator (a name of the documented model, not a prototype).
// The errors a save of an account from a draft raises itself (the collaborators' errors pass through unchanged).

#include <exception>
#include <stdexcept>
#include <string>

#include "common/uuid.h"

namespace tolvanic {

/// An error of the coordinator's own domain with a numeric code, as the account editor shows it: what() is the
/// localised description.
class PrototypeCoordinatorError : public std::runtime_error {
 public:
  static constexpr const char* domain = "PrototypeCoordinator";
  static constexpr int missingSecretCode = 3;

  /// No secret in the draft and none stored to fall back on: "App Password is required." in the interface
  /// language.
  static PrototypeCoordinatorError missingSecret();

  int code() const { return code_; }

 private:
  PrototypeCoordinatorError(int code, const std::string& localizedDescription);
  int code_;
};

/// The draft names an account that is no longer stored.
class AccountNotFoundError : public std::runtime_error {
 public:
  explicit AccountNotFoundError(const Uuid& accountID);
  Uuid accountID;
};

/// The proxy profile the draft refers to does not exist (any more).
class AccountSaveError : public std::runtime_error {
 public:
  enum class Kind { missingImportedProxyLocation };

  static AccountSaveError missingImportedProxyLocation() {
    return AccountSaveError(Kind::missingImportedProxyLocation);
  }
  Kind kind() const { return kind_; }
  friend bool operator==(const AccountSaveError& a, const AccountSaveError& b) { return a.kind_ == b.kind_; }

 private:
  explicit AccountSaveError(Kind kind)
      : std::runtime_error("PrototypeCoordinator.SaveError.missingImportedProxyLocation"), kind_(kind) {}
  Kind kind_;
};

/// A save's failure as the windows' face words it (coordinator_faces/account_save_failure.h): the store's duplicate
/// address and keyring failures become DuplicateAccountAddressError and KeyringSaveError; anything else is `error`.
std::exception_ptr accountSaveFailureForWindows(std::exception_ptr error);

}  // namespace tolvanic
