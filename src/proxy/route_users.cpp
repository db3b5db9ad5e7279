/*
 * Keeps one record per account under a single mutex: how many leases are out, and whether the
 * route was built and proven. take() raises the count and hands out a move-only lease; markBuilt()
 * and markProven() set flags that the account's current leases share; release() erases the record
 * with the last lease, so the next group of users starts with both flags unset.
 */
#include "proxy/route_users.h"

#include <utility>

namespace tolvanic {

RouteUsers::Lease RouteUsers::take(const std::shared_ptr<RouteUsers>& users, const Uuid& accountID) {
  std::lock_guard lock(users->mutex_);
  ++users->records_[accountID].users;
  return Lease(users, accountID);
}

int RouteUsers::userCount(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  auto found = records_.find(accountID);
  return found == records_.end() ? 0 : found->second.users;
}

// Emptying the source means that one take() is matched by one decrement.
RouteUsers::Lease::Lease(Lease&& other) noexcept
    : users_(std::exchange(other.users_, nullptr)), accountID_(other.accountID_) {}

RouteUsers::Lease& RouteUsers::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    users_ = std::exchange(other.users_, nullptr);
    accountID_ = other.accountID_;
  }
  return *this;
}

RouteUsers::Lease::~Lease() { release(); }

void RouteUsers::Lease::markBuilt() {
  if (!users_) return;
  std::lock_guard lock(users_->mutex_);
  users_->records_[accountID_].built = true;
}

void RouteUsers::Lease::markProven() {
  if (!users_) return;
  std::lock_guard lock(users_->mutex_);
  users_->records_[accountID_].proven = true;
}

bool RouteUsers::Lease::endsRouteOnFailure() const {
  if (!users_) return false;
  std::lock_guard lock(users_->mutex_);
  const auto& record = users_->records_[accountID_];
  return record.users == 1 && record.built && !record.proven;
}

void RouteUsers::Lease::release() {
  if (!users_) return;
  {
    std::lock_guard lock(users_->mutex_);
    auto found = users_->records_.find(accountID_);
    if (found != users_->records_.end() && --found->second.users <= 0) users_->records_.erase(found);
  }
  // Dropped after the lock's scope ends: this may be the last reference, and the mutex must not be
  // destroyed while locked.
  users_.reset();
}

}  // namespace tolvanic
