// The client's summary fetch of 10,000 messages from a local Dovecot against a raw TLS read of the identical
// UID FETCH answer (the server's own pace: bench/support/bare_imap_session.h), warm and cold, for the first fetch in a
// fresh process and for later fetches in one process; the fetch's peak memory; the CPU time a new TLS connection costs.
//
// Run by hand: bench/imap_summary_bench. Fresh processes are this binary started again with --child.
// Peak memory is measured in the fresh process only: later fetches reuse heap the first one grew.
// "Cold" removes Dovecot's cache file before the session opens, so the server reads every message file again.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "mailproto/imap_client.h"
#include "mailproto/mail_transport.h"
#include "support/bare_imap_session.h"
#include "support/dovecot_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

// Plays two roles from one binary. Without arguments parentMain seeds a Dovecot, warms it up and
// collects client and raw times, in children for first fetches and in its own process for later
// ones. Started by runChild with --child, it takes one measurement and prints three numbers on one
// line, which the parent reads back through a pipe; the output of childMain and the reading in
// runChild must therefore change together. A Server record carries the port, CA file and
// credentials to both roles, and times are reduced to medians.
extern char** environ;

namespace tolvanic {
namespace {

constexpr int kMessages = 10000;
constexpr int kRounds = 5;

// Plain, alternative and mixed messages, with encoded words and RFC 2231 file names, as a real mailbox has.
std::vector<std::string> messages() {
  std::vector<std::string> out;
  for (int i = 1; i <= kMessages; ++i) {
    const std::string n = std::to_string(i);
    std::string head =
        "From: Alice Example <alice@example.test>\r\nTo: bob@example.test, carol@example.test\r\n"
        "Subject: =?UTF-8?Q?R=C3=A9union_" +
        n + "?=\r\nDate: Mon, 14 Dec 2026 08:00:00 +0000\r\nMessage-ID: <m" + n + "@example.test>\r\nReferences: <p" +
        n + "@example.test>\r\nX-Tolvanic-Snippet: Hello number " + n + "\r\nMIME-Version: 1.0\r\n";
    // The remainder gives fixed shares of the 10,000: 2,500 mixed with an attachment (0), 2,500
    // alternative (1) and 5,000 plain (2 and 3).
    switch (i % 4) {
      case 0:
        // The disposition's file name comes in two RFC 2231 pieces, of which only the first is
        // percent-encoded; joined they read "résum.pdf".
        head +=
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            "Body " +
            n +
            "\r\n--b\r\nContent-Type: application/pdf; name*=utf-8''r%C3%A9sum%C3%A9.pdf\r\n"
            "Content-Disposition: attachment; filename*0*=utf-8''r%C3%A9; filename*1=sum.pdf\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n";
        break;
      case 1:
        head +=
            "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "\r\nBody " +
            n + "\r\n--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Body " + n + "</p>\r\n--a--\r\n";
        break;
      default:
        head += "Content-Type: text/plain; charset=utf-8\r\n\r\nBody of message " + n + ".\r\n";
    }
    out.push_back(std::move(head));
  }
  return out;
}

struct Server {
  std::uint16_t port;
  std::string caFile, user, password;
};

// CPU time of all threads of this process, so time spent waiting for the server does not count.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident memory in bytes: "VmRSS" now, "VmHWM" the peak since resetPeak().
long statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The number follows the field name and a colon, in units of 1024 bytes: "VmRSS:   5120 kB"
  // gives 5120 * 1024 = 5242880. atol skips the blanks and stops at the unit.
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size() + 1) * 1024;
  return 0;
}
// Writing 5 to clear_refs makes Linux set VmHWM back to the current resident size. The temporary
// stream is closed within the statement, so the reset has been written when this returns.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Our client, logged in with INBOX selected, on an io_context of its own run by each call.
class ClientSession {
 public:
  explicit ClientSession(const Server& server) {
    settings_.host = "127.0.0.1";
    settings_.port = server.port;
    settings_.tlsServerName = "imap.test";
    settings_.extraCaFile = server.caFile;
    client_ = ImapClient::create(io_.get_executor(), settings_);
    // Capturing the constructor's parameter by reference works because run() returns only after
    // the coroutine has ended.
    run([&]() -> asio::awaitable<void> {
      co_await client_->connect();
      co_await client_->login(server.user, server.password, {});
      co_await client_->select("INBOX");
    });
  }
  ~ClientSession() {
    run([&]() -> asio::awaitable<void> { co_await client_->disconnect(); });
  }
  // The summaries are kept until the next fetch, as a caller storing them would: freeing them is not the fetch's.
  std::size_t fetch() {
    kept_.clear();
    run([&]() -> asio::awaitable<void> { kept_ = co_await client_->fetchMessageInfosInRange(1, 4294967295u); });
    return kept_.size();
  }

