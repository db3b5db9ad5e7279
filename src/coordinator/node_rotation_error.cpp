/*
 * Gives each kind of rotation failure its own factory; all go through the private constructor,
 * which settles the what() text once.
 */
#include "coordinator/node_rotation_error.h"

#include <utility>

namespace tolvanic {
namespace {

// Quotes inside the description are not escaped; the description timeout becomes
// rotationFailed("timeout").
std::string plainText(NodeRotationError::Kind kind, const std::string& description) {
  switch (kind) {
    case NodeRotationError::Kind::rotationFailed:
      return "rotationFailed(\"" + description + "\")";
    case NodeRotationError::Kind::noRotatablePool:
      return "noRotatablePool";
    case NodeRotationError::Kind::rollbackFailed:
      return "rollbackFailed";
  }
  // Reached only by a value outside the enumerators.
  return "rollbackFailed";
}

}  // namespace

// The base is initialised first, so plainText reads the description before it is moved into
// description_.
NodeRotationError::NodeRotationError(Kind kind, std::string description)
    : std::runtime_error(plainText(kind, description)), kind_(kind), description_(std::move(description)) {}

NodeRotationError NodeRotationError::rotationFailed(std::string description) {
  return NodeRotationError(Kind::rotationFailed, std::move(description));
}

NodeRotationError NodeRotationError::noRotatablePool() { return NodeRotationError(Kind::noRotatablePool, {}); }

NodeRotationError NodeRotationError::rollbackFailed() { return NodeRotationError(Kind::rollbackFailed, {}); }

}  // namespace tolvanic
