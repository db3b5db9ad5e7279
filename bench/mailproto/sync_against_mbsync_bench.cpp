// A first sync of 10,000 INBOX messages of real mail's shapes and sizes (bench/support/real_mail.h) from a local
// Dovecot, each cold (Dovecot's index and cache files removed first, so the server reads every message file again) and
// warm, five rounds each; the figures are medians and the ratios are ratios of medians. Every round runs, in turn:
// - our stored first sync: connect, read the window and store it into a new SQLite store (its batches stored while
//   the next ones are read); meanwhile another thread reads the mailbox's first page once a frame, and its latency
//   (p50, p99; a frame is 16 ms) is printed with it;
// - the sync's read alone, storing nothing;
// - the bare fetch: a minimal client over the same kind of connection (TLS to the server's port, its certificate
//   checked) that logs in, selects INBOX and fetches the same items of every message in one command, reading nothing
//   of the answers but the literal lengths that frame them: what the wire and the server cost;
// - mbsync pulling the messages into a new Maildir with its per-message fsync off.
// The goals: the stored first sync at most 1.15x the bare fetch and at least 2x faster than mbsync, cold and warm.
//
// Each timed path starts with the disk written out (see startClean).
// Run by hand: bench/sync_against_mbsync_bench (it needs mbsync, Dovecot and imap.test resolving to 127.0.0.1).
// `--stored N` runs N warm stored first syncs alone and prints their times and this process's CPU time (to profile
// them); `--read N` does the same for the sync's read alone.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_calendar.h"
#include "mailengine/mail_road.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/message_repository.h"
#include "support/bare_imap_session.h"
#include "support/real_mail.h"
#include "support/run_coroutine.h"

extern char** environ;

namespace tolvanic {
namespace {

constexpr int kMessages = 10000;
constexpr int kRuns = 5;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User and system time of every thread of this process: on a busy machine a steadier figure than the wall clock.
double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

struct Comparison : MailRoad {
  std::filesystem::path maildir = temp.path() / "dovecot" / "home" / "Maildir";
  int run = 0;

  // Dovecot's index, its log and its cache: without them the next session reads every message file again.
  void removeServerIndex() {
    for (const auto& entry : std::filesystem::directory_iterator(maildir)) {
      const auto name = entry.path().filename().string();
      if (name.rfind("dovecot.index", 0) == 0) std::filesystem::remove(entry.path());
    }
  }

  // Before each timed path: cold, without Dovecot's index; and with every file written before (mbsync's 10,000
  // messages, the last store) on the disk, so that no path waits for another's write-back when it or Dovecot syncs
  // a file (single rounds of every path swung between 1.4 and 2.4 s cold, and up to 1.8 s warm, with it).
  void startClean(bool cold) {
    if (cold) removeServerIndex();
    ::sync();
  }

  // Ours, storing: connect, read the window and store it into a new database, its batches stored while it reads;
  // the number of messages stored. The first page of the mailbox, read meanwhile, adds its latencies (milliseconds)
  // to `pages`; the reconciliation ending the sync adds its time (milliseconds) to `ending`.
  double storedSync(std::size_t& stored, std::vector<double>& pages, std::vector<double>& ending) {
    const auto folder = temp.path() / ("store-" + std::to_string(++run));
    std::filesystem::create_directories(folder);
    auto database = AppDatabase::open(folder / AppDatabase::fileName);
    AccountRepository accounts(database.writer);
    loop.run([&] { return accounts.saveAccount(account); });
    auto repository = std::make_shared<MessageRepository>(
        database.writer, [](Uuid) -> asio::awaitable<std::optional<std::uint64_t>> { co_return 0; });
    auto sync = AccountSyncCoordinator::create(
        loop.executor(), client, repository, [] { return Timestamp::now(); },
        [](Uuid id) -> asio::awaitable<AccountOperationToken> {
          co_return AccountOperationToken{id, 0};
        });
    std::atomic<bool> syncing{true};
    std::thread reader([&] {
      const MessageQuery firstPage(AccountScope::account(account.id), MailboxTarget::physical(inbox()), std::nullopt,
                                   MessageFilter::none, MessageSort::newestFirst, std::nullopt,
                                   MessageQuery::defaultLimit);
      while (syncing.load()) {
        const auto asked = std::chrono::steady_clock::now();
        awaitOn(repository->queryMessages(firstPage));
        pages.push_back(secondsSince(asked) * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));  // a window repaints at most once a frame
      }
    });
    const auto start = std::chrono::steady_clock::now();
    connectDirectly();
    stored = loop.run([&] { return sync->reconcileInbox(account.id); }).insertedMessages.size();
    const double seconds = secondsSince(start);
    syncing = false;
    reader.join();
    for (const auto& sample : repository->performanceRecorder().recentSamples()) {
      if (sample.kind == StoreOperationKind::reconciliationSnapshot) ending.push_back(sample.durationMilliseconds);
    }
    loop.run([&] { return client->disconnect(account.id); });
    std::filesystem::remove_all(folder);
    return seconds;
  }

  // Ours, reading: connect and read the window as the sync does, storing nothing.
  double snapshotRead(std::size_t& read) {
    const auto start = std::chrono::steady_clock::now();
    connectDirectly();
    const auto cutoff = *calendarDaysBefore(Timestamp::now(), MailboxRemoteReadingDefaults::windowDays);
    const CancellationToken never;
    read = loop.run([&] { return client->readMailboxSnapshot(account.id, inbox(), cutoff, never); }).messages().size();
    const double seconds = secondsSince(start);
    loop.run([&] { return client->disconnect(account.id); });
    return seconds;
  }

  MailboxKey inbox() const { return MailboxKey(account.id, MailboxNamespaceKind::personal, "INBOX"); }

