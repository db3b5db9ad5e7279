/*
 * Delivers notifications synchronously to registered callbacks, with one mutex guarding the
 * registrations. addObserver hands out an observation holding a weak reference and an id;
 * destroying, resetting or overwriting it leads to remove. post copies the matching registrations
 * under the lock and calls them after releasing it. The copies share the observer and its live
 * flag with the map, so a removal during delivery is still seen.
 */
#include "common/notification_center.h"

#include <utility>

namespace tolvanic {

NotificationObservation::NotificationObservation(NotificationObservation&& other) noexcept
    : center_(std::move(other.center_)), id_(std::exchange(other.id_, 0)) {}

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept {
  if (this != &other) {
    // The observer held so far is removed first; once its id is overwritten, nothing could remove
    // it.
    reset();
    center_ = std::move(other.center_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

NotificationObservation::~NotificationObservation() { reset(); }

void NotificationObservation::reset() noexcept {
  // An empty observation, or one that outlived its centre, has nothing to lock and removes
  // nothing.
  if (auto center = center_.lock()) center->remove(id_);
  center_.reset();
  id_ = 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed, so observations dropped during static destruction still find it.
  static auto* center = new std::shared_ptr<NotificationCenter>(make());
  return **center;
}

NotificationObservation NotificationCenter::addObserver(std::optional<std::string> name, Observer observer) {
  std::lock_guard lock(mutex_);
  // Ids start at 1, leaving 0 for an empty observation, and rise, so walking the map gives the
  // order of addition.
  const auto id = ++nextID_;
  registrations_.emplace(id, Registration{std::move(name), std::make_shared<const Observer>(std::move(observer)),
                                          std::make_shared<bool>(true)});
  return NotificationObservation(weak_from_this(), id);
}

void NotificationCenter::remove(std::uint64_t id) noexcept {
  std::lock_guard lock(mutex_);
  auto it = registrations_.find(id);
  if (it == registrations_.end()) return;
  *it->second.live = false;
  registrations_.erase(it);
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<Registration> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, registration] : registrations_)
      if (!registration.name || *registration.name == notification.name) matching.push_back(registration);
  }
  for (const auto& registration : matching) {
    {
      // An observer removed by an earlier one of this delivery is skipped.
      std::lock_guard lock(mutex_);
      if (!*registration.live) continue;
    }
    (*registration.observer)(notification);
  }
}

void NotificationCenter::post(std::string name, std::optional<NotificationUserInfo> userInfo) {
  post(Notification{std::move(name), std::move(userInfo)});
}

}  // namespace tolvanic
