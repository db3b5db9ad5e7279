/*
 * Keeps stored Clash subscriptions current in the background. start spawns refreshLoop, which
 * alternates between a cycle and a pause; a cycle loads the profiles, picks the due ones and hands
 * them one by one to refreshProfile, which downloads, rereads the store and saves. The public
 * calls hop onto the actor's strand, where the loop handle and the cycle flag are used without a
 * lock. A failed refresh is logged and leaves the old stamp, so the profile is still due at the
 * next cycle.
 */
#include "coordinator/subscription_refresh_service.h"

#include <yaml-cpp/exceptions.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "async/cancellation.h"
#include "async/seconds_duration.h"
#include "common/error_description.h"
#include "common/timestamp.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "diagnostics/tolvanic_logger.h"
#include "proxy/http_client.h"
#include "proxy/subscription_url.h"

namespace tolvanic {

namespace {

// In seconds. Replaces a NaN pollInterval, and sets the pause of a loop pass that finds the
// service gone.
constexpr double defaultPollInterval = 900;

// What a log line may say about a failure. libcurl's own error texts can quote the address, so transport failures
// are told by their kind alone.
std::string loggableDescription(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpTransportError& transport) {
    switch (transport.kind()) {
      case HttpTransportError::Kind::invalidRequest:
        return "the request could not be made";
      case HttpTransportError::Kind::cannotResolveHost:
        return "the server's name could not be resolved";
      case HttpTransportError::Kind::cannotConnect:
        return "the server could not be reached";
      case HttpTransportError::Kind::timedOut:
        return "the request timed out";
      case HttpTransportError::Kind::tlsFailure:
        return "the secure connection failed";
      case HttpTransportError::Kind::responseTooLarge:
        return "the answer was too large";
      case HttpTransportError::Kind::failed:
        break;
    }
    return "the request failed";
  } catch (...) {
    return errorDescription(error);
  }
}

void logProfileFailure(const ProxyProfile& profile, const std::exception_ptr& error) {
  TolvanicLogger::proxy().error("automatic subscription refresh failed for profile " + profile.id.text() + ": " +
                                loggableDescription(error));
}

// Null when the source is not a Clash subscription. The result points into the profile, so it must
// not be used once the profile is moved from or destroyed.
const std::string* subscriptionAddress(const ProxyProfile& profile) {
  const auto* subscription = std::get_if<ProxySource::ClashSubscription>(&profile.source.value);
  return subscription ? &subscription->urlString : nullptr;
}

asio::awaitable<void> refreshLoop(std::weak_ptr<SubscriptionRefreshService> weak, Sleeper* sleeper,
                                  std::chrono::nanoseconds pause, CancellationToken token) {
  for (;;) {
    if (token.isCancelled()) co_return;
    auto nextPause = SubscriptionRefreshService::pauseFor(defaultPollInterval);
    // The strong reference lasts for this block only: it keeps the service alive through a cycle,
    // and is dropped before the sleep so that the pause does not.
    if (auto service = weak.lock()) {
      co_await service->runCycle();
      nextPause = pause;
    }
    if (token.isCancelled()) co_return;
    try {
      co_await sleeper->sleep(nextPause, token);
    } catch (const CancellationError&) {
      // A stop ended the pause; the check above ends the loop.
    }
  }
}

// Clears the cycle flag on every way out of a cycle.
class CycleFlag {
 public:
  explicit CycleFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~CycleFlag() { flag_ = false; }
  CycleFlag(const CycleFlag&) = delete;
  CycleFlag& operator=(const CycleFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

std::shared_ptr<SubscriptionRefreshService> SubscriptionRefreshService::create(
    const asio::any_io_executor& executor, std::shared_ptr<PrototypeCoordinating> coordinator,
    std::shared_ptr<SubscriptionDownloading> downloader, Configuration configuration) {
  return std::make_shared<SubscriptionRefreshService>(executor, std::move(coordinator), std::move(downloader),
                                                      std::move(configuration));
}

SubscriptionRefreshService::SubscriptionRefreshService(const asio::any_io_executor& executor,
                                                       std::shared_ptr<PrototypeCoordinating> coordinator,
                                                       std::shared_ptr<SubscriptionDownloading> downloader,
                                                       Configuration configuration)
    : Actor(executor),
      coordinator_(std::move(coordinator)),
      downloader_(std::move(downloader)),
      configuration_(std::move(configuration)) {}

SubscriptionRefreshService::~SubscriptionRefreshService() = default;

bool SubscriptionRefreshService::isDue(const ProxyProfile& profile, std::chrono::system_clock::time_point at,
                                       double refreshInterval) {
  if (!profile.lastSubscriptionUpdatedAt) return true;
  const double age = Timestamp::fromSystemClock(at).secondsSince(*profile.lastSubscriptionUpdatedAt);
  // With an interval of 86400, a stamp 90000 s old is due and one 3600 s old is not. With an
  // interval of 0, below 0 or NaN, a stamp of this very moment is already due.
  return refreshInterval > 0 ? age >= refreshInterval : age >= 0;
}

std::chrono::nanoseconds SubscriptionRefreshService::pauseFor(double pollInterval) {
  // NaN has to go first: std::max(NaN, 1.0) compares false and would return the NaN. Afterwards 0
  // or -5 becomes 1 s, and 900 stays 900 s.
  if (std::isnan(pollInterval)) pollInterval = defaultPollInterval;
  return saturatingNanoseconds(std::max(pollInterval, 1.0));
}

asio::awaitable<void> SubscriptionRefreshService::start() {
  return runOnStrand(&SubscriptionRefreshService::startOnStrand);
}
asio::awaitable<void> SubscriptionRefreshService::stop() {
  return runOnStrand(&SubscriptionRefreshService::stopOnStrand);
}
asio::awaitable<void> SubscriptionRefreshService::runCycle() {
  return runOnStrand(&SubscriptionRefreshService::cycleOnStrand);
}

asio::awaitable<bool> SubscriptionRefreshService::isStarted() {
  // The captured self keeps the service alive until the strand has run the lambda.
  return callOnStrand([self = shared_from_this()] { return self->refreshLoop_.has_value(); });
}

asio::awaitable<void> SubscriptionRefreshService::startOnStrand() {
  // A start while the handle is held does nothing. After a stop the handle is empty, so a new loop
  // is spawned even if the old one is still finishing its cycle; isRunningCycle_ then makes the
  // new loop's first cycle return at once.
  if (refreshLoop_) co_return;
  Sleeper* sleeper = configuration_.sleeper ? configuration_.sleeper : &steadyTimerSleeper();
  // The service owns the task, so a strong pointer in the loop would make the two keep each other
  // alive.
  auto loop = [weak = weak_from_this(), sleeper, pause = pauseFor(configuration_.pollInterval)](
                  CancellationToken token) { return refreshLoop(weak, sleeper, pause, std::move(token)); };
  CancellationToken never;
  // The loop runs on the executor beneath the strand and enters the strand through runCycle.
  // Nothing cancels the token given here; the loop is ended through the task handle.
  refreshLoop_.emplace(spawn(strand().get_inner_executor(), never, std::move(loop)));
}

asio::awaitable<void> SubscriptionRefreshService::stopOnStrand() {
  // Emptying the member first makes isStarted false from here on and a second stop harmless. The
  // task is detached, not awaited, so stop returns without waiting for a cycle under way.
  if (auto loop = std::exchange(refreshLoop_, std::nullopt)) {
    loop->cancel();
    loop->detach("proxy: subscription refresh loop");
  }
  co_return;
}

asio::awaitable<void> SubscriptionRefreshService::cycleOnStrand() {
  // The strand is free whenever a cycle is suspended on the store or a download, so a second call
  // can get in here; the strand alone would not keep cycles apart.
  if (isRunningCycle_) co_return;
  CycleFlag running(isRunningCycle_);

  std::vector<ProxyProfile> profiles;
  try {
    profiles = co_await coordinator_->loadProxyProfiles();
  } catch (...) {
    TolvanicLogger::proxy().error("automatic subscription refresh could not load profiles: " +
                                  loggableDescription(std::current_exception()));
    co_return;
  }
  // Read once, so that all profiles are judged by the same time however long the downloads before
  // them take. refreshProfile reads the clock again for its own check.
  const auto now = configuration_.now();
  bool changed = false;
  for (auto& profile : profiles) {
    const auto* address = subscriptionAddress(profile);
    if (!address || !isDue(profile, now, configuration_.refreshInterval)) continue;
    // An address that forms no URL is passed over without a log line and keeps its stamp, so it is
    // met again at each cycle.
    if (!formsSubscriptionURL(*address)) continue;
    // address points into the profile that is moved from here, so it must not be read after this
    // call.
    if (co_await refreshProfile(std::move(profile))) changed = true;
  }
  if (changed) {
    auto& center = configuration_.center ? *configuration_.center : NotificationCenter::defaultCenter();
    center.post(std::string(didUpdateProxyProfilesNotification));
  }
}

asio::awaitable<bool> SubscriptionRefreshService::refreshProfile(ProxyProfile profile) {
  // Requires a profile whose source is a Clash subscription, which the cycle has checked; for
  // another source the pointer would be null.
  const std::string address = *subscriptionAddress(profile);
  std::vector<ImportedProxyNode> nodes;
  std::vector<ProxyProfile> latest;
  try {
    nodes = co_await downloader_->downloadNodes(address);
    // If this second read fails, the downloaded nodes are dropped as well: without the latest copy
    // nothing can be compared or merged.
    latest = co_await coordinator_->loadProxyProfiles();
  } catch (...) {
    logProfileFailure(profile, std::current_exception());
    co_return false;
  }
  auto found = std::find_if(latest.begin(), latest.end(), [&](const auto& p) { return p.id == profile.id; });
  // Deleted, re-pointed or refreshed while downloading: the newer state wins.
  if (found == latest.end()) co_return false;
  const auto* latestAddress = subscriptionAddress(*found);
  if (!latestAddress || *latestAddress != address) co_return false;
  // For example, the user refreshes the same profile while this download runs: its stamp is now a
  // few seconds old, far below 86400, so the nodes fetched here are dropped.
  if (!isDue(*found, configuration_.now(), configuration_.refreshInterval)) co_return false;

  // Starting from the copy just read keeps changes made to the other fields during the download.
  ProxyProfile updated = *found;
  updated.availableNodes = std::move(nodes);
  updated.lastSubscriptionUpdatedAt = Timestamp::fromSystemClock(configuration_.now());
  try {
    co_await coordinator_->saveProxyProfile(std::move(updated));
  } catch (...) {
    logProfileFailure(profile, std::current_exception());
    co_return false;
  }
  co_return true;
}

}  // namespace tolvanic