  // The floor: connect, log in, select and fetch every message's summary items in one command, reading only the
  // framing of the answers; the number of FETCH answers.
  double bareFetch(std::size_t& fetched) {
    const auto start = std::chrono::steady_clock::now();
    BareImapSession session(dovecot.imapsPort(), ca.caCertificatePath().string(), dovecot.user(), dovecot.password());
    fetched = session.command("UID FETCH 1:* " + ImapClient::summaryFetchItems()).fetches;
    return secondsSince(start);
  }

  // mbsync pulling INBOX into a new Maildir, with its per-message fsync off.
  double mbsyncPull(bool& ok) {
    const auto home = temp.path() / "mbsync";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "mail");
    const auto config = home / "mbsyncrc";
    // The password (quotes and a blank in it) comes from a file, past the configuration's quoting.
    const auto secret = home / "secret";
    std::ofstream(secret) << dovecot.password() << "\n";
    std::ofstream(config) << "FSync no\n\nIMAPAccount bench\nHost imap.test\nPort " << dovecot.imapsPort() << "\nUser "
                          << dovecot.user() << "\nPassCmd \"cat " << secret.string() << "\"\nSSLType IMAPS\n"
                          << "CertificateFile " << ca.caCertificatePath().string()
                          << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath "
                          << (home / "mail").string() << "/\nInbox " << (home / "mail" / "INBOX").string()
                          << "\n\nChannel bench\nFar :remote:\nNear :local:\nPatterns INBOX\nSync Pull\n"
                             "Create Near\nSyncState *\n";
    std::vector<std::string> args = {"mbsync", "--quiet", "--config", config.string(), "bench"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    ok = posix_spawnp(&pid, "mbsync", nullptr, nullptr, argv.data(), environ) == 0;
    int status = 0;
    if (ok) waitpid(pid, &status, 0);
    const double seconds = secondsSince(start);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return seconds;
  }
};

std::string range(const std::vector<double>& runs) {
  const auto [low, high] = std::minmax_element(runs.begin(), runs.end());
  char text[32];
  std::snprintf(text, sizeof text, "%.2f-%.2f", *low, *high);
  return text;
}

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  using namespace tolvanic;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Comparison c;
  c.dovecot.seedInbox(realMailbox(kMessages));
  std::size_t count = 0;
  c.bareFetch(count);  // Dovecot indexes the new mailbox once, outside the figures
  if (count != kMessages) {
    std::fprintf(stderr, "the mailbox holds %zu messages, not %d\n", count, kMessages);
    return 1;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--stored") {
    std::vector<double> pages, ending;
    for (int r = 0; r < std::atoi(argv[2]); ++r) {
      std::size_t n = 0;
      const double cpuBefore = processCpuSeconds();
      const double seconds = c.storedSync(n, pages, ending);
      std::printf("stored first sync %.3f s, this process's CPU %.3f s (%zu messages, ending reconciliation %.0f ms)\n",
                  seconds, processCpuSeconds() - cpuBefore, n, ending.empty() ? 0.0 : ending.back());
    }
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--read") {
    for (int r = 0; r < std::atoi(argv[2]); ++r) {
      std::size_t n = 0;
      const double cpuBefore = processCpuSeconds();
      const double seconds = c.snapshotRead(n);
      std::printf("the sync's read alone %.3f s, this process's CPU %.3f s (%zu messages)\n", seconds,
                  processCpuSeconds() - cpuBefore, n);
    }
    return 0;
  }
  std::printf("%d messages, medians of %d rounds (seconds)\n", kMessages, kRuns);
  bool goalMet = true;
  for (const bool cold : {true, false}) {
    std::vector<double> stored, read, bare, mbsync, pages, ending;
    auto counted = [](const char* what, std::size_t n) {
      if (n != kMessages) std::fprintf(stderr, "%s %zu messages\n", what, n);
    };
    for (int r = 0; r < kRuns; ++r) {
      std::size_t n = 0;
      c.startClean(cold);
      stored.push_back(c.storedSync(n, pages, ending));
      counted("stored", n);
      c.startClean(cold);
      read.push_back(c.snapshotRead(n));
      counted("read", n);
      c.startClean(cold);
      bare.push_back(c.bareFetch(n));
      counted("bare fetch", n);
      c.startClean(cold);
      bool ok = false;
      mbsync.push_back(c.mbsyncPull(ok));
      if (!ok) {
        std::fprintf(stderr, "mbsync failed\n");
        return 1;
      }
    }
    const double s = median(stored), rd = median(read), b = median(bare), m = median(mbsync);
    std::printf("%s:\n", cold ? "cold" : "warm");
    std::printf("  stored first sync       %.2f (%s)   ending reconciliation %.0f ms   page p50 %.1f ms p99 %.1f ms\n",
                s, range(stored).c_str(), median(ending), percentile(pages, 0.5), percentile(pages, 0.99));
    std::printf("  the sync's read alone   %.2f (%s)\n", rd, range(read).c_str());
    std::printf("  bare fetch              %.2f (%s)\n", b, range(bare).c_str());
    std::printf("  mbsync, fsync off       %.2f (%s)\n", m, range(mbsync).c_str());
    const bool nearWire = s / b <= 1.15;
    const bool pastMbsync = m / s >= 2.0;
    std::printf(
        "  stored/bare fetch %.2fx (goal at most 1.15x: %s)   mbsync/stored %.2fx (goal at least 2x: %s)   "
        "read/bare fetch %.2fx\n",
        s / b, nearWire ? "met" : "missed", m / s, pastMbsync ? "met" : "missed", rd / b);
    goalMet = goalMet && nearWire && pastMbsync;
  }
  std::printf("goals (cold and warm): %s\n", goalMet ? "met" : "missed");
  return 0;
}
