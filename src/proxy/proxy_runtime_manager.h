#pragma once
// Names (README): `Mihomo…` is the proxy engine child process (a Clash-compatible engine).

#include "async/actor.h"
#include "async/cancellation.h"
#include "async/turn_queue.h"
#include "common/connection_ports.h"
#include "common/uuid.h"
#include "domain/classified_error.h"
#include "domain/mail_account.h"
#include "domain/mail_protocol.h"
#include "domain/mail_tunnel_endpoint.h"
#include "domain/manual_proxy_settings.h"
#include "domain/proxy_profile.h"
#include "proxy/mihomo_api_client.h"
#include "proxy/mihomo_config_renderer.h"
#include "proxy/mihomo_process_controller.h"
#include "proxy/port_allocator.h"
#include "proxy/public_ip_address_service.h"
#include "proxy/route_users.h"
#include "proxy/socks5_handshake.h"
#include "proxy/tcp_forwarder.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvanic {

// An account's route as one preparation left it: its endpoints, and whether this very call built the session
// (raising the runtime epoch) rather than finding one, also one that another caller built while this one waited.
struct PreparedRoute {
  MailTunnelEndpoints tunnels;
  bool built = false;
};

// How the coordinator holds the proxy runtime: an account's route before its mail connections.
class ProxySessionPreparing {
 public:
  virtual ~ProxySessionPreparing() = default;
  // Cancelling `token` stops the preparation at its next await with CancellationError; whatever it had started for
  // the new route is stopped again.
  virtual asio::awaitable<PreparedRoute> prepareRoute(MailAccount account, ProxyProfile profile,
                                                      std::optional<std::string> nodeName, CancellationToken token) = 0;
  // prepareRoute's endpoints alone.
  virtual asio::awaitable<MailTunnelEndpoints> prepareSession(MailAccount account, ProxyProfile profile,
                                                              std::optional<std::string> nodeName,
                                                              CancellationToken token) = 0;
  asio::awaitable<MailTunnelEndpoints> prepareSession(MailAccount account, ProxyProfile profile,
                                                      std::optional<std::string> nodeName) {
    const CancellationToken never;
    return prepareSession(std::move(account), std::move(profile), std::move(nodeName), never);
  }
  virtual asio::awaitable<std::int64_t> runtimeEpoch(Uuid accountID) = 0;
  virtual asio::awaitable<std::int64_t> advanceRuntimeEpoch(Uuid accountID) = 0;
  virtual asio::awaitable<void> stopSession(Uuid accountID) = 0;
  virtual asio::awaitable<void> stopAllSessions() = 0;
  virtual asio::awaitable<std::string> egressIPAddress(Uuid accountID) = 0;
  virtual asio::awaitable<std::string> directPublicIPAddress() = 0;
  // What the relay in front of an account's servers learnt of the failed connection with these ports (seen from the
  // mail client's side); nothing when no relay of this runtime carried it or it learnt nothing. Any thread.
  virtual std::optional<RelayFailureRecord> relayFailure(const ConnectionPorts& ports) const {
    (void)ports;
    return std::nullopt;
  }
  // Whether the node of the account's running engine answers the engine's own delay test: false when the test ran
  // out of time (the node is silent), absent when there is no engine node to ask or the engine could not tell.
  virtual asio::awaitable<std::optional<bool>> engineNodeAnswers(Uuid accountID) {
    (void)accountID;
    co_return std::nullopt;
  }

  /// A lease on the account's route, held by a piece of work from before it prepares the route until it is done.
  RouteUsers::Lease takeRoute(const Uuid& accountID) { return RouteUsers::take(routeUsers_, accountID); }
  const RouteUsers& routeUsers() const { return *routeUsers_; }

 private:
  const std::shared_ptr<RouteUsers> routeUsers_ = std::make_shared<RouteUsers>();
};

// One account's live route.
struct PreparedProxySession {
  Uuid accountID;
  Uuid profileID;
  std::string sourceSignature;
  std::optional<ProcessHandle> processHandle;  // the account's engine sidecar; absent for a manual node
  std::optional<std::string> configPath;       // absent for a manual node
  // The sidecar's controller, its secret and the node it routes through, for the engine's delay test of the node.
  std::optional<NetworkPort> controllerPort;
  std::string controllerSecret;
  std::optional<std::string> nodeName;
  std::string upstreamSocksHost;
  std::int64_t upstreamSocksPort = 0;
  std::optional<SOCKS5Credentials> upstreamCredentials;  // always absent for a sidecar
  std::map<MailProtocol, MailTunnelEndpoint> tunnels;
  std::map<MailProtocol, TCPForwarderPlan> forwarderPlans;
  std::map<MailProtocol, TCPForwarderHandle> forwarderHandles;

  friend bool operator==(const PreparedProxySession&, const PreparedProxySession&) = default;
};

