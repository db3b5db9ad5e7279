#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "coordinator/support/call_log.h"
#include "proxy/proxy_latency_service.h"
#include "proxy/proxy_runtime_manager.h"

namespace tolvanic {

// The proxy runtime for tests. prepareSession reuses an account's session while profile and node are unchanged and
// otherwise starts a new one, raising the account's epoch as the real runtime does; its endpoints are loopback ports
// derived from the account's servers. Calls are logged as "runtime.<method>(<account id>[,<profile id>,<node>])".
class RecordingProxyRuntime final : public ProxySessionPreparing {
 public:
  explicit RecordingProxyRuntime(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  asio::awaitable<PreparedRoute> prepareRoute(MailAccount account, ProxyProfile profile,
                                              std::optional<std::string> nodeName, CancellationToken token) override;
  using ProxySessionPreparing::prepareSession;
  asio::awaitable<MailTunnelEndpoints> prepareSession(MailAccount account, ProxyProfile profile,
                                                      std::optional<std::string> nodeName,
                                                      CancellationToken token) override;
  asio::awaitable<std::int64_t> runtimeEpoch(Uuid accountID) override;
  asio::awaitable<std::int64_t> advanceRuntimeEpoch(Uuid accountID) override;
  asio::awaitable<void> stopSession(Uuid accountID) override;
  asio::awaitable<void> stopAllSessions() override;
  asio::awaitable<std::string> egressIPAddress(Uuid accountID) override;
  asio::awaitable<std::string> directPublicIPAddress() override;
  /// What setEngineNodeAnswers set (nothing to tell unless set); not logged.
  asio::awaitable<std::optional<bool>> engineNodeAnswers(Uuid accountID) override;

  /// The endpoints a session prepared for `account` gets.
  static MailTunnelEndpoints tunnelEndpointsFor(const MailAccount& account);
  void setEgressIPAddress(std::string address);
  void setDirectPublicIPAddress(std::string address);
  void setEngineNodeAnswers(std::optional<bool> answers);
  bool hasSession(const Uuid& accountID) const;
  std::int64_t epoch(const Uuid& accountID) const;
  /// Waits until prepareRoute has handed out `count` routes in all, built or shared; false once `limit` passed.
  bool waitForRoutesHandedOut(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::size_t routesHandedOut() const;

 private:
  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::map<Uuid, std::string> sessions_;  // account -> "profile|node" of its running session
  std::map<Uuid, std::int64_t> epochs_;
  std::size_t handedOut_ = 0;
  mutable std::condition_variable handedOutChanged_;
  std::string egressAddress_ = "203.0.113.7";
  std::string directAddress_ = "198.51.100.1";
  std::optional<bool> engineNodeAnswers_;
};

// The latency service for tests: answers every node with the latencies set for it (none: every target silent).
class RecordingLatencyService final : public NodeLatencyMeasuring {
 public:
  explicit RecordingLatencyService(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  asio::awaitable<NodePingResult> measureNodeLatency(ProxyProfile profile, std::string nodeName) override;
  void setResult(NodePingResult result);

 private:
  std::shared_ptr<CallLog> log_;
  std::mutex mutex_;
  std::map<std::string, NodePingResult> results_;
};

}  // namespace tolvanic
