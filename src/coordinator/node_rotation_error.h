#pragma once

#include <stdexcept>
#include <string>

namespace tolvanic {

// Why a change of a profile's active node did not happen. what() is the plain textual form the scheduler logs:
// "noRotatablePool", "rollbackFailed", or rotationFailed("<description of the first error>").
class NodeRotationError : public std::runtime_error {
 public:
  enum class Kind { rotationFailed, noRotatablePool, rollbackFailed };

  /// A switch failed after it had begun and its rollback ran to the end.
  static NodeRotationError rotationFailed(std::string description);
  /// Nothing to rotate: account gone or unbound, profile gone or manual, or no node besides the current one.
  static NodeRotationError noRotatablePool();
  /// Bringing an account of the previous node back failed during a rollback.
  static NodeRotationError rollbackFailed();

  Kind kind() const { return kind_; }
  /// The first error's description (rotationFailed only).
  const std::string& description() const { return description_; }

  friend bool operator==(const NodeRotationError& a, const NodeRotationError& b) {
    return a.kind_ == b.kind_ && a.description_ == b.description_;
  }

 private:
  NodeRotationError(Kind kind, std::string description);
  Kind kind_;
  std::string description_;
};

}  // namespace tolvanic
