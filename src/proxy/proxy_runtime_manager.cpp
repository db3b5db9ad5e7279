/*
 * Builds, reuses and tears down one proxied mail route per account: two loopback forwarders, for
 * IMAP and SMTP, that reach the mail servers through a sidecar engine or straight through a manual
 * SOCKS5 node. The public coroutines hop onto the actor's strand, which guards the maps keyed by
 * account. A preparation takes the account's turn, returns the stored session if its signature
 * still matches, and otherwise replaces it through buildSession and startRoute. Stops and sidecar
 * exits raise the account's generation, which a preparation compares after its waits to learn that
 * it was overtaken. A session enters the map only once everything in it runs, and leaves it before
 * its teardown begins.
 */
#include "proxy/proxy_runtime_manager.h"

#include "async/attempt.h"
#include "async/cancellation.h"
#include "async/task.h"
#include "proxy/loopback_ports.h"
#include "proxy/private_files.h"

#include <asio/error.hpp>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tolvanic {

namespace {

// The account's id goes into the text where the failure belongs to one account; the unsupported
// transport reads the same for all of them.
std::string managerErrorText(ProxyRuntimeManagerError::Kind kind, const Uuid& id) {
  using Kind = ProxyRuntimeManagerError::Kind;
  // The switch has no default, so a compiler that warns about unhandled enumerators can point at a
  // kind added without a text.
  switch (kind) {
    case Kind::preparationCancelled:
      return "Proxy session preparation was cancelled for account " + id.text() + ".";
    case Kind::unsupportedManualTransport:
      return "HTTP CONNECT manual proxies are not supported yet. Use a SOCKS5 node or a Clash subscription "
             "instead.";
    case Kind::manualCredentialResolutionFailed:
      return "Unable to load the saved password for the manual SOCKS5 node of account " + id.text() +
             ". Re-enter the node password in Settings.";
  }
  // Reached only by a value outside the enumerators; it gives that path a return value too.
  return {};
}

// Uses the overload that reports through an error code, so a file that is already gone or cannot
// be deleted does not interrupt the cleanup around it.
void removeFileIgnoringErrors(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

using PreparationTurns = std::map<Uuid, std::shared_ptr<TurnQueue>>;

// Forgets the account's line once nobody holds or waits for a turn in it.
void forgetIdleTurns(PreparationTurns& turns, const Uuid& id) {
  // Both conditions matter. A depth of 0 alone also holds while a single preparation is running;
  // erasing the line then would let the next caller create a second one and run beside it. Only
  // with the one permit back as well is the line idle.
  if (auto found = turns.find(id);
      found != turns.end() && found->second->queueDepth() == 0 && found->second->available() == 1)
    turns.erase(found);
}

// Gives the account's turn back however the preparation ends (the frame dies on the strand).
class PreparationTurn {
 public:
  // Takes over a permit that was already granted, and keeps a reference to the map, which must
  // outlive this object.
  PreparationTurn(PreparationTurns& turns, Uuid id, TurnQueue::Permit permit)
      : turns_(turns), id_(id), permit_(std::move(permit)) {}
  // The release comes first: until the permit is back, available() is 0 and forgetIdleTurns would
  // leave the line in the map.
  ~PreparationTurn() {
    permit_.release();
    forgetIdleTurns(turns_, id_);
  }
  // One permit has one holder; a copy would run the release and the clean-up twice.
  PreparationTurn(const PreparationTurn&) = delete;
  PreparationTurn& operator=(const PreparationTurn&) = delete;

 private:
  PreparationTurns& turns_;
  Uuid id_;
  TurnQueue::Permit permit_;
};

// Gives the form "imap.example.org:993", used in the session's signature.
std::string hostAndPort(const MailServerConfig& server) { return server.host + ":" + std::to_string(server.port); }

// Which port of a try another program turned out to hold.
enum class TakenPort { none, account, controller };

// One of the account's ports (a listener's bind, or the engine's mixed port), or the engine's controller port.
TakenPort takenPort(const std::exception_ptr& error) {
  using Kind = MihomoProcessControllerError::Kind;
  // An exception_ptr can be told apart by type only by throwing it again. The pointer must not be
  // null; buildSession calls this only after a try that produced no value.
  try {
    std::rethrow_exception(error);
  } catch (const MihomoProcessControllerError& failure) {
    if (failure.kind() == Kind::sidecarPortConflict) return TakenPort::account;
    if (failure.kind() == Kind::controllerPortConflict) return TakenPort::controller;
  } catch (const std::system_error& failure) {
    if (failure.code() == asio::error::address_in_use) return TakenPort::account;  // the forwarder's bind
  } catch (...) {
  }
  // Everything else, a cancellation included, is no port conflict, so buildSession passes it on
  // instead of trying again.
  return TakenPort::none;
}

}  // namespace

ProxyRuntimeManagerError::ProxyRuntimeManagerError(Kind kind, const Uuid& accountID)
    : std::runtime_error(managerErrorText(kind, accountID)), kind_(kind), accountID_(accountID) {}

// The forwarder is taken by reference and kept, so it must outlive the manager. Without a fetcher
// of the caller's own, public address lookups get one that works over this same forwarder.
std::shared_ptr<ProxyRuntimeManager> ProxyRuntimeManager::create(
    const asio::any_io_executor& executor, std::shared_ptr<PortAllocator> allocator,
    std::shared_ptr<SidecarProcessControlling> processController, std::string workingDirectory, TCPForwarder& forwarder,
    std::optional<ProxyCredentialResolver> credentialResolver,
    std::shared_ptr<PublicIPAddressFetching> publicIPAddressFetcher) {
  if (!publicIPAddressFetcher)
    publicIPAddressFetcher =
        std::make_shared<PublicIPAddressService>(std::make_shared<HttpClient>(executor), forwarder);
  // Shared ownership is required: the strand calls use shared_from_this, and the crash listener
  // uses weak_from_this.
  return std::shared_ptr<ProxyRuntimeManager>(
      new ProxyRuntimeManager(executor, std::move(allocator), std::move(processController), std::move(workingDirectory),
                              forwarder, std::move(credentialResolver), std::move(publicIPAddressFetcher)));
}

ProxyRuntimeManager::ProxyRuntimeManager(const asio::any_io_executor& executor,
                                         std::shared_ptr<PortAllocator> allocator,
                                         std::shared_ptr<SidecarProcessControlling> processController,
                                         std::string workingDirectory, TCPForwarder& forwarder,
                                         std::optional<ProxyCredentialResolver> credentialResolver,
                                         std::shared_ptr<PublicIPAddressFetching> publicIPAddressFetcher)
    : Actor(executor),
      allocator_(std::move(allocator)),
      processController_(std::move(processController)),
      forwarder_(forwarder),
      workingDirectory_(std::move(workingDirectory)),
      credentialResolver_(std::move(credentialResolver)),
      publicIPAddressFetcher_(std::move(publicIPAddressFetcher)),
      controllerClient_(std::make_shared<MihomoAPIClient>(std::make_shared<HttpClient>(executor))) {}

// Returns a copy, so the callback runs after the lock is released and may itself call
// setCrashCallback without deadlocking.
ProxyRuntimeManager::CrashCallback ProxyRuntimeManager::crashCallback() const {
  std::lock_guard guard(crashCallbackBox_->lock);
  return crashCallbackBox_->callback;
}

// The lock lets this be called from outside the strand. An empty callback turns the notice off,
// since handleSidecarTermination tests it before the call.
void ProxyRuntimeManager::setCrashCallback(CrashCallback callback) {
  std::lock_guard guard(crashCallbackBox_->lock);
  crashCallbackBox_->callback = std::move(callback);
}

// Two requests with equal signatures share one session. With no node chosen the text looks like
// "<profile id>|-|imap.example.org:993|smtp.example.org:465"; changing the node or either server's
// host or port gives a different text and so a rebuild.
std::string ProxyRuntimeManager::sourceSignature(const MailAccount& account, const ProxyProfile& profile,
                                                 const std::optional<std::string>& nodeName) {
  // The servers belong to the route: an account whose server settings changed must not keep the old targets.
  return profile.id.text() + "|" + nodeName.value_or("-") + "|" + hostAndPort(account.incoming) + "|" +
         hostAndPort(account.outgoing);
}

// An account that was never stopped counts as generation 0, and asking does not add an entry for
// it.
std::int64_t ProxyRuntimeManager::generationOf(const Uuid& accountID) const {
  auto found = sessionGenerationsByAccountID_.find(accountID);
  return found == sessionGenerationsByAccountID_.end() ? 0 : found->second;
}

// ---- preparation

asio::awaitable<PreparedRoute> ProxyRuntimeManager::prepareRoute(MailAccount account, ProxyProfile profile,
                                                                 std::optional<std::string> nodeName,
                                                                 CancellationToken token) {
  // The result also tells whether the route was built by this call or was already there.
  return runOnStrand(&ProxyRuntimeManager::prepareOnStrand, std::move(account), std::move(profile), std::move(nodeName),
                     std::move(token));
}

asio::awaitable<MailTunnelEndpoints> ProxyRuntimeManager::prepareSession(MailAccount account, ProxyProfile profile,
                                                                         std::optional<std::string> nodeName,
                                                                         CancellationToken token) {
  // The same preparation as prepareRoute, for callers that need just the local endpoints.
  return runOnStrand(&ProxyRuntimeManager::endpointsOnStrand, std::move(account), std::move(profile),
                     std::move(nodeName), std::move(token));
}

asio::awaitable<MailTunnelEndpoints> ProxyRuntimeManager::endpointsOnStrand(MailAccount account, ProxyProfile profile,
                                                                            std::optional<std::string> nodeName,
                                                                            CancellationToken token) {
  // Already on the strand, so it awaits prepareOnStrand directly rather than hopping again.
  auto prepared =
      co_await prepareOnStrand(std::move(account), std::move(profile), std::move(nodeName), std::move(token));
  co_return std::move(prepared.tunnels);
}

// Queues for the account's turn, checks that nothing stopped the account meanwhile, then reuses or
// builds. The turn is held until this returns or throws, so the steps of two preparations of one
// account cannot mix.
asio::awaitable<PreparedRoute> ProxyRuntimeManager::prepareOnStrand(MailAccount account, ProxyProfile profile,
                                                                    std::optional<std::string> nodeName,
                                                                    CancellationToken token) {
  token.throwIfCancelled();
  const Uuid id = account.id;
  // Must be read before the first wait. If it is 0 here and a stop makes it 1 while this queues,
  // the comparison after the wait fails and the preparation ends as cancelled.
  const std::int64_t generation = generationOf(id);

  // One preparation per account at a time: a later one waits for those before it, then finds their session.
  auto& entry = preparationTurnsByAccountID_[id];
  // The map lookup creates an empty pointer for a new account; the line gets one permit, which is
  // what makes preparations take turns.
  if (!entry) entry = std::make_shared<TurnQueue>(1);
  const auto line = entry;  // held while this waits
  auto waiting = line->acquire(token);
  auto granted = co_await attempt(std::move(waiting));
  // A wait that failed or was cancelled has no PreparationTurn to clean up after it, so an idle
  // line is dropped by hand.
  if (granted.error) {
    forgetIdleTurns(preparationTurnsByAccountID_, id);
    std::rethrow_exception(granted.error);
  }
  // From here on each way out, by return or by exception, gives the turn back through the
  // destructor.
  PreparationTurn turn(preparationTurnsByAccountID_, id, std::move(*granted.value));
  // A stop (or a sidecar exit) while it waited ends it as it ends the preparation under way.
  if (generationOf(id) != generation)
    throw ProxyRuntimeManagerError(ProxyRuntimeManagerError::Kind::preparationCancelled, id);

  // Compared after the wait, so a caller that queued behind an identical request finds the
  // finished session. A differing signature falls through to buildSession, which replaces the old
  // session.
  std::string signature = sourceSignature(account, profile, nodeName);
  if (auto found = preparedSessionsByAccountID_.find(id);
      found != preparedSessionsByAccountID_.end() && found->second.sourceSignature == signature)
    co_return PreparedRoute{found->second.tunnels, false};

  // Hands on the generation read before the queue, so a stop at any point since the call began
  // still counts.
  auto tunnels = co_await buildSession(std::move(account), std::move(profile), std::move(nodeName),
                                       std::move(signature), generation, std::move(token));
  co_return PreparedRoute{std::move(tunnels), true};
}

// Runs with the account's turn held. What can be refused without touching the network setup is
// checked first, then the old session goes, then the new route is tried until it starts, fails for
// good or runs out of tries. Only a route that is still wanted at the end is stored.
asio::awaitable<MailTunnelEndpoints> ProxyRuntimeManager::buildSession(MailAccount account, ProxyProfile profile,
                                                                       std::optional<std::string> nodeName,
                                                                       std::string signature, std::int64_t generation,
                                                                       CancellationToken token) {
  const Uuid id = account.id;
  PreparedProxySession session;
  session.accountID = id;
  session.profileID = profile.id;
  session.sourceSignature = std::move(signature);
  session.upstreamSocksHost = "127.0.0.1";  // the sidecar, unless a manual node says otherwise
  // A manual node needs no sidecar: the forwarders talk to its SOCKS5 port directly. A failure in
  // this block, such as an unsupported transport or a missing password, leaves the account's old
  // session running, because the teardown comes later.
  if (const ManualProxySettings* manual = profile.source.manualSettings()) {
    if (manual->transport == ProxyTransportKind::httpConnect)
      throw ProxyRuntimeManagerError(ProxyRuntimeManagerError::Kind::unsupportedManualTransport, id);
    session.upstreamSocksHost = manual->host;
    session.upstreamSocksPort = manual->port;
    session.upstreamCredentials = co_await resolveManualCredentials(*manual, id);
    token.throwIfCancelled();  // nothing of the new route exists yet
  }

  // Replace: the old session goes completely before anything new takes its ports.
  if (auto old = preparedSessionsByAccountID_.extract(id)) co_await tearDownSession(std::move(old.mapped()));

  // Ports another program holds (found taken by a listener's bind or by the engine's) move the account on to the
  // next free ones; a taken controller port only needs the next try's fresh one. Each failed try leaves nothing
  // running.
  for (int tries = 1;; ++tries) {
    // Passes copies, session included, so a failed try cannot leave half-filled handles or ports
    // in the values the next try starts from.
    auto starting = startRoute(account, profile, nodeName, session, generation, token);
    auto started = co_await attempt(std::move(starting));
    if (started.value) {
      // The returned session carries the ports and the handles that a later teardown needs.
      session = std::move(*started.value);
      break;
    }
    // An attempt without a value carries its error, so the pointer is not null here.
    const auto taken = takenPort(started.error);
    // Counting starts at 1, so kPortTries is the total number of tries, not of repeats. The caller
    // receives the error of the last try unchanged.
    if (tries == kPortTries || taken == TakenPort::none) std::rethrow_exception(started.error);
    if (taken == TakenPort::account) allocator_->skipTakenPorts(id.text());
  }

  // A stop may have come while the listeners were starting, when no sidecar start was left to
  // cancel. The session is not in the map yet, so that stop cannot find it, and it has to be taken
  // down here.
  if (generationOf(id) != generation || token.isCancelled()) {
    co_await tearDownSession(session);
    // A cancellation by the caller is reported as such; otherwise it was a stop or a sidecar exit,
    // and the manager's own error says so.
    token.throwIfCancelled();
    throw ProxyRuntimeManagerError(ProxyRuntimeManagerError::Kind::preparationCancelled, id);
  }

  // Copied before the session is moved into the map. No wait lies between the check above and the
  // store, so on the strand no stop can slip in between.
  auto tunnels = session.tunnels;
  preparedSessionsByAccountID_[id] = std::move(session);
  // Lets a caller notice a replaced route: the first session of an account makes this 1, a rebuild
  // 2. A reused session leaves it alone.
  ++runtimeEpochsByAccountID_[id];
  co_return tunnels;
}

// One try at the whole route: the sidecar first, if the profile needs one, then the listeners that
// point at it. The session comes in as a template and goes back filled in; the caller stores it.
asio::awaitable<PreparedProxySession> ProxyRuntimeManager::startRoute(MailAccount account, ProxyProfile profile,
                                                                      std::optional<std::string> nodeName,
                                                                      PreparedProxySession session,
                                                                      std::int64_t generation,
                                                                      CancellationToken token) {
  const Uuid id = account.id;
  // The flag picks the account's port: false for IMAP, true for SMTP.
  const std::int64_t imapPort = allocator_->port(id.text(), false);
  const std::int64_t smtpPort = allocator_->port(id.text(), true);
  const bool sidecar = !profile.source.manualSettings();
  if (sidecar) {
    // Derived from the SMTP port, so when the allocator moves the account to other ports the
    // engine's port moves along.
    session.upstreamSocksPort = smtpPort + PortAllocator::kMixedPortOffset;  // the sidecar's mixed port
    ensurePrivateDirectory(workingDirectory_);  // configurations can carry subscription tokens and the secret
    registerCrashListener();
    // Another program can still take this port before the engine binds it; takenPort then answers
    // `controller` and the next try picks again.
    const NetworkPort controllerPort = freeLoopbackPorts(1).front();  // picked afresh by every try
    // A new secret for each try, written into the configuration and kept in the session, so that
    // engineNodeAnswers can present it to the controller.
    const std::string secret = Uuid::random().text();
    std::string text =
        renderer_.renderSessionConfig(profile, session.upstreamSocksPort, nodeName, controllerPort, secret);
    // One fixed path per account, which is why the old session must be fully gone first: its
    // teardown deletes this same file.
    std::string configPath = workingDirectory_ + "/" + id.text() + "-mihomo.yaml";
    writePrivateFileAtomically(configPath, text);
    // A stop, a sidecar exit of this account or the caller's token cuts the readiness wait short.
    CancellationSource startCancellation(token);
    // Published before the wait so that cancelSidecarStart can reach this start from a stop or a
    // sidecar exit.
    sidecarStartsByAccountID_[id] = startCancellation;
    // A stop that came before the entry existed found nothing to cancel; the changed generation
    // makes up for it here.
    if (generationOf(id) != generation) startCancellation.cancel();  // stopped while the old session went
    auto starting = processController_->startSidecar(configPath, workingDirectory_, startCancellation.token());
    // Catching the outcome as a value lets the entry be erased on success and failure alike.
    auto started = co_await attempt(std::move(starting));
    sidecarStartsByAccountID_.erase(id);
    if (started.error) {
      // Passed on as it is, because buildSession reads the error's type to decide whether other
      // ports are worth a try.
      if (!isCancellationError(started.error)) std::rethrow_exception(started.error);
      removeFileIgnoringErrors(configPath);  // the controller has stopped the child already
      // Tells the two sources of cancellation apart: the caller's token throws its own error, and
      // anything else that cancelled the start becomes preparationCancelled.
      token.throwIfCancelled();
      throw ProxyRuntimeManagerError(ProxyRuntimeManagerError::Kind::preparationCancelled, id);
    }
    // Recorded only after a successful start. A session with a process handle therefore has a
    // child that its teardown must stop; one for a manual node has none.
    session.processHandle = *started.value;
    session.configPath = configPath;
    session.controllerPort = controllerPort;
    session.controllerSecret = secret;
    // An empty name counts as no choice, and engineNodeAnswers then has no node to ask about.
    if (nodeName && !nodeName->empty()) session.nodeName = nodeName;
  }

  // The pointers refer to this coroutine's own copy of the account, which lives across the waits
  // below.
  const std::pair<MailProtocol, const MailServerConfig*> servers[] = {{MailProtocol::imap, &account.incoming},
                                                                      {MailProtocol::smtp, &account.outgoing}};
  for (const auto& [protocol, server] : servers) {
    std::int64_t localPort = protocol == MailProtocol::imap ? imapPort : smtpPort;
    session.tunnels[protocol] =
        MailTunnelEndpoint{protocol, "127.0.0.1", localPort, server->host, server->port, server->host};
    session.forwarderPlans[protocol] = TCPForwarderPlan{"127.0.0.1",
                                                        localPort,
                                                        server->host,
                                                        server->port,
                                                        server->host,
                                                        session.upstreamSocksHost,
                                                        session.upstreamSocksPort,
                                                        session.upstreamCredentials};
  }

  auto forwarders = startForwarders(session.forwarderPlans);
  auto started = co_await attempt(std::move(forwarders));
  if (started.value) session.forwarderHandles = std::move(*started.value);
  // Nobody else knows this session yet, so the child and its configuration are cleared away here
  // before the error goes up. startForwarders has already stopped any listener it had started.
  if (const auto& listenerFailure = started.error) {
    if (session.processHandle) co_await processController_->stopSidecar(*session.processHandle);
    if (session.configPath) removeFileIgnoringErrors(*session.configPath);
    std::rethrow_exception(listenerFailure);
  }
  co_return session;
}

// No value means the node is used without a login, which is the case when the user name or the
// password reference is missing or empty. Once both are set, a password that cannot be had is an
// error, not a reason to connect without one.
asio::awaitable<std::optional<SOCKS5Credentials>> ProxyRuntimeManager::resolveManualCredentials(
    ManualProxySettings settings, Uuid accountID) {
  if (!settings.username || settings.username->empty()) co_return std::nullopt;
  if (!settings.passwordReference || settings.passwordReference->empty()) co_return std::nullopt;
  const ProxyRuntimeManagerError failed(ProxyRuntimeManagerError::Kind::manualCredentialResolutionFailed, accountID);
  // A missing resolver matters only here, where a saved password is really needed.
  if (!credentialResolver_) throw failed;
  std::optional<std::string> password;
  try {
    // A cancellation keeps its type so that callers still recognise it; every other failure
    // becomes the one error whose text asks the user to enter the password again.
    password = co_await (*credentialResolver_)(*settings.passwordReference);
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    throw failed;
  }
  if (!password || password->empty()) throw failed;
  co_return SOCKS5Credentials{*settings.username, *password};
}

// All or nothing: returns a handle for each plan, or stops what it started and throws the first
// failure.
asio::awaitable<std::map<MailProtocol, TCPForwarderHandle>> ProxyRuntimeManager::startForwarders(
    std::map<MailProtocol, TCPForwarderPlan> plans) {
  std::map<MailProtocol, TCPForwarderHandle> handles;
  std::exception_ptr failure;
  for (auto protocol : {MailProtocol::imap, MailProtocol::smtp}) {
    auto plan = plans.find(protocol);
    // A protocol without a plan is skipped and gets no handle.
    if (plan == plans.end()) continue;
    auto start = forwarder_.start(plan->second);
    auto started = co_await attempt(std::move(start));
    failure = started.error;
    if (failure) break;
    handles[protocol] = std::move(*started.value);
  }
  if (failure) {
    // If IMAP is listening and the SMTP bind fails, this closes the IMAP listener again, so that
    // the next try finds the port free. The wait is why the failure is kept in a variable:
    // co_await is not allowed in a catch handler.
    co_await stopForwarderHandles(std::move(handles));
    std::rethrow_exception(failure);
  }
  co_return handles;
}

// Registers one handler for the manager's lifetime, with the first sidecar route; a second
// registration would handle each exit twice. startRoute calls it before the child starts, so an
// early exit is heard too.
void ProxyRuntimeManager::registerCrashListener() {
  if (crashListenerRegistered_) return;
  crashListenerRegistered_ = true;
  // Held weakly, so the handler left with the process controller does not keep the manager alive.
  std::weak_ptr<ProxyRuntimeManager> weak = weak_from_this();
  processController_->addTerminationHandler([weak](ProcessHandle handle, std::int32_t) {
    auto self = weak.lock();
    if (!self) return;
    auto pid = handle.processIdentifier;
    const CancellationToken never;
    // The maps belong to the strand, so the handler only posts the work there. The empty token
    // means nothing cancels the clean-up midway.
    spawn(self->strand(), never, [self, pid]() {
      return self->handleSidecarTermination(pid);
    }).detach("proxy: sidecar termination");
  });
}

// ---- state and teardown

asio::awaitable<std::int64_t> ProxyRuntimeManager::runtimeEpoch(Uuid accountID) {
  // Answers 0 for an account that has had neither a session nor an advance.
  auto self = shared_from_this();
  return callOnStrand([self, accountID] {
    auto found = self->runtimeEpochsByAccountID_.find(accountID);
    return found == self->runtimeEpochsByAccountID_.end() ? std::int64_t{0} : found->second;
  });
}

asio::awaitable<std::int64_t> ProxyRuntimeManager::advanceRuntimeEpoch(Uuid accountID) {
  auto self = shared_from_this();
  // Raises the same counter as a finished build and returns the new value; an unknown account goes
  // from 0 to 1.
  return callOnStrand([self, accountID] { return ++self->runtimeEpochsByAccountID_[accountID]; });
}

// Hands out a copy taken on the strand, or nothing. It stays readable after a teardown, but its
// handles may by then refer to a route that is gone.
asio::awaitable<std::optional<PreparedProxySession>> ProxyRuntimeManager::preparedSession(Uuid accountID) {
  auto self = shared_from_this();
  return callOnStrand([self, accountID]() -> std::optional<PreparedProxySession> {
    auto found = self->preparedSessionsByAccountID_.find(accountID);
    if (found == self->preparedSessionsByAccountID_.end()) return std::nullopt;
    return found->second;
  });
}

// Three answers: true when the node passed the engine's test, false when the test timed out, and
// no value when nothing can be said about the node.
asio::awaitable<std::optional<bool>> ProxyRuntimeManager::engineNodeAnswers(Uuid accountID) {
  auto session = co_await preparedSession(accountID);
  // Sessions of manual nodes have no engine to ask, and without a chosen node there is no single
  // one to test.
  if (!session || !session->processHandle || !session->controllerPort || !session->nodeName) co_return std::nullopt;
  const auto limit = nodeCheckLimit_;
  // The same limit bounds the engine's test of the node and this request to the engine.
  std::vector<URLQueryItem> query{{"url", nodeCheckURL_}, {"timeout", std::to_string(limit.count())}};
  auto path = MihomoAPIClient::healthcheckPath(renderer_.importedProviderName, *session->nodeName);
  auto asking = controllerClient_->requestRaw(std::move(path), std::move(query), *session->controllerPort,
                                              std::move(session->controllerSecret), limit);
  auto asked = co_await attempt(std::move(asking));
  // Must come before the next check, which would otherwise turn a cancelled question into "nothing
  // known".
  if (isCancellationError(asked.error)) std::rethrow_exception(asked.error);
  if (!asked.value) co_return std::nullopt;  // the engine itself did not answer: nothing known of its node
  // Status 200 alone is not enough; the body must also hold a delay that can be read.
  if (asked.value->status == 200 && MihomoAPIClient::parseDelay(asked.value->body)) co_return true;
  // The engine's test ran out of time: the node took the test's connection and said nothing.
  if (asked.value->status == 504 || asked.value->status == 408) co_return false;
  co_return std::nullopt;  // the node answered and something else failed, or the engine did not know the node
}

asio::awaitable<std::vector<Uuid>> ProxyRuntimeManager::preparedAccountIDs() {
  auto self = shared_from_this();
  return callOnStrand([self] {
    std::vector<Uuid> ids;
    for (const auto& entry : self->preparedSessionsByAccountID_) ids.push_back(entry.first);  // Uuid order = text order
    return ids;
  });
}

// Looks up the address that outside sites see for this account. It needs a prepared session and
// throws when there is none.
asio::awaitable<std::string> ProxyRuntimeManager::publicIPAddress(Uuid accountID) {
  auto self = shared_from_this();
  return runOnStrand([self, accountID]() -> asio::awaitable<std::string> {
    auto found = self->preparedSessionsByAccountID_.find(accountID);
    if (found == self->preparedSessionsByAccountID_.end())
      throw PublicIPAddressLookupError::noPreparedProxySession(accountID);
    // Copied out before the wait: a teardown during the lookup removes the map entry, and the
    // iterator with it.
    ProxyEgressRoute route{found->second.upstreamSocksHost, found->second.upstreamSocksPort,
                           found->second.upstreamCredentials};
    co_return co_await self->publicIPAddressFetcher_->fetchPublicIPAddress(std::move(route));
  });
}

// Needs no account or session, as the lookup bypasses the proxy routes.
asio::awaitable<std::string> ProxyRuntimeManager::directPublicIPAddress() {
  auto self = shared_from_this();
  return runOnStrand([self]() -> asio::awaitable<std::string> {
    co_return co_await self->publicIPAddressFetcher_->fetchDirectPublicIPAddress();
  });
}

asio::awaitable<void> ProxyRuntimeManager::stopSession(Uuid accountID) {
  auto self = shared_from_this();
  return runOnStrand([self, accountID]() -> asio::awaitable<void> { co_await self->stopOnStrand(accountID); });
}

asio::awaitable<void> ProxyRuntimeManager::stopAllSessions() {
  auto self = shared_from_this();
  return runOnStrand([self]() -> asio::awaitable<void> {
    // The ids are collected first because each stop removes entries and waits, and the map must
    // not be walked while it changes.
    std::vector<Uuid> ids;
    for (const auto& entry : self->preparedSessionsByAccountID_) ids.push_back(entry.first);
    for (const auto& id : ids) co_await self->stopOnStrand(id);
  });
}

// Does nothing when no sidecar start is under way. The entry stays in the map; startRoute erases
// it once its wait ends.
void ProxyRuntimeManager::cancelSidecarStart(const Uuid& accountID) {
  if (auto start = sidecarStartsByAccountID_.find(accountID); start != sidecarStartsByAccountID_.end())
    start->second.cancel();
}

// Cancels first and tears down second. The generation and the start are dealt with before the
// first wait, so the preparations ahead in the line end early instead of holding this stop up for
// a full engine start.
asio::awaitable<void> ProxyRuntimeManager::stopOnStrand(Uuid accountID) {
  ++sessionGenerationsByAccountID_[accountID];
  cancelSidecarStart(accountID);
  // The stop takes its turn in the account's line, behind the preparations it has just cancelled: a preparation
  // after it then waits for the teardown, instead of writing the engine's configuration at the path the teardown is
  // about to delete and binding ports the old listeners still hold.
  auto& entry = preparationTurnsByAccountID_[accountID];
  if (!entry) entry = std::make_shared<TurnQueue>(1);
  const auto line = entry;  // held while this waits
  // An empty token: once asked for, a stop waits its turn and cannot be cancelled there.
  const CancellationToken never;
  auto permit = co_await line->acquire(never);
  PreparationTurn turn(preparationTurnsByAccountID_, accountID, std::move(permit));
  // Extracting before the wait means no other call finds a session that is half taken down. With
  // nothing stored, the stop has still cancelled the preparations.
  if (auto old = preparedSessionsByAccountID_.extract(accountID)) co_await tearDownSession(std::move(old.mapped()));
}

// Works from the outside in: the listeners close first so no new mail connection enters, then the
// child stops, and its configuration goes last. Errors on the way are swallowed so that each later
// step still runs.
asio::awaitable<void> ProxyRuntimeManager::tearDownSession(PreparedProxySession session) {
  co_await stopForwarderHandles(session.forwarderHandles);
  if (session.processHandle) {
    try {
      co_await processController_->stopSidecar(*session.processHandle);
    } catch (...) {
    }
  }
  if (session.configPath) removeFileIgnoringErrors(*session.configPath);
}

// Takes the map by value, so the handles live in this frame across the waits.
asio::awaitable<void> ProxyRuntimeManager::stopForwarderHandles(std::map<MailProtocol, TCPForwarderHandle> handles) {
  for (const auto& entry : handles) {
    // The guard is inside the loop: one listener that fails to stop does not leave the other open.
    try {
      co_await forwarder_.stop(entry.second);
    } catch (...) {
    }
  }
}

// Cleans up after a sidecar that exited by itself, then tells the owner. Planned stops do not
// count as crashes: they take the session out of the map before stopping the child, so its process
// is not found here.
asio::awaitable<void> ProxyRuntimeManager::handleSidecarTermination(std::int32_t processIdentifier) {
  std::optional<Uuid> accountID;
  for (const auto& [id, session] : preparedSessionsByAccountID_) {
    if (session.processHandle && session.processHandle->processIdentifier == processIdentifier) {
      accountID = id;
      break;
    }
  }
  if (!accountID) co_return;
  // Taken out before the first wait, so a preparation or a stop that runs meanwhile does not see
  // the dead session.
  auto entry = preparedSessionsByAccountID_.extract(*accountID);
  if (!entry) co_return;
  // Ends a preparation that is waiting or under way for this account with preparationCancelled,
  // just as a stop does.
  ++sessionGenerationsByAccountID_[*accountID];
  cancelSidecarStart(*accountID);
  PreparedProxySession session = std::move(entry.mapped());
  // The child is gone already, so only the listeners and the configuration are left to clear.
  co_await stopForwarderHandles(session.forwarderHandles);
  if (session.configPath) removeFileIgnoringErrors(*session.configPath);
  // Called last, when the dead session is out of the map and its listeners have been told to stop.
  if (auto callback = crashCallback()) {
    try {
      callback(*accountID);
    } catch (...) {
      // This runs as a detached task with no caller to throw to, so an exception from the callback
      // is reported here.
      reportDetachedError("proxy: sidecar crash callback", std::current_exception());
    }
  }
}

}  // namespace tolvanic
