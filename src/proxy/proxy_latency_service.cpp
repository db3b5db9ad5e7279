/*
 * Measures how long a proxy node takes to reach a set of targets, in one of two ways. For a node
 * of a profile it writes a temporary configuration, starts an engine on it, polls the engine's
 * controller until the nodes are loaded, asks for the delays and then stops the engine and deletes
 * the file. For a manually entered node it opens a SOCKS5 connection through the node to each
 * target and times that itself, without an engine. Both ways enter through the actor's strand, and
 * a target that cannot be measured yields an empty value instead of failing the whole result.
 */
#include "proxy/proxy_latency_service.h"

#include "async/attempt.h"
#include "async/cancellation.h"
#include "async/task.h"
#include "async/timeout.h"
#include "common/uuid.h"
#include "proxy/loopback_ports.h"
#include "proxy/private_files.h"
#include "proxy/socks5_upstream_connector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

namespace tolvanic {

namespace {

constexpr std::chrono::seconds kControllerRequestTimeout{2};
constexpr std::chrono::milliseconds kReadinessPollInterval{200};

void removeFileIgnoringErrors(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

struct HostAndPort {
  std::string host;
  // Stays in force when the URL names no port.
  std::int64_t port = 443;
};

// The host and port of an "https://host[:port]/..." URL; nothing when there is no host.
std::optional<HostAndPort> hostOfUrl(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  std::string authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  HostAndPort result;
  std::string portText;
  // An IPv6 address contains colons itself, so the port is looked for only after the closing
  // bracket.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    result.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portText = authority.substr(close + 2);
  } else {
    auto colon = authority.find(':');
    result.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (result.host.empty()) return std::nullopt;
  if (!portText.empty()) {
    // The limit of five digits, all checked, means std::stol can neither overflow nor meet text it
    // cannot parse.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit)) return std::nullopt;
    result.port = std::stol(portText);
  }
  return result;
}

}  // namespace

LatencyProbeError LatencyProbeError::nodeNotFoundInPool(std::string nodeName) {
  // The text is built first because the next statement moves nodeName away.
  std::string text = "Node \"" + nodeName + "\" was not found in the subscription pool.";
  return LatencyProbeError(Kind::nodeNotFoundInPool, text, std::move(nodeName));
}

LatencyProbeError LatencyProbeError::readinessTimedOut() {
  return LatencyProbeError(Kind::readinessTimedOut,
                           "Latency probe sidecar did not become ready within the time budget.", {});
}

std::shared_ptr<ProxyLatencyService> ProxyLatencyService::create(
    const asio::any_io_executor& executor, std::shared_ptr<SidecarProcessControlling> processController,
    std::string workingDirectory, std::shared_ptr<MihomoAPIFetching> apiClient,
    std::shared_ptr<MihomoRawFetching> rawClient, LatencyServiceConfiguration configuration) {
  // The methods call shared_from_this, which needs an object already owned by a shared_ptr.
  return std::shared_ptr<ProxyLatencyService>(new ProxyLatencyService(executor, std::move(processController),
                                                                      std::move(workingDirectory), std::move(apiClient),
                                                                      std::move(rawClient), std::move(configuration)));
}

ProxyLatencyService::ProxyLatencyService(const asio::any_io_executor& executor,
                                         std::shared_ptr<SidecarProcessControlling> processController,
                                         std::string workingDirectory, std::shared_ptr<MihomoAPIFetching> apiClient,
                                         std::shared_ptr<MihomoRawFetching> rawClient,
                                         LatencyServiceConfiguration configuration)
    : Actor(executor),
      processController_(std::move(processController)),
      workingDirectory_(std::move(workingDirectory)),
      apiClient_(std::move(apiClient)),
      rawClient_(std::move(rawClient)),
      configuration_(std::move(configuration)) {
  // Both defaults are filled in here, so the later code dereferences the sleeper and calls the
  // clock without checking them.
  if (!configuration_.sleeper) configuration_.sleeper = &steadyTimerSleeper();
  if (!configuration_.now) configuration_.now = steadyNow();
}

asio::awaitable<NodePingResult> ProxyLatencyService::measureNodeLatency(ProxyProfile profile, std::string nodeName) {
  // The coroutine holds this reference, so the service outlives a measurement even if its owner
  // lets go of it meanwhile.
  auto self = shared_from_this();
  return runOnStrand(
      [self, profile = std::move(profile), nodeName = std::move(nodeName)]() -> asio::awaitable<NodePingResult> {
        co_return co_await self->measureNodeOnStrand(profile, nodeName);
      });
}

asio::awaitable<NodePingResult> ProxyLatencyService::measureNodeOnStrand(ProxyProfile profile, std::string nodeName) {
  const auto& nodes = profile.availableNodes;
  // Checked before a file is written or an engine started, so an unknown name leaves nothing to
  // clean up.
  if (std::none_of(nodes.begin(), nodes.end(), [&](const ImportedProxyNode& node) { return node.name == nodeName; }))
    throw LatencyProbeError::nodeNotFoundInPool(nodeName);

  ensurePrivateDirectory(workingDirectory_);
  auto ports = freeLoopbackPorts(2);
  const NetworkPort mixedPort = ports[0];
  const NetworkPort controllerPort = ports[1];
  const std::string secret = Uuid::random().text();
  std::string text = renderer_.renderProbeConfig(profile, mixedPort, controllerPort, secret);
  // A new name for each measurement keeps overlapping probes apart: the controller derives the
  // engine's home folder and pid file from the configuration's name.
  const std::string configPath = workingDirectory_ + "/latency-probe-" + Uuid::random().text() + ".yaml";
  writePrivateFileAtomically(configPath, text);  // holds the controller secret

  auto start = processController_->startSidecar(configPath, workingDirectory_);
  // The failure is held rather than thrown, so that the configuration with its secret is deleted
  // before the error goes on to the caller.
  auto started = co_await attempt(std::move(start));
  if (started.error) {
    removeFileIgnoringErrors(configPath);
    std::rethrow_exception(started.error);
  }

  // Running out of time comes back as false, not as an exception, so the engine is stopped and the
  // file removed on that path too; only then is the error thrown.
  bool ready = co_await waitForProbeReadiness(controllerPort, secret, static_cast<std::int64_t>(nodes.size()));
  std::map<PingTarget, std::optional<std::int64_t>> latencies;
  if (ready) latencies = co_await measureTargets(nodeName, controllerPort, secret);
  co_await processController_->stopSidecar(*started.value);
  removeFileIgnoringErrors(configPath);
  if (!ready) throw LatencyProbeError::readinessTimedOut();
  co_return NodePingResult{nodeName, std::move(latencies)};
}

asio::awaitable<bool> ProxyLatencyService::waitForProbeReadiness(NetworkPort controllerPort, std::string secret,
                                                                 std::int64_t expectedNodeCount) {
  auto poll = [this, controllerPort, secret, expectedNodeCount](CancellationToken token) {
    return pollProbeReadiness(controllerPort, secret, expectedNodeCount, token);
  };
  // The poll has no end of its own, so this budget is what bounds it. Only its expiry becomes
  // false; other exceptions pass through.
  auto bounded =
      withTimeout(std::move(poll), configuration_.readinessBudget, *configuration_.sleeper);  // named (g++ 12 rule)
  try {
    co_return co_await std::move(bounded);
  } catch (const TimeoutError&) {
    co_return false;
  }
}

asio::awaitable<bool> ProxyLatencyService::pollProbeReadiness(NetworkPort controllerPort, std::string secret,
                                                              std::int64_t expectedNodeCount, CancellationToken token) {
  // Readiness has two stages: first "/version" must answer 200, then the provider must list enough
  // nodes. The first stage is not repeated once passed. With 3 nodes expected, a count of 2 leads
  // to another round and a count of 3 ends the poll. The stages are at least one poll interval
  // apart, because each unfinished round ends in the sleep.
  bool versionAnswered = false;
  const std::vector<URLQueryItem> noQuery;  // named (g++ 12 rule, async/actor.h)
  for (;;) {
    try {
      if (!versionAnswered) {
        auto reply =
            co_await rawClient_->requestRaw("/version", noQuery, controllerPort, secret, kControllerRequestTimeout);
        versionAnswered = reply.status == 200;
      } else {
        auto reply = co_await rawClient_->requestRaw("/providers/proxies", noQuery, controllerPort, secret,
                                                     kControllerRequestTimeout);
        auto count = ControllerReadiness::providerNodeCount(reply.body, renderer_.importedProviderName);
        if (reply.status == 200 && count && *count >= expectedNodeCount) co_return true;
      }
    } catch (const CancellationError&) {
      throw;
    } catch (...) {
    }
    // The requests are not given the token, so this sleep is where the loop notices that it was
    // cancelled.
    co_await configuration_.sleeper->sleep(kReadinessPollInterval, token);
  }
}

asio::awaitable<std::map<PingTarget, std::optional<std::int64_t>>> ProxyLatencyService::measureTargets(
    std::string nodeName, NetworkPort controllerPort, std::string secret) {
  const std::string path = MihomoAPIClient::healthcheckPath(renderer_.importedProviderName, nodeName);
  const auto timeout = configuration_.perRequestTimeout;
  const std::string timeoutText = std::to_string(configuration_.perRequestTimeout.count());

  auto self = shared_from_this();
  // The children run on the executor beneath the strand and may overlap. They therefore work on
  // captured copies and touch the service only to read apiClient_.
  auto executor = strand().get_inner_executor();
  std::vector<std::pair<PingTarget, Task<std::optional<std::int64_t>>>> children;
  for (auto target : kAllPingTargets) {
    auto url = configuration_.targetURLs.count(target) ? configuration_.targetURLs.at(target) : std::string();
    std::vector<URLQueryItem> query{{"url", url}, {"timeout", timeoutText}};
    auto child = [self, path, query, controllerPort, secret,
                  timeout]() -> asio::awaitable<std::optional<std::int64_t>> {
      std::optional<std::int64_t> delay;
      // A second request is sent only if the first gave no delay. Each has the full timeout, so
      // with 5000 ms one target may take about 10 seconds before it is given up as empty.
      for (int attempt = 0; attempt < 2 && !delay; ++attempt) {
        try {
          delay = (co_await self->apiClient_->requestDelay(path, query, controllerPort, secret, timeout)).delayMs;
        } catch (const CancellationError&) {
          throw;
        } catch (...) {
          delay.reset();
        }
      }
      co_return delay;
    };
    children.emplace_back(target, spawn(executor, CancellationToken{}, std::move(child)));
  }
  std::map<PingTarget, std::optional<std::int64_t>> latencies;
  // All children were started in the loop above, so waiting for them in turn takes about as long
  // as the slowest one, not the sum.
  for (auto& [target, task] : children) latencies[target] = co_await task.result();
  co_return latencies;
}

asio::awaitable<NodePingResult> ProxyLatencyService::measureManualNodeLatency(ManualNodeEndpoint endpoint) {
  auto self = shared_from_this();
  return runOnStrand([self, endpoint = std::move(endpoint)]() -> asio::awaitable<NodePingResult> {
    NodePingResult result{endpoint.host + ":" + std::to_string(endpoint.port), {}};
    // Targets are probed one after another, unlike those of a profile node, so the time limits add
    // up: three silent targets at 5 seconds each take about 15.
    for (auto target : kAllPingTargets) result.latencyMs[target] = co_await self->probeManualTarget(target, endpoint);
    co_return result;
  });
}

asio::awaitable<std::optional<std::int64_t>> ProxyLatencyService::probeManualTarget(PingTarget target,
                                                                                    ManualNodeEndpoint endpoint) {
  auto url = configuration_.targetURLs.find(target);
  // A target without a URL, or with one that has no usable host, gives an empty value without any
  // connection being made.
  if (url == configuration_.targetURLs.end()) co_return std::nullopt;
  auto destination = hostOfUrl(url->second);
  if (!destination) co_return std::nullopt;
  std::optional<SOCKS5Credentials> credentials;
  // Credentials are passed on only when both parts are present and not empty; a user name alone
  // means connecting without any.
  if (endpoint.username && !endpoint.username->empty() && endpoint.password && !endpoint.password->empty())
    credentials = SOCKS5Credentials{*endpoint.username, *endpoint.password};

  SOCKS5UpstreamConnector connector(strand().get_inner_executor(), configuration_.sleeper);
  // The clock starts before the connection to the node, so the figure covers reaching the node as
  // well as its SOCKS5 exchange and its own connection to the target. No request is sent to the
  // target afterwards.
  const auto start = configuration_.now();
  // The lambda captures by reference, which holds because this coroutine, and with it the
  // connector and destination, stays suspended until the bounded wait returns.
  auto attempt = [&](CancellationToken token) -> asio::awaitable<std::int64_t> {
    auto pending =
        connector.connect(endpoint.host, endpoint.port, destination->host, destination->port, credentials, token);
    auto channel = co_await pending.result();
    // The connection has already proved the target reachable, so an error while closing it must
    // not discard the measurement.
    std::error_code ignored;
    channel.socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    channel.socket.close(ignored);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(configuration_.now() - start);
    // Fractions are cut off, so 41.9 ms gives 41, and a clock that steps backwards gives 0 instead
    // of a negative delay.
    co_return std::max<std::int64_t>(0, elapsed.count());
  };
  try {
    co_return co_await withTimeout(attempt, configuration_.perRequestTimeout, *configuration_.sleeper);
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    co_return std::nullopt;  // refused, SOCKS5 failure, connect time-out or our own time-out
  }
}

}  // namespace tolvanic