// A cancelled preparation classes as cancelled, the others as proxyUnavailable; a manual node's transport that is not
// SOCKS5 is permanent, a password not found may pass.
class ProxyRuntimeManagerError : public std::runtime_error, public ClassifiedError {
 public:
  enum class Kind { preparationCancelled, unsupportedManualTransport, manualCredentialResolutionFailed };
  ProxyRuntimeManagerError(Kind kind, const Uuid& accountID);
  Kind kind() const { return kind_; }
  const Uuid& accountID() const { return accountID_; }
  MailboxOperationFailure failureClass() const noexcept override {
    return kind_ == Kind::preparationCancelled ? MailboxOperationFailure::cancelled
                                               : MailboxOperationFailure::proxyUnavailable;
  }
  RetryClass retryClass() const noexcept override {
    return kind_ == Kind::unsupportedManualTransport ? RetryClass::permanent : RetryClass::temporary;
  }
  friend bool operator==(const ProxyRuntimeManagerError& a, const ProxyRuntimeManagerError& b) {
    return a.kind_ == b.kind_ && a.accountID_ == b.accountID_;
  }

 private:
  Kind kind_;
  Uuid accountID_;
};

// From a password reference to the password; nothing when there is none.
using ProxyCredentialResolver =
    std::function<asio::awaitable<std::optional<std::string>>(std::string passwordReference)>;

