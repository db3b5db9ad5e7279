/*
 * Imitates a proxy runtime with a map of sessions and a map of epochs per account, without opening
 * any connection. prepareRoute does the main work: it logs, may be held by the test, then either
 * reuses the account's session or builds one and raises the epoch. Stopping sessions leaves the
 * epochs alone, so they only grow. Tests set the addresses and latency results in advance and can
 * block until a number of routes has been handed out.
 */
#include "coordinator/support/recording_proxy_runtime.h"

#include "async/async_event.h"
namespace tolvanic {

namespace {

// The text goes into the session signature as well as the log, so it also affects when a route
// counts as newly built.
std::string nodeText(const std::optional<std::string>& nodeName) { return nodeName ? *nodeName : "none"; }

}  // namespace

// The local ports are the same for each account, 19000 for IMAP and 19001 for SMTP, so endpoints
// of two accounts differ only in their server details.
MailTunnelEndpoints RecordingProxyRuntime::tunnelEndpointsFor(const MailAccount& account) {
  auto through = [](MailProtocol protocol, const MailServerConfig& server, std::int64_t localPort) {
    return MailTunnelEndpoint{protocol, "127.0.0.1", localPort, server.host, server.port, server.host};
  };
  return {{MailProtocol::imap, through(MailProtocol::imap, account.incoming, 19000)},
          {MailProtocol::smtp, through(MailProtocol::smtp, account.outgoing, 19001)}};
}

asio::awaitable<PreparedRoute> RecordingProxyRuntime::prepareRoute(MailAccount account, ProxyProfile profile,
                                                                   std::optional<std::string> nodeName,
                                                                   CancellationToken token) {
  // A token cancelled beforehand throws before the call is logged.
  token.throwIfCancelled();
  const auto held = log_->recordHeld("runtime.prepareSession",
                                     account.id.text() + "," + profile.id.text() + "," + nodeText(nodeName));
  // The wait comes before the mutex is taken, so other calls can go on while this one is held.
  if (held) co_await held->wait(token);  // a cancelled preparation builds nothing
  std::lock_guard lock(mutex_);
  const auto signature = profile.id.text() + "|" + nodeText(nodeName);
  auto& running = sessions_[account.id];
  // A new account starts with an empty string, which no signature equals because each contains the
  // bar. Preparing node A gives built and epoch 1, A again gives not built and epoch 1, then B
  // gives built and epoch 2.
  const bool built = running != signature;
  if (built) {
    running = signature;
    ++epochs_[account.id];
  }
  // Reused routes count too. The change is made under the mutex so that waitForRoutesHandedOut
  // cannot miss it.
  ++handedOut_;
  handedOutChanged_.notify_all();
  co_return PreparedRoute{tunnelEndpointsFor(account), built};
}

asio::awaitable<MailTunnelEndpoints> RecordingProxyRuntime::prepareSession(MailAccount account, ProxyProfile profile,
                                                                           std::optional<std::string> nodeName,
                                                                           CancellationToken token) {
  // The log entry comes from prepareRoute, so either method leaves one "runtime.prepareSession".
  auto prepared = co_await prepareRoute(std::move(account), std::move(profile), std::move(nodeName), std::move(token));
  co_return std::move(prepared.tunnels);
}

asio::awaitable<std::int64_t> RecordingProxyRuntime::runtimeEpoch(Uuid accountID) {
  log_->record("runtime.runtimeEpoch", accountID.text());
  co_return epoch(accountID);
}

asio::awaitable<std::int64_t> RecordingProxyRuntime::advanceRuntimeEpoch(Uuid accountID) {
  log_->record("runtime.advanceRuntimeEpoch", accountID.text());
  std::lock_guard lock(mutex_);
  co_return ++epochs_[accountID];
}

asio::awaitable<void> RecordingProxyRuntime::stopSession(Uuid accountID) {
  log_->record("runtime.stopSession", accountID.text());
  std::lock_guard lock(mutex_);
  // The epoch is kept: after a stop at epoch 2, preparing the same node builds again and gives 3.
  sessions_.erase(accountID);
  co_return;
}

asio::awaitable<void> RecordingProxyRuntime::stopAllSessions() {
  log_->record("runtime.stopAllSessions");
  std::lock_guard lock(mutex_);
  sessions_.clear();
  co_return;
}

asio::awaitable<std::string> RecordingProxyRuntime::egressIPAddress(Uuid accountID) {
  log_->record("runtime.egressIPAddress", accountID.text());
  std::lock_guard lock(mutex_);
  // An address exists only after a route was prepared and not stopped since. The failed call is
  // still logged.
  if (!sessions_.contains(accountID)) throw PublicIPAddressLookupError::noPreparedProxySession(accountID);
  co_return egressAddress_;
}

asio::awaitable<std::string> RecordingProxyRuntime::directPublicIPAddress() {
  log_->record("runtime.directPublicIPAddress");
  std::lock_guard lock(mutex_);
  co_return directAddress_;
}

void RecordingProxyRuntime::setEgressIPAddress(std::string address) {
  std::lock_guard lock(mutex_);
  egressAddress_ = std::move(address);
}

void RecordingProxyRuntime::setDirectPublicIPAddress(std::string address) {
  std::lock_guard lock(mutex_);
  directAddress_ = std::move(address);
}

void RecordingProxyRuntime::setEngineNodeAnswers(std::optional<bool> answers) {
  std::lock_guard lock(mutex_);
  engineNodeAnswers_ = answers;
}

// Not logged, and the account is ignored: one answer serves all accounts.
asio::awaitable<std::optional<bool>> RecordingProxyRuntime::engineNodeAnswers(Uuid) {
  std::optional<bool> answers;
  {
    std::lock_guard lock(mutex_);
    answers = engineNodeAnswers_;
  }
  co_return answers;
}

bool RecordingProxyRuntime::hasSession(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  return sessions_.contains(accountID);
}

std::int64_t RecordingProxyRuntime::epoch(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  auto it = epochs_.find(accountID);
  // An account never prepared or advanced reads as 0, without an entry being added.
  return it == epochs_.end() ? 0 : it->second;
}

asio::awaitable<NodePingResult> RecordingLatencyService::measureNodeLatency(ProxyProfile profile,
                                                                            std::string nodeName) {
  log_->record("latency.measureNodeLatency", profile.id.text() + "," + nodeName);
  std::lock_guard lock(mutex_);
  // Results are looked up by node name alone, so a result set once applies under any profile. An
  // unknown node is reported with each target present but without a latency.
  if (auto it = results_.find(nodeName); it != results_.end()) co_return it->second;
  NodePingResult silent{nodeName, {}};
  for (auto target : kAllPingTargets) silent.latencyMs[target] = std::nullopt;
  co_return silent;
}

void RecordingLatencyService::setResult(NodePingResult result) {
  std::lock_guard lock(mutex_);
  results_[result.nodeName] = std::move(result);
}

// Blocks the calling thread, so the coroutines must run on another one. The count runs from
// construction: after 3 routes, waiting for 5 needs two more, and waiting for 3 returns at once.
// False means the limit passed first.
bool RecordingProxyRuntime::waitForRoutesHandedOut(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return handedOutChanged_.wait_for(lock, limit, [&] { return handedOut_ >= count; });
}

std::size_t RecordingProxyRuntime::routesHandedOut() const {
  std::lock_guard lock(mutex_);
  return handedOut_;
}

}  // namespace tolvanic
