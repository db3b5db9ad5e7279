// The INBOX of 20 accounts, 2,000 messages each, refreshed by the coordinator as the workspace refreshes every
// account: three at a time, each through its own manual SOCKS5 node (one microsocks each) prepared by the proxy
// runtime, from one local Dovecot into one fresh SQLite store (each connection also opens its SMTP session on a
// local aiosmtpd). Prints the wall time of the whole refresh and the process's peak memory.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/account_operation_registry.h"
#include "coordinator/prototype_coordinator.h"
#include "store/in_memory_credential_store.h"
#include "store/mailbox_repository.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_road.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/message_repository.h"

namespace tolvanic {
namespace {

// Twenty mailboxes are seeded once, and every refresh then downloads them into an empty database,
// so the runs are comparable. Setup starts the servers, proxies and event loop and keeps them for
// the whole process, while refreshOnce builds the store, registry and coordinator anew, times one
// refresh and closes what that refresh opened. main runs an untimed first refresh, then the
// registered benchmark, which reaches the same Setup through a global pointer and checks the last
// run's counts.
constexpr int kAccounts = 20;
constexpr int kMessagesPerAccount = 2000;

std::string userName(int n) { return "user" + std::to_string(n) + "@example.test"; }

// Message i is dated 2 * i minutes before now, so i = 1 is the newest and i = 2000 lies 4000
// minutes back. Subjects and Message-IDs carry account and index, such as 3-17, so no two accounts
// share one. Every third message gets the flag string S, 666 of the 2000.
std::vector<DovecotServer::SeededMessage> messages(int account) {
  std::vector<DovecotServer::SeededMessage> out;
  const auto now = std::chrono::system_clock::now();
  for (int i = 1; i <= kMessagesPerAccount; ++i) {
    const std::string n = std::to_string(account) + "-" + std::to_string(i);
    out.push_back({"From: Alice Example <alice@example.test>\r\nTo: " + userName(account) + "\r\nSubject: Report " + n +
                       "\r\nMessage-ID: <m" + n +
                       "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                       "Body of message " +
                       n + ".\r\n",
                   now - std::chrono::minutes(2) * i, i % 3 == 0 ? "S" : ""});
  }
  return out;
}

// The peak resident size of the process so far, in MiB (VmHWM).
double peakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // substr(6) drops the label, and stod skips the blanks and stops at the unit: "VmHWM:  204800
  // kB" gives 204800 / 1024 = 200 MiB. Without such a line the result is 0.
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// User 1 is the main login and users 2 to 20 are the extra ones, matching the numbering used when
// Setup seeds the inboxes.
DovecotOptions dovecotOptions() {
  DovecotOptions options;
  options.user = userName(1);
  for (int n = 2; n <= kAccounts; ++n) options.moreUsers.push_back(userName(n));
  return options;
}

// The logins are copied from the IMAP options because each account uses one password for both
// servers. dovecotOptions() is called again for the Dovecot server, so it must give the same
// password at each call.
SmtpTestServerOptions smtpOptions() {
  const auto imap = dovecotOptions();
  SmtpTestServerOptions options;
  options.user = imap.user;
  options.password = imap.password;
  options.moreUsers = imap.moreUsers;
  return options;
}

struct Setup {
  Setup() {
    // One bundle holds both issuing certificates, since the client factory is given a single file
    // for its IMAP and SMTP connections. It must be written before the first connection.
    writeTrustBundle(caBundle, {ca.caCertificatePath(), smtp.caCertificatePath()});
    for (int n = 1; n <= kAccounts; ++n) {
      dovecot.seedInbox(userName(n), messages(n));
      socks.push_back(std::make_unique<MicrosocksServer>(temp.path()));
      auto account = roadAccount(userName(n), dovecot.imapsPort(), smtp.port());
      ProxyProfile profile;
      profile.id = Uuid::random();
      profile.name = "manual " + std::to_string(n);
      profile.source = ProxySource::manual({"127.0.0.1", socks.back()->port(), ProxyTransportKind::socks5, {}, {}});
      // The binding refers to the profile by its random id, so the account is usable only with a
      // store that also holds this profile; refreshOnce saves both.
      account.proxyBinding = AccountProxyBinding{profile.id, profile.name, std::nullopt, "Manual", std::nullopt};
      accounts.push_back(account);
      profiles.push_back(profile);
    }
    auto credentials = std::make_shared<OnePassword>(dovecot.password());
    auto factory = std::make_shared<PostlineClientFactory>(loop.executor(), credentials, nullptr,
                                                           PostlineClientFactory::Settings{caBundle});
    client = PostlineAccountClient::create(loop.executor(), factory);
  }

