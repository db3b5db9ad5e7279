// The composed application on real peers: two accounts, each bound to a SOCKS5 exit of its own (two microsocks
// nodes), saved and synced at once, every connection of each reaching the servers through its own exit only; a
// third on a node of an imported profile, served by a proxy engine sidecar (the fake engine). Quitting with their
// sessions, INBOX watches, the sidecar and an account's browser (the fake launcher) running ends within the shutdown
// bound and leaves no child process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/bounded_shutdown.h"
#include "app/composition_constants.h"
#include "app/composition_root.h"
#include "browser/browser_runtime_directory.h"
#include "mailengine/mail_road.h"
#include "store/in_memory_credential_store.h"
#include "support/fake_launcher.h"
#include "support/ports.h"
#include "support/process_table.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

using Clock = std::chrono::steady_clock;

// One user of the shared Dovecot, the SMTP server of its own and the exit of its own.
struct Mailbox {
  std::string user;
  std::uint16_t imapPort;
  MailConnectionSecurity imapSecurity;
  SmtpTestServer& smtp;
  MicrosocksServer& socks;
};

class ComposedAppRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(resolvesToLoopback("imap.test") && resolvesToLoopback("smtp.test"))
        << "imap.test and smtp.test must resolve to 127.0.0.1 (scripts/setup adds them to /etc/hosts)";
    writeTrustBundle(bundle, {ca.caCertificatePath(), smtpA.caCertificatePath(), smtpB.caCertificatePath()});
    for (const auto& user : {alice, bob, carol})
      dovecot.seedInbox(user, {{"From: carol@example.test\r\nTo: " + user + "\r\nSubject: For " + user +
                                    "\r\nMessage-ID: <" + user + "-1@example.test>\r\n\r\nHello.\r\n",
                                std::chrono::system_clock::now() - std::chrono::hours(1), ""}});
    // The browser runtime as installed, its launcher the fake one shipped beside the program.
    const BrowserRuntimeDirectory browserLayout{data / composition::browserFolder, std::nullopt};
    fs::create_directories(browserLayout.venvDirectory() / "bin");
    fs::create_symlink("/usr/bin/python3", browserLayout.pythonExecutableURL());
    browserLayout.writeManifest({"3", "test", Timestamp::now(), browserLayout.venvDirectory().string(), std::nullopt});
    serversOnly = childCommands();
    CompositionOptions options;
    options.makeCredentialStore = [](const std::string&) { return std::make_shared<InMemoryCredentialStore>(); };
    options.extraMailCaFile = bundle;
    options.loopbackBasePort = randomAccountBasePort();
    env.emplace(
        makeLiveEnvironment({data, "Tolvanic", {FAKE_PROXY_ENGINE_PATH}, launcherFolder, launcherFolder}, options));
  }

  void TearDown() override {
    if (env && !stopped) quit();
  }

  // Stores a manual profile on the box's exit and saves the box's account bound to it.
  Uuid addAccount(const Mailbox& box) {
    ProxyProfile profile;
    profile.id = Uuid::random();
    profile.name = "exit " + std::to_string(box.socks.port());
    profile.source = ProxySource::manual({"127.0.0.1", box.socks.port(), ProxyTransportKind::socks5, {}, {}});
    return addAccount(box.user, box.imapPort, box.imapSecurity, box.smtp, profile, std::nullopt);
  }
  // Saves an account of `user` bound to `profile` (stored first) and `node`.
  Uuid addAccount(const std::string& user, std::uint16_t imapPort, MailConnectionSecurity imapSecurity,
                  const SmtpTestServer& smtp, const ProxyProfile& profile, std::optional<std::string> node) {
    loop.run([&] { return env->accounts->saveProxyProfile(profile); });
    AccountDraft draft;
    draft.accountID = Uuid::random();
    draft.emailAddress = user;
    draft.password = dovecot.password();
    draft.authentication = MailAuthentication::password();
    draft.imapHost = "imap.test";
    draft.imapPort = imapPort;
    draft.incomingSecurity = imapSecurity;
    draft.smtpHost = "smtp.test";
    draft.smtpPort = smtp.port();
    draft.outgoingSecurity = MailConnectionSecurity::startTLS;
    draft.proxySource = AccountProxyDraftSource::proxyProfileReference(profile.id, std::move(node));
    draft.isExistingAccount = false;
    return loop.run([&] { return env->coordinator->saveAccount(draft); });
  }

  // What quitting does, timed.
  Clock::duration quit() {
    const auto start = Clock::now();
    EXPECT_EQ(stopEnvironment(*env), ShutdownOutcome::finished);
    stopped = true;
    return Clock::now() - start;
  }

  const std::string alice = "alice@example.test";
  const std::string bob = "bob@example.test";
  const std::string carol = "carol@example.test";
  TempDir temp;
  fs::path data = temp.path() / "Tolvanic";
  TestCertificateAuthority ca{temp.path() / "ca"};
  DovecotServer dovecot{temp.path() / "dovecot", ca.issue({"imap.test"}), {.moreUsers = {bob, carol}}};
  SmtpTestServer smtpA{{.user = alice, .password = DovecotOptions().password, .moreUsers = {carol}}};
  SmtpTestServer smtpB{{.user = bob, .password = DovecotOptions().password}};
  MicrosocksServer socksA{temp.path()};
  MicrosocksServer socksB{temp.path()};
  fs::path bundle = temp.path() / "trusted.pem";
  fs::path launcherFolder = temp.path() / "app";
  FakeLauncherHarness launchers{launcherFolder};
  std::map<pid_t, std::string> serversOnly;
  EventLoopThread loop;
  std::optional<AppEnvironment> env;
  bool stopped = false;
};

