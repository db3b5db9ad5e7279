#pragma once
// Who is using an account's route right now. Every piece of work that takes a route (a sync, a catalogue refresh,
// a body fetch, a delivery...) holds a lease from before it prepares the route until it is done with it. A failure
// tears a freshly built route down only when it is the last lease: a route others took meanwhile stays theirs, and
// the last of them decides. Safe from any thread.

#include <map>
#include <memory>
#include <mutex>

#include "common/uuid.h"

namespace tolvanic {

class RouteUsers {
 public:
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    /// This user's preparation built the route rather than finding it.
    void markBuilt();
    /// The route carried this user to its server (a session connected, or the server answered).
    void markProven();
    /// Whether a failure of this user should end the route: it is the last user, the route was built while this
    /// user's group held it, and no user of that group ever reached the server through it.
    bool endsRouteOnFailure() const;
    /// Gives the lease back now (later calls and the destructor do nothing).
    void release();

   private:
    friend class RouteUsers;
    Lease(std::shared_ptr<RouteUsers> users, Uuid accountID) : users_(std::move(users)), accountID_(accountID) {}
    std::shared_ptr<RouteUsers> users_;
    Uuid accountID_;
  };

  /// A lease on the account's route; the table lives as long as any lease does.
  static Lease take(const std::shared_ptr<RouteUsers>& users, const Uuid& accountID);
  /// How many leases the account's route has.
  int userCount(const Uuid& accountID) const;

 private:
  struct Record {
    int users = 0;
    bool built = false;
    bool proven = false;
  };
  mutable std::mutex mutex_;
  std::map<Uuid, Record> records_;
};

}  // namespace tolvanic
