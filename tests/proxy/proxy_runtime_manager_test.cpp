#include "proxy/proxy_runtime_manager.h"

#include "proxy/listening_sockets.h"
#include "proxy/sidecar_launch_support.h"
#include "support/process_table.h"
#include "support/recording_http_server.h"
#include "proxy/sidecar_test_support.h"
#include "support/echo_server.h"
#include "support/foreign_listener.h"
#include "support/microsocks_server.h"
#include "support/ports.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/tls_client.h"
#include "support/run_coroutine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>

namespace tolvanic {
namespace {

namespace fs = std::filesystem;
using testing::EventLoopThread;
using testing::eventually;
using testing::RecordingHttpServer;
using testing::writeText;

const std::string kEngine = FAKE_PROXY_ENGINE_PATH;
const std::string kGreeting = "a1 CAPABILITY\r\n";

// Whether a live process has `text` among its arguments.
bool processMentions(const std::string& text) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto arguments = testing::readText(entry.path() / "cmdline");
    if (arguments.find(text) != std::string::npos && processRunning(std::stoi(name))) return true;
  }
  return false;
}

template <typename Error, typename Body>
Error thrownBy(Body body) {
  try {
    body();
  } catch (const Error& error) {
    return error;
  }
  throw std::runtime_error("the expected error was not thrown");
}

class ProxyRuntimeManagerTest : public ::testing::Test {
 protected:
  ProxyRuntimeManagerTest() {
    fs::create_directories(importFolder);
    writeText(importFolder / "nodes.yaml",
              "proxies:\n  - {name: 'HK 01', type: ss}\n  - {name: 'JP 02', type: vmess}\n");
    controller = MihomoProcessController::create(loop.executor(), MihomoLocator{{kEngine}}, {importFolder.string()});
    ProxyCredentialResolver resolver = [this](std::string reference) -> asio::awaitable<std::optional<std::string>> {
      if (reference == "proxy-profile:throws") throw std::runtime_error("keychain locked");
      auto found = passwords.find(reference);
      co_return found == passwords.end() ? std::nullopt : std::optional(found->second);
    };
    auto fetcher = std::make_shared<PublicIPAddressService>(
        std::make_shared<HttpClient>(loop.executor()), forwarder,
        PublicIPAddressServiceSettings{
            .host = "127.0.0.1", .httpPort = ipEcho.port(), .timeout = std::chrono::seconds(5)});
    resolver_ = resolver;
    fetcher_ = fetcher;
    manager = managerFrom(basePort);
  }
  // The loop stops first: work left on it (a sidecar's exit handled by a manager) uses the forwarder, which goes
  // before the loop, whose executor its threads hand their results to.
  ~ProxyRuntimeManagerTest() override { loop.stop(); }

  // A manager of its own, as another run of the program would have, whose ports count from `base`.
  std::shared_ptr<ProxyRuntimeManager> managerFrom(std::int64_t base) {
    return ProxyRuntimeManager::create(loop.executor(), std::make_shared<PortAllocator>(base), controller,
                                       runtime.string(), forwarder, resolver_, fetcher_);
  }

  MailAccount account(std::uint16_t imapPort, std::uint16_t smtpPort) {
    MailAccount result;
    result.id = Uuid::random();
    result.emailAddress = "user@example.test";
    result.incoming = {"localhost", imapPort, MailConnectionSecurity::implicitTLS};
    result.outgoing = {"localhost", smtpPort, MailConnectionSecurity::implicitTLS};
    return result;
  }
  MailAccount account() { return account(imapServer.port(), smtpServer.port()); }

  ProxyProfile clashProfile() {
    ProxyProfile profile;
    profile.id = Uuid::random();
    profile.name = "nodes";
    profile.source = ProxySource::clashFile((importFolder / "nodes.yaml").string());
    profile.availableNodes = {{"HK 01", "ss"}, {"JP 02", "vmess"}};
    return profile;
  }
  ProxyProfile manualProfile(std::uint16_t port, std::optional<std::string> username = std::nullopt,
                             std::optional<std::string> passwordReference = std::nullopt,
                             ProxyTransportKind transport = ProxyTransportKind::socks5) {
    ProxyProfile profile;
    profile.id = Uuid::random();
    profile.name = "manual";
    profile.source = ProxySource::manual({"127.0.0.1", port, transport, username, passwordReference});
    return profile;
  }