TEST_F(ComposedAppRoad, TwoAccountsOnTwoExitsEachReachTheServersOnlyThroughTheirOwnAndQuittingLeavesNoChild) {
  // Alice over implicit TLS through exit A, Bob over STARTTLS through exit B: each server port names one account.
  const Mailbox boxA{alice, dovecot.imapsPort(), MailConnectionSecurity::implicitTLS, smtpA, socksA};
  const Mailbox boxB{bob, dovecot.imapPort(), MailConnectionSecurity::startTLS, smtpB, socksB};
  const auto idA = addAccount(boxA);
  const auto idB = addAccount(boxB);

  // Both synced at once.
  auto refreshA = startOn(loop.executor(), [&] { return env->coordinator->refreshInboxWithStatus(idA); });
  auto refreshB = startOn(loop.executor(), [&] { return env->coordinator->refreshInboxWithStatus(idB); });
  for (auto* refresh : {&refreshA, &refreshB}) {
    const auto result = refresh->get();
    EXPECT_EQ(result.status, MailWorkspaceRefreshStatus::synced());
    EXPECT_EQ(result.messages.size(), 1u);
  }
  EXPECT_EQ(loop.run([&] { return env->coordinator->refreshInboxWithStatus(idA); }).messages.at(0).subject,
            "For " + alice);
  EXPECT_EQ(loop.run([&] { return env->coordinator->refreshInboxWithStatus(idB); }).messages.at(0).subject,
            "For " + bob);

  for (const auto* box : {&boxA, &boxB}) {
    const auto ports = box->socks.connectedPorts();
    EXPECT_TRUE(ports.contains(box->imapPort) && ports.contains(box->smtp.port()))
        << box->user << "'s exit carried not both of its servers\n"
        << box->socks.process().logText();
    for (const int port : ports)
      EXPECT_TRUE(port == box->imapPort || port == box->smtp.port())
          << box->user << "'s exit carried a connection to port " << port << "\n"
          << box->socks.process().logText();
  }

  // Carol on a node of an imported profile: the engine runs beside the application.
  fs::create_directories(data / composition::proxyProfilesFolder);
  const auto nodes = data / composition::proxyProfilesFolder / "nodes.yaml";
  std::ofstream(nodes) << "proxies:\n  - {name: 'HK 01', type: ss}\n";
  ProxyProfile imported;
  imported.id = Uuid::random();
  imported.name = "nodes";
  imported.source = ProxySource::clashFile(nodes.string());
  imported.availableNodes = {{"HK 01", "ss"}};
  const auto idC =
      addAccount(carol, dovecot.imapsPort(), MailConnectionSecurity::implicitTLS, smtpA, imported, "HK 01");
  EXPECT_EQ(loop.run([&] { return env->coordinator->refreshInboxWithStatus(idC); }).status,
            MailWorkspaceRefreshStatus::synced());
  const auto withEngine = childCommands().size();
  EXPECT_GT(withEngine, serversOnly.size()) << "no engine runs";

  // Alice's browser, over her exit.
  loop.run([&] { return env->browsers->openSession("https://mail.test/", idA); });
  EXPECT_GT(childCommands().size(), withEngine) << "no browser runs";

  // Quitting with the three sessions and their INBOX watches up.
  for (const auto& id : {idA, idB, idC}) ASSERT_TRUE(loop.run([&] { return env->proxyRuntime->preparedSession(id); }));
  const auto took = quit();
  EXPECT_LE(took, composition::shutdownBound);
  EXPECT_EQ(childCommands(), serversOnly);
  std::cout << "quit took " << std::chrono::duration<double>(took).count() << " s\n";
}

}  // namespace
}  // namespace tolvanic
