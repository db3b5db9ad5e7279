#pragma once
// The subscription refresh service: a background loop that, every pollInterval, downloads again each Clash
// subscription whose last download is refreshInterval or more ago, stores the new node list with a fresh time stamp
// and then posts didUpdateProxyProfilesNotification once when it stored anything. Clash files and manual nodes are
// never touched. It reaches the store only through the coordinator's face and the network only through its
// downloader.
//
// Contract:
// - An actor: start, stop and the cycle run on its strand. start spawns the loop once; stop cancels it but lets a
//   cycle under way run to its end. The loop holds the service weakly; destroying the service ends the loop at its
//   next pause. Cycles never overlap: a cycle started while one runs returns at once.
// - The first cycle runs at once; each later one begins max(pollInterval, 1 s) after the previous one ended (a NaN
//   pollInterval counts as 900 s; the pause saturates).
// - Due rule at time t: no stamp is due; otherwise age = t - stamp is due at age >= refreshInterval when that is
//   above 0, at age >= 0 otherwise (a stamp in the future is never due).
// - A profile's download is followed by a fresh read of the store: the profile is stored only when it still
//   exists with the same subscription address and is still due, and then as the latest stored copy with only its
//   nodes and stamp replaced. A failed download never empties a profile.
// - Failures go to the proxy logger at error level with the profile id; the subscription address (it carries the
//   provider's token) and texts that may quote it are never logged. The notification is posted from the
//   service's executor; observers move to their own thread.

#include <chrono>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/clock.h"
#include "async/task.h"
#include "common/notification_center.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "proxy/clash_file_import.h"

namespace tolvanic {

class SubscriptionRefreshService final : public Actor, public std::enable_shared_from_this<SubscriptionRefreshService> {
 public:
  struct Configuration {
    double refreshInterval = 86400;  // seconds
    double pollInterval = 900;       // seconds
    NowFunction now = systemNow();
    Sleeper* sleeper = nullptr;            // the pauses between cycles; the steady timer when null
    NotificationCenter* center = nullptr;  // the process's default centre when null
  };

  static std::shared_ptr<SubscriptionRefreshService> create(const asio::any_io_executor& executor,
                                                            std::shared_ptr<PrototypeCoordinating> coordinator,
                                                            std::shared_ptr<SubscriptionDownloading> downloader,
                                                            Configuration configuration);
  SubscriptionRefreshService(const asio::any_io_executor& executor, std::shared_ptr<PrototypeCoordinating> coordinator,
                             std::shared_ptr<SubscriptionDownloading> downloader, Configuration configuration);
  ~SubscriptionRefreshService() override;

  asio::awaitable<void> start();
  asio::awaitable<void> stop();
  /// One cycle; never fails. The loop is its only caller in the application.
  asio::awaitable<void> runCycle();

  asio::awaitable<bool> isStarted();

  /// The due rule above.
  static bool isDue(const ProxyProfile& profile, std::chrono::system_clock::time_point at, double refreshInterval);
  /// The pause between cycles for a configured pollInterval.
  static std::chrono::nanoseconds pauseFor(double pollInterval);

 private:
  asio::awaitable<void> startOnStrand();
  asio::awaitable<void> stopOnStrand();
  asio::awaitable<void> cycleOnStrand();
  asio::awaitable<bool> refreshProfile(ProxyProfile profile);

  const std::shared_ptr<PrototypeCoordinating> coordinator_;
  const std::shared_ptr<SubscriptionDownloading> downloader_;
  const Configuration configuration_;
  std::optional<Task<void>> refreshLoop_;
  bool isRunningCycle_ = false;
};

}  // namespace tolvanic