  MailTunnelEndpoints prepare(const MailAccount& a, const ProxyProfile& p,
                              std::optional<std::string> node = std::nullopt) {
    return loop.run(manager->prepareSession(a, p, node));
  }
  std::optional<PreparedProxySession> session(const Uuid& id) { return loop.run(manager->preparedSession(id)); }
  std::int64_t epoch(const Uuid& id) { return loop.run(manager->runtimeEpoch(id)); }

  // An IMAP-like exchange over TLS, verified against the endpoint's server name, through the loopback listener.
  bool carriesTls(const MailTunnelEndpoint& endpoint) {
    return tlsRoundTrip(ca.caCertificatePath(), static_cast<std::uint16_t>(endpoint.localPort), endpoint.tlsServerName,
                        kGreeting) == kGreeting;
  }
  bool listening(std::int64_t port) { return listeningSocketsOfThisProcess().count(static_cast<int>(port)) > 0; }

  TempDir temp;
  fs::path runtime = temp.path() / "runtime";
  fs::path importFolder = temp.path() / "proxy-profiles";
  TestCertificateAuthority ca{temp.path()};
  IssuedCertificate certificate = ca.issue({"localhost"});
  TlsEchoServer imapServer{certificate};
  TlsEchoServer smtpServer{certificate};
  RecordingHttpServer ipEcho{{200, "198.51.100.23\n"}};
  std::map<std::string, std::string> passwords;
  std::int64_t basePort = randomAccountBasePort();
  EventLoopThread loop;
  TCPForwarder forwarder{1};
  std::shared_ptr<MihomoProcessController> controller;
  ProxyCredentialResolver resolver_;
  std::shared_ptr<PublicIPAddressService> fetcher_;
  std::shared_ptr<ProxyRuntimeManager> manager;
};

TEST_F(ProxyRuntimeManagerTest, ClashNodeGetsAReadySidecarThenListenersAndIsReusedOrReplaced) {
  auto a = account();
  auto profile = clashProfile();
  auto tunnels = prepare(a, profile, "HK 01");

  ASSERT_EQ(tunnels.size(), 2u);
  // The first free pair from the base: which one is the allocator's own tests' business.
  const std::int64_t imapPort = tunnels[MailProtocol::imap].localPort;
  EXPECT_TRUE(imapPort >= basePort && (imapPort - basePort) % 2 == 0) << imapPort << " from " << basePort;
  EXPECT_EQ(tunnels[MailProtocol::imap], (MailTunnelEndpoint{MailProtocol::imap, "127.0.0.1", imapPort, "localhost",
                                                             imapServer.port(), "localhost"}));
  EXPECT_EQ(tunnels[MailProtocol::smtp], (MailTunnelEndpoint{MailProtocol::smtp, "127.0.0.1", imapPort + 1, "localhost",
                                                             smtpServer.port(), "localhost"}));
  auto first = session(a.id);
  ASSERT_TRUE(first && first->processHandle && first->configPath);
  EXPECT_EQ(first->upstreamSocksHost, "127.0.0.1");
  EXPECT_EQ(first->upstreamSocksPort, imapPort + 1001);
  EXPECT_EQ(first->forwarderPlans[MailProtocol::smtp].upstreamSocksPort, imapPort + 1001);
  EXPECT_FALSE(first->upstreamCredentials);
  EXPECT_EQ(*first->configPath, (runtime / (a.id.text() + "-mihomo.yaml")).string());
  EXPECT_TRUE(fs::exists(*first->configPath));
  EXPECT_TRUE(carriesTls(tunnels[MailProtocol::imap]));
  EXPECT_TRUE(carriesTls(tunnels[MailProtocol::smtp]));
  EXPECT_EQ(epoch(a.id), 1);

  // Same signature: nothing is touched.
  EXPECT_EQ(prepare(a, profile, "HK 01"), tunnels);
  EXPECT_EQ(session(a.id), first);
  EXPECT_EQ(epoch(a.id), 1);

  // Another node: the old sidecar goes before the new one takes the same ports.
  EXPECT_EQ(prepare(a, profile, "JP 02"), tunnels);
  auto second = session(a.id);
  ASSERT_TRUE(second && second->processHandle);
  EXPECT_NE(second->processHandle, first->processHandle);
  EXPECT_FALSE(processRunning(first->processHandle->processIdentifier));
  EXPECT_EQ(second->upstreamSocksPort, imapPort + 1001);
  EXPECT_EQ(epoch(a.id), 2);
  EXPECT_TRUE(carriesTls(tunnels[MailProtocol::imap]));
  EXPECT_EQ(loop.run(manager->advanceRuntimeEpoch(a.id)), 3);

  loop.run(manager->stopSession(a.id));
  EXPECT_FALSE(processRunning(second->processHandle->processIdentifier));
  EXPECT_FALSE(fs::exists(*second->configPath));
  EXPECT_FALSE(listening(imapPort));
  EXPECT_EQ(epoch(a.id), 3);
}

