// A first sync of 10,000 INBOX messages of realistic sizes (1 KB to 100 KB, most of them small) from a local Dovecot,
// like against like: our sync that stores the summaries into a new SQLite store beside mbsync pulling the messages
// into a new Maildir with its default FSync setting. Each cold (Dovecot's index and cache files removed first, so the
// server reads every message file again) and warm, three runs each; the figures are medians and the ratios are ratios
// of medians. The goal: our stored first sync at least 3x faster than mbsync, cold and warm.
//
// Beside it, in the same rounds: the same sync reconciling the whole snapshot in one transaction after the read (as
// every first sync did before they stored their batches while reading), the sync's read alone storing nothing (what
// a first sync should cost), and a bare summary fetch of the IMAP client. While the stored syncs run, another thread
// reads the mailbox's first page once a frame; its latency (p50, p99; a frame is 16 ms) is printed with them.
//
// Run by hand: bench/sync_against_mbsync_bench (it needs mbsync, Dovecot and imap.test resolving to 127.0.0.1).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_calendar.h"
#include "mailengine/mail_road.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/message_repository.h"
#include "support/run_coroutine.h"

extern char** environ;

namespace tolvanic {
namespace {

constexpr int kMessages = 10000;
constexpr int kRuns = 3;

// Sizes spread evenly over the logarithm between 1 KB and 100 KB (a median near 10 KB, a mean near 21 KB), each a
// plain-text body of wrapped lines under the headers a real message carries; all received in the last 14 days.
std::vector<DovecotServer::SeededMessage> messages() {
  std::vector<DovecotServer::SeededMessage> out;
  std::mt19937 random(49);
  std::uniform_real_distribution<double> exponent(3.0, 5.0);
  const auto now = std::chrono::system_clock::now();
  for (int i = 1; i <= kMessages; ++i) {
    const std::string n = std::to_string(i);
    std::string text =
        "Return-Path: <alice@example.test>\r\nFrom: Alice Example <alice@example.test>\r\n"
        "To: Bob Example <bob@example.test>, carol@example.test\r\nSubject: =?UTF-8?Q?R=C3=A9union_" +
        n + "?=\r\nMessage-ID: <m" + n + "@example.test>\r\nReferences: <p" + n +
        "@example.test>\r\nX-Tolvanic-Snippet: Hello number " + n +
        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    const auto size = static_cast<std::size_t>(std::pow(10.0, exponent(random)));
    const std::string line = "Body of message " + n + ", a line of ordinary words about the week ahead.\r\n";
    while (text.size() < size) text += line;
    out.push_back({std::move(text), now - std::chrono::minutes(2) * i, ""});
  }
  return out;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// The repository without its batch face: every sync reconciles its whole snapshot in one transaction after the read.
class WholeSnapshots final : public MailboxReconciliationApplying {
 public:
  explicit WholeSnapshots(std::shared_ptr<MessageRepository> repository) : repository_(std::move(repository)) {}
  asio::awaitable<void> applyRemoteSnapshot(MailboxRemoteSnapshot snapshot, AccountOperationToken token) override {
    return repository_->applyRemoteSnapshot(std::move(snapshot), token);
  }
  asio::awaitable<MailboxReconciliationResult> reconcileRemoteSnapshot(MailboxRemoteSnapshot snapshot,
                                                                       AccountOperationToken token) override {
    return repository_->reconcileRemoteSnapshot(std::move(snapshot), token);
  }

 private:
  std::shared_ptr<MessageRepository> repository_;
};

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

  // Ours, storing: connect, read the window and reconcile it into a new database, its batches stored while it reads
  // or (`batches` false) in one transaction after the read; the number of messages stored. The first page of the
  // mailbox, read meanwhile, adds its latencies (milliseconds) to `pages`; the reconciliation ending the sync adds its
  // time (milliseconds) to `ending`.
  double storedSync(bool batches, std::size_t& stored, std::vector<double>& pages, std::vector<double>& ending) {
    const auto folder = temp.path() / ("store-" + std::to_string(++run));
    std::filesystem::create_directories(folder);
    auto database = AppDatabase::open(folder / AppDatabase::fileName);
    AccountRepository accounts(database.writer);
    loop.run([&] { return accounts.saveAccount(account); });
    auto repository = std::make_shared<MessageRepository>(
        database.writer, [](Uuid) -> asio::awaitable<std::optional<std::uint64_t>> { co_return 0; });
    std::shared_ptr<MailboxReconciliationApplying> store = repository;
    if (!batches) store = std::make_shared<WholeSnapshots>(repository);
    auto sync = AccountSyncCoordinator::create(
        loop.executor(), client, store, [] { return Timestamp::now(); },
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

  // Ours, bare: connect, log in, select and fetch every summary, storing nothing.
  double bareFetch(std::size_t& fetched) {
    ImapConnectionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = dovecot.imapsPort();
    settings.tlsServerName = "imap.test";
    settings.extraCaFile = ca.caCertificatePath();
    const auto start = std::chrono::steady_clock::now();
    fetched = loop.run([&]() -> asio::awaitable<std::size_t> {
      auto imap = ImapClient::create(loop.executor(), settings);
      co_await imap->connect();
      co_await imap->login(dovecot.user(), dovecot.password(), {});
      co_await imap->select("INBOX");
      auto infos = co_await imap->fetchMessageInfosInRange(1, 4294967295u);
      co_await imap->disconnect();
      co_return infos.size();
    });
    return secondsSince(start);
  }

  // mbsync pulling INBOX into a new Maildir, with its default FSync (every message synced to the disk).
  double mbsyncPull(bool& ok) {
    const auto home = temp.path() / "mbsync";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "mail");
    const auto config = home / "mbsyncrc";
    // The password (quotes and a blank in it) comes from a file, past the configuration's quoting.
    const auto secret = home / "secret";
    std::ofstream(secret) << dovecot.password() << "\n";
    std::ofstream(config) << "IMAPAccount bench\nHost imap.test\nPort " << dovecot.imapsPort() << "\nUser "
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

}  // namespace
}  // namespace tolvanic

int main() {
  using namespace tolvanic;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Comparison c;
  c.dovecot.seedInbox(messages());
  std::size_t count = 0;
  c.bareFetch(count);  // Dovecot indexes the new mailbox once, outside the figures
  if (count != kMessages) {
    std::fprintf(stderr, "the mailbox holds %zu messages, not %d\n", count, kMessages);
    return 1;
  }
  std::printf("%d messages, medians of %d runs (seconds)\n", kMessages, kRuns);
  bool goalMet = true;
  for (const bool cold : {true, false}) {
    std::vector<double> stored, whole, read, bare, mbsync, pages, wholePages, ending, wholeEnding;
    for (int r = 0; r < kRuns; ++r) {
      auto counted = [](const char* what, std::size_t n) {
        if (n != kMessages) std::fprintf(stderr, "%s %zu messages\n", what, n);
      };
      std::size_t n = 0;
      if (cold) c.removeServerIndex();
      stored.push_back(c.storedSync(true, n, pages, ending));
      counted("stored", n);
      if (cold) c.removeServerIndex();
      whole.push_back(c.storedSync(false, n, wholePages, wholeEnding));
      counted("stored in one transaction", n);
      if (cold) c.removeServerIndex();
      read.push_back(c.snapshotRead(n));
      counted("read", n);
      if (cold) c.removeServerIndex();
      bare.push_back(c.bareFetch(n));
      if (cold) c.removeServerIndex();
      bool ok = false;
      mbsync.push_back(c.mbsyncPull(ok));
      if (!ok) {
        std::fprintf(stderr, "mbsync failed\n");
        return 1;
      }
    }
    auto range = [](const std::vector<double>& runs) {
      const auto [low, high] = std::minmax_element(runs.begin(), runs.end());
      char text[32];
      std::snprintf(text, sizeof text, "%.2f-%.2f", *low, *high);
      return std::string(text);
    };
    const double s = median(stored), w = median(whole), rd = median(read), m = median(mbsync);
    std::printf("%s:\n", cold ? "cold" : "warm");
    std::printf(
        "  stored first sync          %.2f (%s)   ending reconciliation %.0f ms   page p50 %.1f ms p99 %.1f ms\n", s,
        range(stored).c_str(), median(ending), percentile(pages, 0.5), percentile(pages, 0.99));
    std::printf(
        "  one transaction after read %.2f (%s)   ending reconciliation %.0f ms   page p50 %.1f ms p99 %.1f ms\n", w,
        range(whole).c_str(), median(wholeEnding), percentile(wholePages, 0.5), percentile(wholePages, 0.99));
    std::printf("  the sync's read alone      %.2f (%s)\n", rd, range(read).c_str());
    std::printf("  bare IMAP summary fetch    %.2f (%s)\n", median(bare), range(bare).c_str());
    std::printf("  mbsync into Maildir        %.2f (%s)\n", m, range(mbsync).c_str());
    std::printf("  mbsync/stored %.2fx   stored/read %.2fx   one transaction/read %.2fx\n", m / s, s / rd, w / rd);
    goalMet = goalMet && m / s >= 3.0;
  }
  std::printf("goal (stored first sync at least 3x faster than mbsync, cold and warm): %s\n",
              goalMet ? "met" : "missed");
  return 0;
}
