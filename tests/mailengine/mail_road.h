#pragma once
// The mail engine on the real road: a manual SOCKS5 node (microsocks) prepared by the proxy runtime manager, the
// factory's clients dialling its loopback listeners, Dovecot verified as "imap.test" and aiosmtpd as "smtp.test".

#include <netdb.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mailengine/postline_account_client.h"
#include "mailproto/imap_client.h"
#include "proxy/mihomo_process_controller.h"
#include "proxy/port_allocator.h"
#include "proxy/proxy_runtime_manager.h"
#include "proxy/tcp_forwarder.h"
#include "support/dovecot_server.h"
#include "support/event_loop_thread.h"
#include "support/microsocks_server.h"
#include "support/ports.h"
#include "support/process_table.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace tolvanic {

namespace fs = std::filesystem;

struct OnePassword final : CredentialLoading {
  explicit OnePassword(std::string password) : password(std::move(password)) {}
  asio::awaitable<std::string> loadCredential(std::string reference) override {
    if (reference != "account-password") throw std::runtime_error("no such credential");
    co_return password;
  }
  std::string password;
};

// The real factory, keeping what it made so the test can ask the receivers about their connections.
struct KeepingFactory final : PostlineClientBuilding {
  explicit KeepingFactory(std::shared_ptr<PostlineClientBuilding> inner) : inner(std::move(inner)) {}
  std::shared_ptr<AnyMailReceiving> makeReceiver(const MailTunnelEndpoint& endpoint,
                                                 MailConnectionSecurity security) override {
    receivers.push_back(inner->makeReceiver(endpoint, security));
    return receivers.back();
  }
  std::shared_ptr<AnyMailSending> makeSender(const MailTunnelEndpoint& endpoint,
                                             MailConnectionSecurity security) override {
    return inner->makeSender(endpoint, security);
  }
  std::shared_ptr<PostlineClientBuilding> inner;
  std::vector<std::shared_ptr<AnyMailReceiving>> receivers;
};

inline bool resolvesToLoopback(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
  const bool loopback = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  ::freeaddrinfo(found);
  return loopback;
}

// Kills the server side of every IMAP session: Dovecot's per-connection "imap" processes under `master`.
inline int killImapSessions(pid_t master) {
  int killed = 0;
  for (const auto& process : runningProcesses())
    if (process.command == "imap" && process.parent == master)
      if (const auto held = HeldProcess::hold(process); held && held->signal(SIGKILL)) ++killed;
  return killed;
}

// One PEM file trusting every authority given.
inline void writeTrustBundle(const fs::path& bundle, std::initializer_list<fs::path> authorities) {
  std::ofstream out(bundle);
  for (const auto& path : authorities) {
    std::ifstream in(path);
    out << in.rdbuf();
  }
}

// A password account of the road's servers (Dovecot as "imap.test", aiosmtpd as "smtp.test"), its secret under
// "account-password", bound to nothing.
inline MailAccount roadAccount(std::string address, std::uint16_t imapsPort, std::uint16_t smtpPort) {
  MailAccount account;
  account.id = Uuid::random();
  account.emailAddress = std::move(address);
  account.credentialReference = "account-password";
  account.authentication = MailAuthentication::password();
  account.incoming = {"imap.test", imapsPort, MailConnectionSecurity::implicitTLS};
  account.outgoing = {"smtp.test", smtpPort, MailConnectionSecurity::startTLS};
  return account;
}

// The proxy runtime of a road: manual nodes only (no engine is installed), its files in `folder`.
inline std::shared_ptr<ProxyRuntimeManager> roadRuntime(const asio::any_io_executor& executor, const fs::path& folder,
                                                        TCPForwarder& forwarder) {
  return ProxyRuntimeManager::create(executor, std::make_shared<PortAllocator>(randomAccountBasePort()),
                                     MihomoProcessController::create(executor, MihomoLocator{{}}, {}), folder.string(),
                                     forwarder);
}