// Two callers reaching one account at once (a window's refresh and the scheduler's tick at start): the second waits
// for the first's preparation and gets its session instead of failing, told that it did not build it (the epoch
// rose while it waited, so a reading taken before its call cannot tell).
TEST_F(ProxyRuntimeManagerTest, APreparationWhileAnotherRunsWaitsAndSharesItsSession) {
  setenv("FAKE_PROXY_ENGINE_MODE", "ready-after=1000", 1);
  auto a = account();
  auto profile = clashProfile();
  auto first = startOn(loop.executor(), manager->prepareRoute(a, profile, "HK 01", CancellationToken()));
  ASSERT_TRUE(eventually([&] { return fs::exists(runtime / (a.id.text() + "-mihomo.yaml")); }));
  auto second = startOn(loop.executor(), manager->prepareRoute(a, profile, "HK 01", CancellationToken()));
  const auto built = first.get();
  unsetenv("FAKE_PROXY_ENGINE_MODE");
  const auto waited = second.get();
  EXPECT_TRUE(built.built);
  EXPECT_FALSE(waited.built) << "the caller that waited takes the session for its own";
  EXPECT_EQ(waited.tunnels, built.tunnels);
  EXPECT_EQ(epoch(a.id), 1);
  EXPECT_TRUE(carriesTls(built.tunnels.at(MailProtocol::imap)));
}

TEST_F(ProxyRuntimeManagerTest, ManualNodeRelaysThroughMicrosocksWithResolvedCredentials) {
  MicrosocksServer socks(temp.path(), SocksCredentials{"mailer", "s3cret"});
  passwords["proxy-profile:node"] = "s3cret";
  auto a = account();
  auto tunnels = prepare(a, manualProfile(socks.port(), "mailer", "proxy-profile:node"));

  auto prepared = session(a.id);
  ASSERT_TRUE(prepared);
  EXPECT_FALSE(prepared->processHandle);
  EXPECT_FALSE(prepared->configPath);
  EXPECT_EQ(prepared->upstreamSocksPort, socks.port());
  EXPECT_EQ(prepared->upstreamCredentials, (SOCKS5Credentials{"mailer", "s3cret"}));
  EXPECT_TRUE(carriesTls(tunnels[MailProtocol::imap]));
  EXPECT_TRUE(carriesTls(tunnels[MailProtocol::smtp]));
  EXPECT_FALSE(fs::exists(runtime));  // a manual node writes no configuration

  // The exit address goes straight through the session's upstream.
  EXPECT_EQ(loop.run(manager->egressIPAddress(a.id)), "198.51.100.23");
  EXPECT_EQ(ipEcho.requests().size(), 1u);
  auto missing = thrownBy<PublicIPAddressLookupError>([&] { loop.run(manager->publicIPAddress(Uuid::random())); });
  EXPECT_EQ(missing.kind(), PublicIPAddressLookupError::Kind::noPreparedProxySession);
  EXPECT_STREQ(missing.what(), "The account proxy session is not active.");
  EXPECT_EQ(ipEcho.requests().size(), 1u);
}

