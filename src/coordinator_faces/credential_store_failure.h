#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tolvanic {

// A secret the credential store (the desktop's keyring) would not keep or hand out, as the windows tell it: the
// coordinator's faces throw this in place of the store's own error. what() is the store's text, for the log.
class CredentialStoreFailure : public std::runtime_error {
 public:
  enum class Cause {
    locked,     // the keyring is locked
    cancelled,  // the keyring's prompt was dismissed
    other,      // no keyring answered, or it refused for its own reason
  };

  CredentialStoreFailure(Cause cause, std::string reason, const std::string& description)
      : std::runtime_error(description), cause_(cause), reason_(std::move(reason)) {}

  Cause cause() const { return cause_; }
  /// The keyring's own words; empty when it gave none.
  const std::string& reason() const { return reason_; }

 private:
  Cause cause_;
  std::string reason_;
};

}  // namespace tolvanic
