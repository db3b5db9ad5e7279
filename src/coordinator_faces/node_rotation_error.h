#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tolvanic {

// Why a change of a profile's active node did not happen, as the coordinator throws it and the windows tell it.
// what() is the plain textual form the scheduler logs: "noRotatablePool", "rollbackFailed", or
// rotationFailed("<description of the first error>").
class NodeRotationError : public std::runtime_error {
 public:
  enum class Kind { rotationFailed, noRotatablePool, rollbackFailed };

  /// A switch failed after it had begun and its rollback ran to the end.
  static NodeRotationError rotationFailed(std::string description) {
    return NodeRotationError(Kind::rotationFailed, std::move(description));
  }
  /// Nothing to rotate: account gone or unbound, profile gone or manual, or no node besides the current one.
  static NodeRotationError noRotatablePool() { return NodeRotationError(Kind::noRotatablePool, {}); }
  /// Bringing an account of the previous node back failed during a rollback.
  static NodeRotationError rollbackFailed() { return NodeRotationError(Kind::rollbackFailed, {}); }

  Kind kind() const { return kind_; }
  /// The first error's description (rotationFailed only).
  const std::string& description() const { return description_; }

  friend bool operator==(const NodeRotationError& a, const NodeRotationError& b) {
    return a.kind_ == b.kind_ && a.description_ == b.description_;
  }

 private:
  NodeRotationError(Kind kind, std::string description)
      : std::runtime_error(plainText(kind, description)), kind_(kind), description_(std::move(description)) {}

  static std::string plainText(Kind kind, const std::string& description) {
    switch (kind) {
      case Kind::rotationFailed:
        return "rotationFailed(\"" + description + "\")";
      case Kind::noRotatablePool:
        return "noRotatablePool";
      case Kind::rollbackFailed:
        return "rollbackFailed";
    }
    return "rollbackFailed";
  }

  Kind kind_;
  std::string description_;
};

}  // namespace tolvanic