TEST_F(ProxyRuntimeManagerTest, EditedServerSettingsReplaceTheSession) {
  MicrosocksServer socks(temp.path());
  TlsEchoServer movedServer(certificate);
  auto a = account();
  auto profile = manualProfile(socks.port());
  auto before = prepare(a, profile);
  ASSERT_TRUE(carriesTls(before[MailProtocol::imap]));

  a.incoming.port = movedServer.port();
  auto after = prepare(a, profile);

  EXPECT_EQ(after[MailProtocol::imap].localPort, before[MailProtocol::imap].localPort);
  EXPECT_EQ(after[MailProtocol::imap].targetPort, movedServer.port());
  EXPECT_EQ(epoch(a.id), 2);
  EXPECT_TRUE(carriesTls(after[MailProtocol::imap]));
  EXPECT_EQ(movedServer.acceptedConnections(), 1);
  EXPECT_EQ(ProxyRuntimeManager::sourceSignature(a, profile, std::nullopt),
            profile.id.text() + "|-|localhost:" + std::to_string(movedServer.port()) +
                "|localhost:" + std::to_string(smtpServer.port()));
}

TEST_F(ProxyRuntimeManagerTest, SidecarThatDiesDropsTheSessionAndTheNextPreparationRebuildsIt) {
  std::mutex lock;
  std::vector<Uuid> crashed;
  manager->setCrashCallback([&](Uuid id) {
    std::lock_guard guard(lock);
    crashed.push_back(id);
  });
  auto a = account();
  auto profile = clashProfile();
  auto tunnels = prepare(a, profile, "HK 01");
  auto first = session(a.id);
  ASSERT_TRUE(first && first->processHandle);

  ASSERT_EQ(kill(first->processHandle->processIdentifier, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return !session(a.id); }));
  EXPECT_TRUE(eventually([&] { return !listening(basePort) && !listening(basePort + 1); }));
  EXPECT_FALSE(fs::exists(*first->configPath));
  EXPECT_EQ(epoch(a.id), 1);
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(crashed, std::vector<Uuid>{a.id});
  }

  EXPECT_EQ(prepare(a, profile, "HK 01"), tunnels);
  auto second = session(a.id);
  ASSERT_TRUE(second && second->processHandle);
  EXPECT_NE(second->processHandle, first->processHandle);
  EXPECT_EQ(epoch(a.id), 2);
  EXPECT_TRUE(carriesTls(tunnels[MailProtocol::imap]));

  // A sidecar the manager stops itself reports its exit too; that changes nothing.
  auto other = account();
  prepare(other, clashProfile(), "JP 02");
  const auto otherPid = session(other.id)->processHandle->processIdentifier;
  // Handlers run in registration order, so once this one has seen the exit the manager's has run too.
  auto otherExited = std::make_shared<std::promise<void>>();
  controller->addTerminationHandler([otherExited, otherPid](ProcessHandle handle, std::int32_t) {
    if (handle.processIdentifier == otherPid) otherExited->set_value();
  });
  loop.run(manager->stopSession(other.id));
  ASSERT_EQ(otherExited->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(session(a.id), second);
  std::lock_guard guard(lock);
  EXPECT_EQ(crashed.size(), 1u);
}

