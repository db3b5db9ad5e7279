// Summary fetch of 10,000 messages from a local Dovecot by our client, beside mbsync pulling the same mailbox.
// Prints messages per second for both and their ratio.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "mailproto/imap_client.h"
#include "support/dovecot_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

// Both benchmarks here work on one mailbox: main seeds a throwaway Dovecot, publishes it through
// the global `setup` pointer and only then runs them, and they take the port, the credentials and
// the CA file from it. One fetches summaries in this process over a new connection per iteration,
// the other spawns mbsync. Each overwrites its own seconds field with the time of the iteration
// just finished, and main turns the last two values into the printed ratio.
extern char** environ;

namespace tolvanic {
namespace {

constexpr int kMessages = 10000;

struct Setup {
  TempDir dir;
  TestCertificateAuthority ca{dir.path() / "ca"};
  DovecotServer dovecot{dir.path() / "dovecot", ca.issue({"imap.test", "localhost"}),
                        DovecotOptions{.password = "benchpass"}};
  // Both stay 0 until an iteration completes, so main can tell that a benchmark was filtered out
  // and leave out the ratio.
  double tolvanicSeconds = 0;
  double otherSeconds = 0;
};
Setup* setup = nullptr;

std::vector<std::string> messages() {
  std::vector<std::string> out;
  for (int i = 1; i <= kMessages; ++i) {
    const std::string n = std::to_string(i);
    // The subject is a Q-encoded word in which =C3=A9 is é in UTF-8 and the underscore a blank, so
    // message 7 reads "Réunion 7".
    out.push_back(
        "From: Alice Example <alice@example.test>\r\nTo: bob@example.test, carol@example.test\r\n"
        "Subject: =?UTF-8?Q?R=C3=A9union_" +
        n +
        "?=\r\nDate: Mon, 14 Dec 2026 08:00:00 +0000\r\n"
        "Message-ID: <m" +
        n + "@example.test>\r\nReferences: <p" + n +
        "@example.test>\r\n"
        "X-Tolvanic-Snippet: Hello number " +
        n +
        "\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nBody of message " +
        n + ".\r\n");
  }
  return out;
}

const char* kFetchItems =
    "(UID FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (REFERENCES X-TOLVANIC-SNIPPET)])";

void TolvanicFetchSummaries(benchmark::State& state) {
  ImapConnectionSettings settings;
  settings.host = "127.0.0.1";
  settings.port = setup->dovecot.imapsPort();
  // The client dials an IP address, but the certificate was issued for imap.test and localhost, so
  // the name to check is given apart.
  settings.tlsServerName = "imap.test";
  settings.extraCaFile = setup->ca.caCertificatePath();
  std::size_t fetched = 0;
  for (auto _ : state) {
    asio::io_context io;
    // The clock covers the whole session, from connecting to disconnecting, not the fetch alone.
    auto start = std::chrono::steady_clock::now();
    auto future = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<std::size_t> {
          auto client = ImapClient::create(io.get_executor(), settings);
          co_await client->connect();
          co_await client->login(setup->dovecot.user(), setup->dovecot.password(), {});
          co_await client->select("INBOX");
          // 4294967295 is 2^32 - 1, the largest UID IMAP allows, so the range covers the mailbox
          // without asking for its highest UID.
          auto infos = co_await client->fetchMessageInfosInRange(1, 4294967295u);
          co_await client->disconnect();
          co_return infos.size();
        },
        asio::use_future);
    // run() returns once the coroutine has ended and no work is left, so get() does not wait; it
    // rethrows whatever the coroutine threw.
    io.run();
    fetched = future.get();
    setup->tolvanicSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (fetched != kMessages) state.SkipWithError("wrong number of summaries");
  state.counters["messages/s"] = benchmark::Counter(
      static_cast<double>(fetched) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// mbsync pulls the same 10,000 messages whole into a fresh local Maildir (curl's IMAP client refuses a FETCH answer
// this large). Its work is a superset of the summary fetch, so the ratio flatters it slightly.
void MbsyncPullInbox(benchmark::State& state) {
  const auto home = setup->dir.path() / "mbsync";
  std::filesystem::create_directories(home);
  const auto config = home / "mbsyncrc";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // mbsync starts.
  std::ofstream(config) << "FSync no\n\nIMAPAccount bench\nHost localhost\nPort " << setup->dovecot.imapsPort()
                        << "\nUser " << setup->dovecot.user() << "\nPass " << setup->dovecot.password()
                        << "\nSSLType IMAPS\nCertificateFile " << setup->ca.caCertificatePath().string()
                        << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath "
                        << (home / "mail").string() << "/\nInbox " << (home / "mail" / "INBOX").string()
                        << "\n\nChannel bench\nFar :remote:\nNear :local:\nPatterns INBOX\nSync Pull\nCreate Near\n"
                           "SyncState *\n";
  std::vector<std::string> args = {"mbsync", "--quiet", "--config", config.string(), "bench"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    // With the previous iteration's Maildir still there, mbsync would find its messages and have
    // nothing to pull; the clearing is kept out of the time.
    std::filesystem::remove_all(home / "mail");
    std::filesystem::create_directories(home / "mail");
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "mbsync", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start mbsync");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("mbsync failed");
      return;
    }
    setup->otherSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["messages/s"] =
      benchmark::Counter(double(kMessages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Wall time is needed: mbsync works in another process, whose CPU time is not counted as this
// one's.
BENCHMARK(TolvanicFetchSummaries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MbsyncPullInbox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tolvanic::Setup setup;
  tolvanic::setup = &setup;
  setup.dovecot.seedInbox(tolvanic::messages());
  benchmark::RunSpecifiedBenchmarks();
  // The message count cancels out of the ratio: at 2 s against 3 s the rates are 5000 and 3333 and
  // the ratio is 3 / 2 = 1.50, so above 1 our client is the faster.
  if (setup.tolvanicSeconds > 0 && setup.otherSeconds > 0)
    std::printf("last run: Tolvanic %.0f messages/s, mbsync %.0f messages/s, ratio Tolvanic/mbsync %.2f\n",
                tolvanic::kMessages / setup.tolvanicSeconds, tolvanic::kMessages / setup.otherSeconds,
                setup.otherSeconds / setup.tolvanicSeconds);
  benchmark::Shutdown();
  return 0;
}
