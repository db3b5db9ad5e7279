#pragma once
// The accounts whose save from a draft is running. Written by the account saving part, read by every part that would
// otherwise build a route or a session behind the save. Touched only on the coordinator's strand.

#include <set>

#include "common/uuid.h"

namespace tolvanic {

class SavesInFlight {
 public:
  void begin(const Uuid& accountID) { accountIDs_.insert(accountID); }
  void end(const Uuid& accountID) { accountIDs_.erase(accountID); }
  bool contains(const Uuid& accountID) const { return accountIDs_.contains(accountID); }
  const std::set<Uuid>& accountIDs() const { return accountIDs_; }

 private:
  std::set<Uuid> accountIDs_;
};

}  // namespace tolvanic