TEST_F(ProxyRuntimeManagerTest, StopDuringSidecarStartCancelsAndLeavesNothingBehind) {
  setenv("FAKE_PROXY_ENGINE_MODE", "never-ready", 1);  // only the stop can end the wait
  auto a = account();
  auto running = startOn(loop.executor(), manager->prepareSession(a, clashProfile(), "HK 01"));
  auto configPath = runtime / (a.id.text() + "-mihomo.yaml");
  ASSERT_TRUE(eventually([&] { return fs::exists(configPath); }));

  // Later preparations of the account wait in line; a caller's token takes its own out of the line.
  auto waiting = startOn(loop.executor(), manager->prepareSession(a, clashProfile(), "HK 01"));
  CancellationSource impatient;
  auto leaving = startOn(loop.executor(), manager->prepareSession(a, clashProfile(), "HK 01", impatient.token()));
  epoch(a.id);  // the strand takes calls in order: both are in line now
  impatient.cancel();
  EXPECT_THROW(leaving.get(), CancellationError);
  EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  loop.run(manager->stopSession(a.id));

  // The stop ends the preparation under way and the one waiting behind it alike.
  auto cancelled = thrownBy<ProxyRuntimeManagerError>([&] { running.get(); });
  auto waited = thrownBy<ProxyRuntimeManagerError>([&] { waiting.get(); });
  unsetenv("FAKE_PROXY_ENGINE_MODE");
  EXPECT_EQ(cancelled.kind(), ProxyRuntimeManagerError::Kind::preparationCancelled);
  EXPECT_EQ(std::string(cancelled.what()), "Proxy session preparation was cancelled for account " + a.id.text() + ".");
  EXPECT_EQ(waited, cancelled);
  EXPECT_FALSE(session(a.id));
  EXPECT_FALSE(fs::exists(configPath));
  EXPECT_FALSE(fs::exists(configPath.string() + ".pid"));
  EXPECT_FALSE(processMentions(configPath.string()));
  EXPECT_FALSE(listening(basePort));
  EXPECT_FALSE(listening(basePort + 1));
  EXPECT_EQ(epoch(a.id), 0);

  // The account is free again.
  EXPECT_TRUE(carriesTls(prepare(a, clashProfile(), "HK 01")[MailProtocol::imap]));
}

// A preparation that comes while a stop is still tearing the account's session down (its engine slow to go) waits
// for it: the teardown deletes the engine's configuration at the path the new session uses.
TEST_F(ProxyRuntimeManagerTest, APreparationDuringAStopWaitsForItsTeardown) {
  setenv("FAKE_PROXY_ENGINE_MODE", "ignore-sigterm", 1);  // the stop waits out the engine's grace
  auto a = account();
  prepare(a, clashProfile(), "HK 01");
  unsetenv("FAKE_PROXY_ENGINE_MODE");
  auto stopping = startOn(loop.executor(), manager->stopSession(a.id));
  epoch(a.id);  // the strand takes calls in order: the stop has begun
  auto preparing = startOn(loop.executor(), manager->prepareSession(a, clashProfile(), "HK 01"));
  stopping.get();
  const auto tunnels = preparing.get();
  const auto now = session(a.id);
  ASSERT_TRUE(now && now->configPath);
  EXPECT_TRUE(fs::exists(*now->configPath)) << "the stop deleted the new session's configuration";
  EXPECT_TRUE(carriesTls(tunnels.at(MailProtocol::imap)));
}

// The caller's token ends the preparation as a cancellation (not the manager's own preparationCancelled), during
// the sidecar start and before anything starts, and leaves nothing behind.
TEST_F(ProxyRuntimeManagerTest, CallerTokenCancelsPreparationAndLeavesNothingBehind) {
  setenv("FAKE_PROXY_ENGINE_MODE", "never-ready", 1);  // only the token can end the wait
  auto a = account();
  CancellationSource source;
  auto running = startOn(loop.executor(), manager->prepareSession(a, clashProfile(), "HK 01", source.token()));
  auto configPath = runtime / (a.id.text() + "-mihomo.yaml");
  ASSERT_TRUE(eventually([&] { return fs::exists(configPath); }));
  source.cancel();
  EXPECT_THROW(running.get(), CancellationError);
  unsetenv("FAKE_PROXY_ENGINE_MODE");
  EXPECT_FALSE(session(a.id));
  EXPECT_FALSE(fs::exists(configPath));
  EXPECT_FALSE(processMentions(configPath.string()));
  EXPECT_FALSE(listening(basePort));
  EXPECT_EQ(epoch(a.id), 0);

  EXPECT_THROW(loop.run(manager->prepareSession(a, manualProfile(1), std::nullopt, source.token())), CancellationError);
  EXPECT_FALSE(session(a.id));
  EXPECT_TRUE(carriesTls(prepare(a, clashProfile(), "HK 01")[MailProtocol::imap]));
}