// Owns every account's proxy session: two loopback listeners (IMAP, SMTP) relaying through a SOCKS5 upstream, which
// is the account's own engine sidecar for a Clash node or the profile's manual SOCKS5 node. An actor; reentrant at
// every await (state is re-read after each).
//
// - One preparation per account at a time: a later one waits for those under way and before it (in arrival order;
//   its token ends the wait with CancellationError), then reuses or replaces their session as below. Two windows or
//   services that reach the same account at once thus share one route instead of one failing.
// - The source signature (profile, node and the account's IMAP and SMTP host and port) decides reuse: an equal one
//   returns the session's endpoints untouched; another one tears the old session down before anything new starts,
//   so the new listeners and sidecar take the same ports.
// - The runtime epoch rises with every committed new session and every advanceRuntimeEpoch; the session generation
//   rises with every stop and every sidecar exit, and a preparation that sees it change discards what it built.
// - A stop (or a sidecar exit) of an account whose preparation waits for its sidecar stops that sidecar at once;
//   the preparation ends with preparationCancelled and leaves no listener, sidecar or configuration file. Those
//   waiting for their turn meanwhile end with preparationCancelled too.
// - A session is always removed from the table before its listeners and sidecar are stopped; stops never fail.
// - A sidecar that exits on its own drops its session (listeners closed, configuration deleted); the next
//   preparation builds a new one on the same ports.
// - Ports that another program holds (a listener's bind or the engine's finds one taken) are not fought over: the
//   try is undone and the account moves on to the next free ports of the allocator, up to kPortTries tries. The
//   engine's controller port is no port of the account: found taken, the next try picks another one and the
//   account keeps its ports. An engine counts as up only once its own controller, asked with the configuration's
//   secret, names the mixed port as its listener's, so the listeners never relay to a stranger that took that port
//   first.
class ProxyRuntimeManager : public Actor,
                            public ProxySessionPreparing,
                            public std::enable_shared_from_this<ProxyRuntimeManager> {
 public:
  using CrashCallback = std::function<void(Uuid accountID)>;
  // How often a preparation tries the account's ports, moving on after each try that found one taken (or trying
  // again with another controller port).
  static constexpr int kPortTries = 8;

  // Without a fetcher the manager makes a PublicIPAddressService with the default settings, whose blocking
  // requests run on `executor`.
  static std::shared_ptr<ProxyRuntimeManager> create(
      const asio::any_io_executor& executor, std::shared_ptr<PortAllocator> allocator,
      std::shared_ptr<SidecarProcessControlling> processController, std::string workingDirectory,
      TCPForwarder& forwarder, std::optional<ProxyCredentialResolver> credentialResolver = std::nullopt,
      std::shared_ptr<PublicIPAddressFetching> publicIPAddressFetcher = nullptr);

  // Callable from any thread; the callback is called with the account whose sidecar exited, outside any lock.
  CrashCallback crashCallback() const;
  void setCrashCallback(CrashCallback callback);

  asio::awaitable<PreparedRoute> prepareRoute(MailAccount account, ProxyProfile profile,
                                              std::optional<std::string> nodeName, CancellationToken token) override;
  using ProxySessionPreparing::prepareSession;
  asio::awaitable<MailTunnelEndpoints> prepareSession(MailAccount account, ProxyProfile profile,
                                                      std::optional<std::string> nodeName,
                                                      CancellationToken token) override;
  asio::awaitable<std::int64_t> runtimeEpoch(Uuid accountID) override;
  asio::awaitable<std::int64_t> advanceRuntimeEpoch(Uuid accountID) override;
  asio::awaitable<std::optional<PreparedProxySession>> preparedSession(Uuid accountID);
  // PublicIPAddressLookupError::noPreparedProxySession without a session; otherwise the fetcher's result.
  asio::awaitable<std::string> publicIPAddress(Uuid accountID);
  asio::awaitable<std::string> egressIPAddress(Uuid accountID) override { return publicIPAddress(accountID); }
  asio::awaitable<std::string> directPublicIPAddress() override;
  std::optional<RelayFailureRecord> relayFailure(const ConnectionPorts& ports) const override {
    return forwarder_.relayFailures().find(ports.remote, ports.local);
  }
  asio::awaitable<std::optional<bool>> engineNodeAnswers(Uuid accountID) override;
  // The address the engine's delay test fetches through the node, and how long the node has to answer. Outside
  // addresses, so settings: tests point them at loopback. Set before the first test runs.
  void setNodeCheck(std::string url, std::chrono::milliseconds limit) {
    nodeCheckURL_ = std::move(url);
    nodeCheckLimit_ = limit;
  }
  asio::awaitable<void> stopSession(Uuid accountID) override;
  asio::awaitable<void> stopAllSessions() override;
  // Sorted by canonical upper-case text.
  asio::awaitable<std::vector<Uuid>> preparedAccountIDs();

  // "<PROFILE UUID>|<node or ->|<IMAP host>:<port>|<SMTP host>:<port>".
  static std::string sourceSignature(const MailAccount& account, const ProxyProfile& profile,
                                     const std::optional<std::string>& nodeName);

 private:
  ProxyRuntimeManager(const asio::any_io_executor& executor, std::shared_ptr<PortAllocator> allocator,
                      std::shared_ptr<SidecarProcessControlling> processController, std::string workingDirectory,
                      TCPForwarder& forwarder, std::optional<ProxyCredentialResolver> credentialResolver,
                      std::shared_ptr<PublicIPAddressFetching> publicIPAddressFetcher);

  asio::awaitable<PreparedRoute> prepareOnStrand(MailAccount account, ProxyProfile profile,
                                                 std::optional<std::string> nodeName, CancellationToken token);
  asio::awaitable<MailTunnelEndpoints> endpointsOnStrand(MailAccount account, ProxyProfile profile,
                                                         std::optional<std::string> nodeName, CancellationToken token);
  asio::awaitable<MailTunnelEndpoints> buildSession(MailAccount account, ProxyProfile profile,
                                                    std::optional<std::string> nodeName, std::string signature,
                                                    std::int64_t generation, CancellationToken token);
  // One try at the account's current ports: for a Clash node its engine, ready, then both listeners. A failure
  // leaves nothing of the try running.
  asio::awaitable<PreparedProxySession> startRoute(MailAccount account, ProxyProfile profile,
                                                   std::optional<std::string> nodeName, PreparedProxySession session,
                                                   std::int64_t generation, CancellationToken token);
  asio::awaitable<std::optional<SOCKS5Credentials>> resolveManualCredentials(ManualProxySettings settings,
                                                                             Uuid accountID);
  asio::awaitable<std::map<MailProtocol, TCPForwarderHandle>> startForwarders(
      std::map<MailProtocol, TCPForwarderPlan> plans);
  asio::awaitable<void> stopOnStrand(Uuid accountID);
  asio::awaitable<void> tearDownSession(PreparedProxySession session);
  asio::awaitable<void> stopForwarderHandles(std::map<MailProtocol, TCPForwarderHandle> handles);
  asio::awaitable<void> handleSidecarTermination(std::int32_t processIdentifier);
  void registerCrashListener();
  std::int64_t generationOf(const Uuid& accountID) const;
  void cancelSidecarStart(const Uuid& accountID);

  std::shared_ptr<PortAllocator> allocator_;
  std::shared_ptr<SidecarProcessControlling> processController_;
  TCPForwarder& forwarder_;
  MihomoConfigRenderer renderer_{"IMPORTED", "MAIL-SELECTED"};
  std::string workingDirectory_;
  std::optional<ProxyCredentialResolver> credentialResolver_;
  std::shared_ptr<PublicIPAddressFetching> publicIPAddressFetcher_;
  std::shared_ptr<MihomoRawFetching> controllerClient_;
  std::string nodeCheckURL_ = "https://www.gstatic.com/generate_204";
  std::chrono::milliseconds nodeCheckLimit_{5000};

  // Touched only on the strand.
  std::map<Uuid, PreparedProxySession> preparedSessionsByAccountID_;
  std::map<Uuid, std::int64_t> runtimeEpochsByAccountID_;
  std::map<Uuid, std::shared_ptr<TurnQueue>> preparationTurnsByAccountID_;  // one line per account preparing
  std::map<Uuid, std::int64_t> sessionGenerationsByAccountID_;
  bool crashListenerRegistered_ = false;
  std::map<Uuid, CancellationSource> sidecarStartsByAccountID_;  // sidecar starts of running preparations

  struct CrashCallbackBox {
    mutable std::mutex lock;
    CrashCallback callback;
  };
  std::shared_ptr<CrashCallbackBox> crashCallbackBox_ = std::make_shared<CrashCallbackBox>();
};

}  // namespace tolvanic