// The servers, the route and one account client over it. The host names imap.test and smtp.test must resolve to
// 127.0.0.1 (scripts/setup adds them to /etc/hosts).
struct MailRoad {
  // `clientClock` times the account clients' connects, replies and commands (the steady clock when null);
  // `smtpHold` is the answer the SMTP server holds back until it is released; `clientTimeouts` shorten the clients'.
  explicit MailRoad(DovecotOptions options = {}, Sleeper* clientClock = nullptr,
                    SmtpTestServerOptions::Hold smtpHold = SmtpTestServerOptions::Hold::none,
                    MailClientTimeouts clientTimeouts = {})
      : dovecot(temp.path() / "dovecot", ca.issue({"imap.test"}), options),
        smtp({.tls = SmtpTestServerOptions::Tls::startTls,
              .user = DovecotOptions().user,
              .password = DovecotOptions().password,
              .moreUsers = options.moreUsers,
              .hold = smtpHold}) {
    writeTrustBundle(caBundle, {ca.caCertificatePath(), smtp.caCertificatePath()});
    account = roadAccount(dovecot.user(), dovecot.imapsPort(), smtp.port());
    profile.id = Uuid::random();
    profile.name = "manual";
    profile.source = ProxySource::manual({"127.0.0.1", socks.port(), ProxyTransportKind::socks5, {}, {}});

    auto credentials = std::make_shared<OnePassword>(dovecot.password());
    auto real = std::make_shared<PostlineClientFactory>(
        loop.executor(), credentials, nullptr, PostlineClientFactory::Settings{caBundle, clientClock, clientTimeouts});
    factory = std::make_shared<KeepingFactory>(real);
    client = PostlineAccountClient::create(loop.executor(), factory);
  }

  // The loop stops before the forwarder goes: work still on it (a connect whose failure the manager explains from
  // the forwarder's relay log) would otherwise read a freed forwarder, and the loop must outlive the forwarder, whose
  // threads hand their results back to it.
  ~MailRoad() {
    loop.run([&] { return client->disconnect(account.id); });
    loop.run([&] { return manager->stopAllSessions(); });
    loop.stop();
  }

  // Prepares the route and connects the account as the coordinator does.
  void connect() {
    auto tunnels = loop.run([&] { return manager->prepareSession(account, profile, std::nullopt); });
    auto epoch = loop.run([&] { return manager->runtimeEpoch(account.id); });
    loop.run([&] { return client->connect(account, tunnels, epoch); });
  }
  // Connects the account to the servers' own ports, past the route.
  void connectDirectly() {
    MailTunnelEndpoints tunnels{
        {MailProtocol::imap,
         {MailProtocol::imap, "127.0.0.1", dovecot.imapsPort(), "imap.test", dovecot.imapsPort(), "imap.test"}},
        {MailProtocol::smtp, {MailProtocol::smtp, "127.0.0.1", smtp.port(), "smtp.test", smtp.port(), "smtp.test"}}};
    loop.run([&] { return client->connect(account, tunnels, 0); });
  }
  MailboxDiscoveryResult discover() {
    return loop.run([&] { return client->discoverMailboxes(account.id); });
  }
  // A client of its own straight to Dovecot, as another mail program of the user's would change the mailbox.
  std::shared_ptr<ImapClient> otherClient() {
    ImapConnectionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = dovecot.imapsPort();
    settings.tlsServerName = "imap.test";
    settings.extraCaFile = ca.caCertificatePath();
    auto other = ImapClient::create(loop.executor(), settings);
    loop.run([&] { return other->connect(); });
    loop.run([&] { return other->login(dovecot.user(), dovecot.password(), {}); });
    return other;
  }
  // UIDs of the selected mailbox by Message-ID, with their flags.
  std::map<std::string, ImapMessageInfo> listing(ImapClient& other, std::string mailbox) {
    loop.run([&] { return other.select(mailbox); });
    std::map<std::string, ImapMessageInfo> byId;
    for (auto& info : loop.run([&] { return other.fetchMessageInfosInRange(1, 4294967295u); })) {
      byId[info.envelope->messageId.value_or("?")] = info;
    }
    return byId;
  }
  bool connected(std::size_t receiver) {
    return loop.run([&] { return factory->receivers.at(receiver)->isConnected(); });
  }

  TempDir temp;
  TestCertificateAuthority ca{temp.path() / "ca"};
  DovecotServer dovecot;
  SmtpTestServer smtp;  // Dovecot's first user and its further ones, with the same password
  MicrosocksServer socks{temp.path()};
  fs::path caBundle = temp.path() / "trusted.pem";
  EventLoopThread loop;
  TCPForwarder forwarder{1};
  std::shared_ptr<ProxyRuntimeManager> manager = roadRuntime(loop.executor(), temp.path() / "runtime", forwarder);
  MailAccount account;
  ProxyProfile profile;
  std::shared_ptr<KeepingFactory> factory;
  std::shared_ptr<PostlineAccountClient> client;
};

}  // namespace tolvanic