  // One refresh of every account into a new database; the wall time in seconds. The run's sessions and routes are
  // closed afterwards, outside the figure.
  double refreshOnce() {
    // The counter gives each run its own folder, store-1 for the first refresh, store-2 for the
    // next, so no run finds messages that an earlier one stored.
    const auto folder = temp.path() / ("store-" + std::to_string(++run));
    std::filesystem::create_directories(folder);
    auto database = AppDatabase::open(folder / AppDatabase::fileName);
    auto store = std::make_shared<AccountRepository>(database.writer);
    for (const auto& profile : profiles) loop.run([&] { return store->saveProxyProfile(profile); });
    for (const auto& account : accounts) loop.run([&] { return store->saveAccount(account); });
    // The repository's generation resolver, the sync's tokens and the coordinator's operations all
    // come from this one registry. Separate registries would leave them with unrelated
    // generations.
    auto registry = std::make_shared<AccountOperationRegistry>();
    auto repository = std::make_shared<MessageRepository>(database.writer, registry->generationResolver());
    auto sync = AccountSyncCoordinator::wired(
        loop.executor(), client, repository, [] { return Timestamp::now(); },
        [registry](Uuid id) -> asio::awaitable<AccountOperationToken> { co_return registry->mintToken(id); });

    // The coordinator's own credential store stays empty; the connections get their password from
    // the factory inside client. client also serves mailbox discovery, and new mail events are
    // dropped.
    auto coordinator = PrototypeCoordinator::create(
        loop.executor(), PrototypeCoordinatorCollaborators{
                             .accounts = store,
                             .credentials = std::make_shared<InMemoryCredentialStore>(),
                             .runtime = manager,
                             .client = client,
                             .sync = sync,
                             .messages = repository,
                             .mailboxStore = std::make_shared<MailboxRepository>(database.writer),
                             .mailboxDiscoveryOverride = client,
                             .operations = registry,
                             .messageQueries = repository,
                             .newMailEventHandler = [](NewMailEvent) -> asio::awaitable<void> { co_return; },
                             .now = systemNow(),
                         });

    // The clock starts once the database is filled with accounts and the coordinator exists, and
    // stops before the rows are counted, so only the refresh is measured.
    const auto started = std::chrono::steady_clock::now();
    result =
        loop.run([&] { return coordinator->refreshAllAccounts(AggregatableMailboxRole::inbox, CancellationToken()); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    stored = loop.run([&] {
      return database.writer->read([](SQLite::Database& db) {
        return static_cast<std::size_t>(db.execAndGet("SELECT COUNT(*) FROM message_summaries").getInt64());
      });
    });
    // client and manager outlive this run, so whatever stays open here would still be up when the
    // next refresh starts. Watches stop first, then the connections close, and last the proxy
    // sessions that carry them.
    loop.run([&] { return coordinator->stopAllInboxWatches(); });
    for (const auto& account : accounts) loop.run([&] { return client->disconnect(account.id); });
    loop.run([&] { return manager->stopAllSessions(); });
    return seconds;
  }

  // Declaration order matters: the initialisers below use temp, ca, loop and forwarder, so these
  // must come before their users. Destruction runs in reverse, which removes temp last, after the
  // servers and the runtime that keep files under it.
  TempDir temp;
  TestCertificateAuthority ca{temp.path() / "ca"};
  DovecotServer dovecot{temp.path() / "dovecot", ca.issue({"imap.test"}), dovecotOptions()};
  SmtpTestServer smtp{smtpOptions()};  // every connection opens an SMTP session too
  std::vector<std::unique_ptr<MicrosocksServer>> socks;
  std::filesystem::path caBundle = temp.path() / "trusted.pem";
  EventLoopThread loop;
  TCPForwarder forwarder{1};
  std::shared_ptr<ProxyRuntimeManager> manager = roadRuntime(loop.executor(), temp.path() / "runtime", forwarder);
  std::vector<MailAccount> accounts;
  std::vector<ProxyProfile> profiles;
  std::shared_ptr<PostlineAccountClient> client;
  // Overwritten by each refresh, like stored, so the checks after the benchmark loop see the last
  // run only.
  MailRefreshAggregateResult result;
  std::size_t stored = 0;  // messages stored by the last run
  int run = 0;
};
// Benchmark functions receive only their state, so main's Setup is passed through this pointer. It
// must be set before the benchmarks run and does not own the object.
Setup* setup = nullptr;

void RefreshAllAccounts(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    const double run = setup->refreshOnce();
    seconds += run;
    // Reports the time refreshOnce measured itself; the loop's own time would include creating the
    // database and closing the sessions.
    state.SetIterationTime(run);
  }
  // A refresh that stored too little would look fast, so anything but 20 * 2000 = 40000 rows marks
  // the benchmark as failed.
  if (setup->stored != static_cast<std::size_t>(kAccounts * kMessagesPerAccount))
    state.SkipWithError("wrong number of messages stored");
  if (setup->result.succeededAccountIDs.size() != static_cast<std::size_t>(kAccounts)) {
    for (const auto& failure : setup->result.failureRecords)
      std::fprintf(stderr, "refresh failed: %s\n", failure.errorDescription.c_str());
    state.SkipWithError("not every account was refreshed");
  }
  // Two iterations of 10 s each would give 80000 / 20 = 4000 messages per second.
  state.counters["messages/s"] =
      double(kAccounts) * kMessagesPerAccount * static_cast<double>(state.iterations()) / seconds;
}

// The fixed count keeps the library from repeating this long benchmark while it searches for a
// suitable number of iterations.
BENCHMARK(RefreshAllAccounts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tolvanic::Setup setup;
  tolvanic::setup = &setup;
  // The peak never falls, so the starting value has to be read before the first refresh. It
  // already includes the memory used for seeding.
  const double beforeMiB = tolvanic::peakResidentMiB();
  const double warmUp = setup.refreshOnce();  // Dovecot indexes the new mailboxes once, outside the figures
  std::printf("first refresh (Dovecot indexing): %.2f s\n", warmUp);
  benchmark::RunSpecifiedBenchmarks();
  std::printf(
      "%d accounts x %d messages, 3 at a time, one SOCKS5 route each: last wall time %.2f s, peak memory "
      "%.1f MiB (%.1f MiB before the first refresh)\n",
      tolvanic::kAccounts, tolvanic::kMessagesPerAccount, setup.refreshOnce(), tolvanic::peakResidentMiB(), beforeMiB);
  benchmark::Shutdown();
  return 0;
}