// The account's ports were free when it got them, but another program took one while its session was down: the
// listener that cannot bind undoes the try's engine, and the account moves on to the next free ports.
TEST_F(ProxyRuntimeManagerTest, AListenerThatCannotBindUndoesItsSidecarAndTheAccountMovesOn) {
  std::mutex lock;
  std::vector<std::int32_t> exited;
  controller->addTerminationHandler([&](ProcessHandle handle, std::int32_t) {
    std::lock_guard guard(lock);
    exited.push_back(handle.processIdentifier);
  });
  auto a = account();
  auto profile = clashProfile();
  prepare(a, profile, "HK 01");
  loop.run(manager->stopSession(a.id));
  ForeignSocksListener foreign(temp.path(), static_cast<std::uint16_t>(basePort + 1));

  auto tunnels = prepare(a, profile, "HK 01");

  EXPECT_EQ(tunnels[MailProtocol::imap].localPort, basePort + 2);
  EXPECT_EQ(tunnels[MailProtocol::smtp].localPort, basePort + 3);
  auto moved = session(a.id);
  ASSERT_TRUE(moved && moved->processHandle);
  EXPECT_EQ(moved->upstreamSocksPort, basePort + 1003);
  EXPECT_FALSE(listening(basePort)) << "the try's IMAP listener was left open";
  EXPECT_TRUE(eventually([&] {
    std::lock_guard guard(lock);
    return exited.size() == 2;  // the stopped session's engine and the undone try's
  }));
  EXPECT_TRUE(processRunning(moved->processHandle->processIdentifier));
  EXPECT_EQ(epoch(a.id), 2);
  EXPECT_TRUE(carriesTls(tunnels[MailProtocol::imap]));
  EXPECT_TRUE(carriesTls(tunnels[MailProtocol::smtp]));
  EXPECT_EQ(prepare(a, clashProfile(), "JP 02"), tunnels) << "the account keeps its new ports";
  EXPECT_EQ(foreign.connects(), "");
}

