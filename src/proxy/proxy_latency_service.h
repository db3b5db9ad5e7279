#pragma once
// Names (README): `Mihomo…` is the proxy engine child process (a Clash-compatible engine).

#include "async/actor.h"
#include "async/clock.h"
#include "common/network_port.h"
#include "domain/node_ping_result.h"
#include "domain/proxy_profile.h"
#include "proxy/mihomo_api_client.h"
#include "proxy/mihomo_config_renderer.h"
#include "proxy/mihomo_process_controller.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvanic {

struct ManualNodeEndpoint {
  std::string host;
  std::int64_t port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;
};

struct LatencyServiceConfiguration {
  std::chrono::milliseconds perRequestTimeout{5000};
  std::chrono::milliseconds readinessBudget{10000};
  // The readiness budget, its polls and the manual node's time-out wait on it; it must outlive the service.
  Sleeper* sleeper = &steadyTimerSleeper();
  // The clock a manual node's CONNECT is timed on: the sleeper's, so a time-out and a measure agree.
  NowFunction now = steadyNow();
  // The public sites measured. Outside addresses, so settings: tests point them at loopback.
  std::map<PingTarget, std::string> targetURLs{{PingTarget::baidu, "https://www.baidu.com/"},
                                               {PingTarget::google, "https://www.google.com/generate_204"},
                                               {PingTarget::github, "https://github.com/"}};
};

class LatencyProbeError : public std::runtime_error {
 public:
  enum class Kind { nodeNotFoundInPool, readinessTimedOut };
  static LatencyProbeError nodeNotFoundInPool(std::string nodeName);
  static LatencyProbeError readinessTimedOut();
  Kind kind() const { return kind_; }
  const std::string& nodeName() const { return nodeName_; }
  friend bool operator==(const LatencyProbeError& a, const LatencyProbeError& b) {
    return a.kind_ == b.kind_ && a.nodeName_ == b.nodeName_;
  }

 private:
  LatencyProbeError(Kind kind, const std::string& text, std::string nodeName)
      : std::runtime_error(text), kind_(kind), nodeName_(std::move(nodeName)) {}
  Kind kind_;
  std::string nodeName_;
};

// How the coordinator measures a node of a Clash profile.
class NodeLatencyMeasuring {
 public:
  virtual ~NodeLatencyMeasuring() = default;
  virtual asio::awaitable<NodePingResult> measureNodeLatency(ProxyProfile profile, std::string nodeName) = 0;
};

// Measures how fast a node reaches the target sites. A Clash node gets a short-lived probe sidecar of its own with a
// REST controller (never a sidecar that carries mail); a manual SOCKS5 node is timed by SOCKS5 CONNECTs through it.
// An actor: calls may interleave at their waits but share no ports, files, secrets or sidecars.
class ProxyLatencyService : public Actor,
                            public NodeLatencyMeasuring,
                            public std::enable_shared_from_this<ProxyLatencyService> {
 public:
  static std::shared_ptr<ProxyLatencyService> create(const asio::any_io_executor& executor,
                                                     std::shared_ptr<SidecarProcessControlling> processController,
                                                     std::string workingDirectory,
                                                     std::shared_ptr<MihomoAPIFetching> apiClient,
                                                     std::shared_ptr<MihomoRawFetching> rawClient,
                                                     LatencyServiceConfiguration configuration = {});

  // LatencyProbeError, or the error of creating the folder, writing the configuration or starting the sidecar.
  asio::awaitable<NodePingResult> measureNodeLatency(ProxyProfile profile, std::string nodeName) override;
  // Never fails. The CONNECT goes to the port of the target URL (443 when it names none).
  asio::awaitable<NodePingResult> measureManualNodeLatency(ManualNodeEndpoint endpoint);

 private:
  ProxyLatencyService(const asio::any_io_executor& executor,
                      std::shared_ptr<SidecarProcessControlling> processController, std::string workingDirectory,
                      std::shared_ptr<MihomoAPIFetching> apiClient, std::shared_ptr<MihomoRawFetching> rawClient,
                      LatencyServiceConfiguration configuration);

  asio::awaitable<NodePingResult> measureNodeOnStrand(ProxyProfile profile, std::string nodeName);
  asio::awaitable<bool> waitForProbeReadiness(NetworkPort controllerPort, std::string secret,
                                              std::int64_t expectedNodeCount);
  // Polls the controller until it lists `expectedNodeCount` nodes; ends only when ready or cancelled.
  asio::awaitable<bool> pollProbeReadiness(NetworkPort controllerPort, std::string secret,
                                           std::int64_t expectedNodeCount, CancellationToken token);
  asio::awaitable<std::map<PingTarget, std::optional<std::int64_t>>> measureTargets(std::string nodeName,
                                                                                    NetworkPort controllerPort,
                                                                                    std::string secret);
  asio::awaitable<std::optional<std::int64_t>> probeManualTarget(PingTarget target, ManualNodeEndpoint endpoint);

  std::shared_ptr<SidecarProcessControlling> processController_;
  std::string workingDirectory_;
  std::shared_ptr<MihomoAPIFetching> apiClient_;
  std::shared_ptr<MihomoRawFetching> rawClient_;
  LatencyServiceConfiguration configuration_;
  MihomoConfigRenderer renderer_{"IMPORTED", "MAIL-SELECTED"};
};

}  // namespace tolvanic