 private:
  // `body` has to live until the coroutine is done: the lambda's captures sit in this object, not
  // in the coroutine's frame. get() hands an exception from the coroutine to the caller.
  void run(std::function<asio::awaitable<void>()> body) {
    auto future = asio::co_spawn(io_, body(), asio::use_future);
    // A context that ran out of work counts as stopped, and without restart() the next run() would
    // return at once.
    io_.restart();
    io_.run();
    future.get();
  }
  // Declared first so that it is destroyed last, after the client that uses its executor.
  asio::io_context io_;
  ImapConnectionSettings settings_;
  std::shared_ptr<ImapClient> client_;
  std::vector<ImapMessageInfo> kept_;
};

struct Fetch {
  double seconds = 0;
  long peakBytes = 0;
  // Summaries for a client fetch, but bytes of the answer for a raw one.
  std::size_t count = 0;
};

// The peak is reported as growth over the resident size just before the fetch: 40 MB before and a
// peak of 65 MB give 25 MB. The reset must come first, or an earlier, higher peak would be
// counted.
Fetch timedClientFetch(ClientSession& session) {
  resetPeak();
  const long before = statusBytes("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  Fetch f;
  f.count = session.fetch();
  f.seconds = secondsSince(start);
  f.peakBytes = statusBytes("VmHWM") - before;
  return f;
}

BareImapSession openRawSession(const Server& server) {
  return BareImapSession(server.port, server.caFile, server.user, server.password);
}

Fetch timedRawFetch(BareImapSession& session) {
  const auto start = std::chrono::steady_clock::now();
  Fetch f;
  // Asks for the client's own summary items, so both sides make the server do the same work. The
  // session is already open, so connecting and logging in are not in the time.
  f.count = session.command("UID FETCH 1:4294967295 " + ImapClient::summaryFetchItems()).bytes;
  f.seconds = secondsSince(start);
  return f;
}

// --- child modes: one measurement in a fresh process, printed on one line ---

int childMain(const std::string& mode, const Server& server) {
  if (mode == "client") {
    ClientSession session(server);
    Fetch f = timedClientFetch(session);
    std::printf("%.6f %ld %zu\n", f.seconds, f.peakBytes, f.count);
  } else if (mode == "raw") {
    auto session = openRawSession(server);
    Fetch f = timedRawFetch(session);
    // The 0 holds the place of the peak, as the reader expects three numbers in every mode.
    std::printf("%.6f 0 %zu\n", f.seconds, f.count);
  } else if (mode == "tls") {
    // CPU time of connect + implicit-TLS handshake through the mail transport: the first in the process, then more.
    asio::io_context io;
    MailTransportOptions options;
    options.host = "127.0.0.1";
    options.port = server.port;
    options.tlsServerName = "imap.test";
    options.extraCaFile = server.caFile;
    auto connectOnce = [&] {
      const double start = cpuSeconds();
      auto future = asio::co_spawn(io, MailTransport::connect(io.get_executor(), options), asio::use_future);
      io.restart();
      io.run();
      future.get()->close();
      return cpuSeconds() - start;
    };
    // Kept apart from the rest because it also pays for whatever the process sets up only once;
    // the later ones are averaged over 20 connections.
    const double first = connectOnce();
    double later = 0;
    constexpr int kLater = 20;
    for (int i = 0; i < kLater; ++i) later += connectOnce();
    std::printf("%.6f %.6f 0\n", first, later / kLater);
  }
  return 0;
}

// The meaning depends on the mode: seconds, peak bytes and summaries for "client"; seconds, 0 and
// answer bytes for "raw"; CPU seconds of the first and of a later connection, then 0, for "tls".
struct ChildResult {
  double a = 0;
  double b = 0;
  std::size_t c = 0;
};

ChildResult runChild(const std::string& mode, const Server& server) {
  // Seven arguments counting the program name, in the order in which main reads them; main takes
  // the child role only when there are exactly seven.
  std::vector<std::string> args = {"/proc/self/exe", "--child",   mode,           std::to_string(server.port),
                                   server.caFile,    server.user, server.password};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go before the reading starts: while it is open, read()
  // never reports the end and the loop would hang.
  close(pipeFds[1]);
  std::string output;
  char chunk[256];
  // Read to the end before waiting, so the child cannot block on a full pipe while the parent
  // waits for its exit.
  for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // If the child printed nothing, the fields keep their zeros, and a client run then shows up as 0
  // summaries on stderr.
  ChildResult r;
  std::istringstream(output) >> r.a >> r.b >> r.c;
  return r;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even number of values this is the upper of the two middle ones; kRounds is odd, so
  // there is one middle value.
  return values.empty() ? 0 : values[values.size() / 2];
}

// Times are in seconds and the peak in bytes; a peak of 0 means not measured, and printRow leaves
// that column out.
struct Row {
  double client = 0, raw = 0;
  long peak = 0;
};

void printRow(const char* name, const Row& row, std::size_t answerBytes) {
  std::printf("%-34s client %8.1f ms   raw %8.1f ms   ratio %5.2fx", name, row.client * 1e3, row.raw * 1e3,
              row.raw > 0 ? row.client / row.raw : 0.0);
  if (row.peak > 0)
    std::printf("   peak %6.1f MB (%.2fx the answer)", static_cast<double>(row.peak) / 1e6,
                static_cast<double>(row.peak) / static_cast<double>(answerBytes));
  std::printf("\n");
}

int parentMain() {
  // Line buffering shows each row as soon as it is measured, also when the output goes to a pipe
  // or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  TempDir dir;
  TestCertificateAuthority ca{dir.path() / "ca"};
  DovecotServer dovecot{dir.path() / "dovecot", ca.issue({"imap.test", "localhost"}),
                        DovecotOptions{.password = "benchpass"}};
  dovecot.seedInbox(messages());
  const Server server{dovecot.imapsPort(), ca.caCertificatePath().string(), dovecot.user(), dovecot.password()};
  const auto cache = dir.path() / "dovecot" / "home" / "Maildir" / "dovecot.index.cache";
  // remove() returns false for a file that is not there, so dropping the cache twice in a row is
  // no error.
  auto dropCache = [&] { std::filesystem::remove(cache); };

  std::size_t answerBytes = 0;
  std::fprintf(stderr, "seeded; warming up\n");
  {
    auto warmUp = openRawSession(server);  // Dovecot indexes the mailbox and fills its cache
    // The first round fills the cache. The byte count kept from the last one is what the peaks are
    // later compared with.
    for (int i = 0; i < 2; ++i) answerBytes = timedRawFetch(warmUp).count;
  }

  auto firstFetches = [&](bool cold) {
    std::vector<double> client, raw;
    long peak = 0;
    for (int r = 0; r < kRounds; ++r) {
      if (cold) dropCache();
      ChildResult c = runChild("client", server);
      if (c.c != kMessages) std::fprintf(stderr, "client fetched %zu summaries\n", c.c);
      client.push_back(c.a);
      peak = std::max(peak, static_cast<long>(c.b));
      // Dropped again because the client's fetch has just made the server read the messages and
      // cache them; otherwise the raw read would run warm against a cold client.
      if (cold) dropCache();
      raw.push_back(runChild("raw", server).a);
    }
    return Row{median(client), median(raw), peak};
  };
  auto laterFetches = [&](bool cold) {
    std::vector<double> client, raw;
    ClientSession clientSession(server);
    clientSession.fetch();  // the first fetch of this process is measured above
    for (int r = 0; r < kRounds; ++r) {
      if (cold) {
        dropCache();
        // The cache has to be gone before the session opens, so a cold round cannot use
        // clientSession. It still counts as a later fetch, since this process has fetched before.
        ClientSession fresh(server);
        Fetch f = timedClientFetch(fresh);
        client.push_back(f.seconds);
        dropCache();
        auto rawFresh = openRawSession(server);
        raw.push_back(timedRawFetch(rawFresh).seconds);
        continue;
      }
      Fetch f = timedClientFetch(clientSession);
      client.push_back(f.seconds);
      auto rawSession = openRawSession(server);
      raw.push_back(timedRawFetch(rawSession).seconds);
    }
    return Row{median(client), median(raw), 0};
  };

  std::printf("answer: %zu bytes for %d messages; medians of %d rounds\n", answerBytes, kMessages, kRounds);
  // The warm rows run first, while the cache from the warm-up is still in place.
  printRow("warm, first fetch in a process", firstFetches(false), answerBytes);
  printRow("warm, later fetches", laterFetches(false), answerBytes);
  printRow("cold, first fetch in a process", firstFetches(true), answerBytes);
  printRow("cold, later fetches", laterFetches(true), answerBytes);

  std::vector<double> first, later;
  for (int r = 0; r < kRounds; ++r) {
    ChildResult t = runChild("tls", server);
    first.push_back(t.a);
    later.push_back(t.b);
  }
  std::printf("CPU per new TLS connection: first in a process %.1f ms, later ones %.1f ms\n", median(first) * 1e3,
              median(later) * 1e3);
  return 0;
}

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--child") {
    tolvanic::Server server{static_cast<std::uint16_t>(std::atoi(argv[3])), argv[4], argv[5], argv[6]};
    return tolvanic::childMain(argv[2], server);
  }
  return tolvanic::parentMain();
}
