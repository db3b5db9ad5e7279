#pragma once
// A process-wide publish/subscribe service for in-process notifications.
//
// Contract:
// - A notification is a name and a user-info dictionary that is either absent or present (possibly empty): "no user
//   info" and an empty dictionary are different things to observers. There is never a sending object.
// - post() delivers synchronously on the posting thread to every observer of that name (and to observers of every
//   name), in the order they were added, and returns when all of them have returned. It cannot fail: an observer that
//   throws is a programming error and ends the process.
// - Observers are called without the centre's lock held, so an observer may post, add or remove observers. Removing
//   an observer (dropping its NotificationObservation) stops every delivery that starts after the removal; one already
//   running on another thread finishes.
// - Safe from any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/uuid.h"

namespace tolvanic {

using NotificationValue = std::variant<Uuid, std::string, std::int64_t>;
using NotificationUserInfo = std::map<std::string, NotificationValue, std::less<>>;

struct Notification {
  std::string name;
  std::optional<NotificationUserInfo> userInfo;

  friend bool operator==(const Notification&, const Notification&) = default;
};

class NotificationCenter;

/// Keeps an observer registered while it lives. Move-only; an empty one observes nothing.
class NotificationObservation {
 public:
  NotificationObservation() = default;
  NotificationObservation(NotificationObservation&& other) noexcept;
  NotificationObservation& operator=(NotificationObservation&& other) noexcept;
  NotificationObservation(const NotificationObservation&) = delete;
  NotificationObservation& operator=(const NotificationObservation&) = delete;
  ~NotificationObservation();

  /// Removes the observer now (later calls do nothing).
  void reset() noexcept;

 private:
  friend class NotificationCenter;
  NotificationObservation(std::weak_ptr<NotificationCenter> center, std::uint64_t id)
      : center_(std::move(center)), id_(id) {}
  std::weak_ptr<NotificationCenter> center_;
  std::uint64_t id_ = 0;
};

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
 public:
  using Observer = std::function<void(const Notification&)>;

  /// The centre the whole process shares.
  static NotificationCenter& defaultCenter();
  static std::shared_ptr<NotificationCenter> make() {
    return std::shared_ptr<NotificationCenter>(new NotificationCenter);
  }

  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  /// Observes notifications named `name`, or every notification when `name` is absent.
  [[nodiscard]] NotificationObservation addObserver(std::optional<std::string> name, Observer observer);

  void post(const Notification& notification);
  void post(std::string name, std::optional<NotificationUserInfo> userInfo = std::nullopt);

 private:
  friend class NotificationObservation;
  struct Registration {
    std::optional<std::string> name;
    std::shared_ptr<const Observer> observer;
    std::shared_ptr<bool> live;  // cleared under the lock on removal
  };

  NotificationCenter() = default;
  void remove(std::uint64_t id) noexcept;

  std::mutex mutex_;
  std::map<std::uint64_t, Registration> registrations_;
  std::uint64_t nextID_ = 0;
};

}  // namespace tolvanic
