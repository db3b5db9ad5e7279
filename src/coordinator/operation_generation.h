#pragma once
// The registry generation that work comparing generations across its awaits reads.

#include <cstdint>

#include "common/uuid.h"
#include "coordinator/account_operation_registry.h"

namespace tolvanic {

// The generation an operation opened now would carry: the registry's, or 0 for an account not seen yet (its entry,
// made by its first operation, starts at 0). Read as absent, the first operation another task opens on the account
// meanwhile would look like a deletion.
inline std::uint64_t operationGeneration(const AccountOperationRegistry& registry, const Uuid& accountID) {
  return registry.generation(accountID).value_or(0);
}

}  // namespace tolvanic