// A second run of the program, or any other program, holds some of the ports the first accounts would get: they
// connect on the next free ones (the pair and the engine's mixed port together), through the real relay and a real
// SOCKS5 node or the engine, and nothing of theirs reaches the other program.
TEST_F(ProxyRuntimeManagerTest, AccountsSkipLoopbackPortsAnotherProgramHolds) {
  MicrosocksServer socks(temp.path());
  struct Row {
    const char* name;
    std::vector<std::int64_t> heldOffsets;  // from the base port
    bool clash;
  };
  const Row rows[] = {
      {"IMAP port, manual node", {0}, false},    {"SMTP port, manual node", {1}, false},
      {"IMAP port, engine", {0}, true},          {"SMTP port, engine", {1}, true},
      {"the engine's mixed port", {1001}, true}, {"all three", {0, 1, 1001}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::int64_t base = randomAccountBasePort();
    std::vector<std::unique_ptr<ForeignSocksListener>> held;
    for (auto offset : row.heldOffsets)
      held.push_back(std::make_unique<ForeignSocksListener>(temp.path(), static_cast<std::uint16_t>(base + offset)));
    auto ours = managerFrom(base);
    auto a = account();
    auto profile = row.clash ? clashProfile() : manualProfile(socks.port());
    const std::optional<std::string> node = row.clash ? std::optional<std::string>("HK 01") : std::nullopt;

    auto tunnels = loop.run(ours->prepareSession(a, profile, node));

    EXPECT_EQ(tunnels[MailProtocol::imap].localPort, base + 2);
    EXPECT_EQ(tunnels[MailProtocol::smtp].localPort, base + 3);
    if (row.clash) {
      EXPECT_EQ(loop.run(ours->preparedSession(a.id))->upstreamSocksPort, base + 1003);
    }
    EXPECT_TRUE(carriesTls(tunnels[MailProtocol::imap]));
    EXPECT_TRUE(carriesTls(tunnels[MailProtocol::smtp]));
    for (const auto& other : held) EXPECT_EQ(other->connects(), "") << other->port();
    loop.run(ours->stopAllSessions());
  }
}

// Another program puts a listener on a port of the engine after the engine's check, before the engine binds it (the
// engine here waits for a file to bind it). The mixed port: the listener answers SOCKS5 like the engine would, but
// the engine's controller says that its listener is not up, so the account moves on. The controller's port, picked
// at random for the engine: the engine starts again with another one and the account keeps its ports. Either way its
// mail never reaches the other program.
TEST_F(ProxyRuntimeManagerTest, AListenerOnAPortOfTheEngineBeforeTheEngineIsNeverUsed) {
  const auto go = temp.path() / "go";
  struct Row {
    const char* name;
    std::string mode;
    bool controllerPort;  // the port taken: the controller's, else the mixed port
    std::int64_t moved;   // how far the account's ports moved
  };
  const Row rows[] = {
      {"the mixed port", "listen-after-file=", false, 2},
      {"the controller's port", "controller-after-file=", true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(go);
    const std::int64_t base = randomAccountBasePort();
    auto ours = managerFrom(base);
    setenv("FAKE_PROXY_ENGINE_MODE", (row.mode + go.string()).c_str(), 1);
    auto a = account();
    auto preparing = startOn(loop.executor(), ours->prepareSession(a, clashProfile(), "HK 01"));
    const auto invocation = runtime / "sidecars" / (a.id.text() + "-mihomo") / "fake-engine-invocation.txt";
    const auto config = runtime / (a.id.text() + "-mihomo.yaml");
    const bool launched = eventually([&] { return fs::exists(invocation); });
    const auto firstController = readEngineController(testing::readText(config));
    std::optional<ForeignSocksListener> foreign;
    if (launched && firstController)
      foreign.emplace(temp.path(),
                      row.controllerPort ? firstController->port : static_cast<std::uint16_t>(base + 1001));
    writeText(go, "");
    auto tunnels = resultWithin(std::move(preparing), std::chrono::seconds(30));
    unsetenv("FAKE_PROXY_ENGINE_MODE");
    ASSERT_TRUE(launched && firstController);

    EXPECT_EQ(tunnels[MailProtocol::imap].localPort, base + row.moved);
    EXPECT_EQ(tunnels[MailProtocol::smtp].localPort, base + row.moved + 1);
    EXPECT_EQ(loop.run(ours->preparedSession(a.id))->upstreamSocksPort, base + row.moved + 1001);
    const auto controller = readEngineController(testing::readText(config));
    ASSERT_TRUE(controller);
    if (row.controllerPort) {
      EXPECT_NE(controller->port, firstController->port);
    }
    EXPECT_TRUE(carriesTls(tunnels[MailProtocol::imap]));
    EXPECT_TRUE(carriesTls(tunnels[MailProtocol::smtp]));
    if (!row.controllerPort) {
      EXPECT_EQ(foreign->connects(), "");  // the controller's only saw readiness probes
    }
    loop.run(ours->stopAllSessions());
  }
}

TEST_F(ProxyRuntimeManagerTest, ManualNodeFailuresKeepTheEarlierSession) {
  MicrosocksServer socks(temp.path());
  auto a = account();
  prepare(a, manualProfile(socks.port(), "mailer"));  // a user name without a password reference: no authentication
  auto earlier = session(a.id);
  ASSERT_TRUE(earlier);
  EXPECT_FALSE(earlier->upstreamCredentials);

  passwords["proxy-profile:empty"] = "";
  struct Row {
    ProxyProfile profile;
    ProxyRuntimeManagerError::Kind kind;
  };
  const Row rows[] = {
      {manualProfile(socks.port(), "mailer", "proxy-profile:throws"),
       ProxyRuntimeManagerError::Kind::manualCredentialResolutionFailed},
      {manualProfile(socks.port(), "mailer", "proxy-profile:empty"),
       ProxyRuntimeManagerError::Kind::manualCredentialResolutionFailed},
      {manualProfile(socks.port(), "mailer", "proxy-profile:unknown"),
       ProxyRuntimeManagerError::Kind::manualCredentialResolutionFailed},
      {manualProfile(socks.port(), std::nullopt, std::nullopt, ProxyTransportKind::httpConnect),
       ProxyRuntimeManagerError::Kind::unsupportedManualTransport},
  };
  for (const auto& row : rows) {
    auto error = thrownBy<ProxyRuntimeManagerError>([&] { prepare(a, row.profile); });
    EXPECT_EQ(error, ProxyRuntimeManagerError(row.kind, a.id));
    EXPECT_EQ(session(a.id), earlier);
  }
  EXPECT_EQ(epoch(a.id), 1);
  EXPECT_TRUE(carriesTls(earlier->tunnels[MailProtocol::imap]));
  EXPECT_STREQ(ProxyRuntimeManagerError(ProxyRuntimeManagerError::Kind::unsupportedManualTransport, a.id).what(),
               "HTTP CONNECT manual proxies are not supported yet. Use a SOCKS5 node or a Clash subscription instead.");
}

TEST_F(ProxyRuntimeManagerTest, StopAllStopsEverySessionAndStopsNeverFail) {
  MicrosocksServer socks(temp.path());
  std::vector<Uuid> ids;
  for (int i = 0; i < 3; ++i) {
    auto a = account();
    prepare(a, manualProfile(socks.port()));
    ids.push_back(a.id);
  }
  std::sort(ids.begin(), ids.end(), [](const Uuid& x, const Uuid& y) { return x.text() < y.text(); });
  EXPECT_EQ(loop.run(manager->preparedAccountIDs()), ids);

  loop.run(manager->stopSession(Uuid::random()));  // no session: only its generation moves
  loop.run(manager->stopAllSessions());
  EXPECT_TRUE(loop.run(manager->preparedAccountIDs()).empty());
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(listening(basePort + i));
  EXPECT_EQ(epoch(ids[0]), 1);
}

// The engine's own delay test of the account's node, asked through the engine's controller: a node whose server is
// frozen says nothing within the test's time; once the server runs again the node answers. A manual node, or an
// account without a route, has no engine to ask.
TEST_F(ProxyRuntimeManagerTest, TheEnginesDelayTestTellsWhetherTheAccountsNodeAnswers) {
  MicrosocksServer socks(temp.path());
  writeText(importFolder / "nodes.yaml", "proxies:\n  - {name: 'SOCKS 03', type: socks5, server: 127.0.0.1, port: " +
                                             std::to_string(socks.port()) + "}\n  - {name: 'HK 01', type: ss}\n");
  manager->setNodeCheck("http://127.0.0.1:" + std::to_string(ipEcho.port()) + "/", std::chrono::seconds(1));
  auto profile = clashProfile();
  profile.availableNodes = {{"SOCKS 03", "socks5"}, {"HK 01", "ss"}};
  const auto a = account();
  prepare(a, profile, "SOCKS 03");
  EXPECT_EQ(loop.run(manager->engineNodeAnswers(a.id)), std::optional<bool>(true));
  ASSERT_EQ(::kill(socks.process().pid(), SIGSTOP), 0);
  EXPECT_EQ(loop.run(manager->engineNodeAnswers(a.id)), std::optional<bool>(false));
  ASSERT_EQ(::kill(socks.process().pid(), SIGCONT), 0);
  EXPECT_EQ(loop.run(manager->engineNodeAnswers(a.id)), std::optional<bool>(true));

  const auto b = account();
  prepare(b, manualProfile(socks.port()));
  EXPECT_EQ(loop.run(manager->engineNodeAnswers(b.id)), std::nullopt);
  EXPECT_EQ(loop.run(manager->engineNodeAnswers(Uuid::random())), std::nullopt);
}

}  // namespace
}  // namespace tolvanic
