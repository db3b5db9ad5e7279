#pragma once

#include <stdexcept>

namespace tolvanic {

// The coordinator was built without a mailbox catalogue store, so there is no stored catalogue to read.
class CatalogStorageUnavailableError : public std::runtime_error {
 public:
  CatalogStorageUnavailableError() : std::runtime_error("The mailbox catalogue storage is unavailable.") {}
  friend bool operator==(const CatalogStorageUnavailableError&, const CatalogStorageUnavailableError&) { return true; }
};

}  // namespace tolvanic
