#include "ui/messages/reader_markup_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <time.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "async/child_process.h"
#include "diagnostics/tolvanic_logger.h"

namespace tolvanic {
namespace {

namespace fs = std::filesystem;

// The markup of a message at the reader's bounds is a few megabytes; an answer past this is no answer.
constexpr std::size_t kAnswerBytes = 64 << 20;

ReaderMarkupHelper locatedHelper() {
  ReaderMarkupHelper helper;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return helper;
  const fs::path directory = program.parent_path();
  std::vector<fs::path> candidates{directory / ".." / "lib" / "tolvanic" / ReaderMarkupHelper::kFile};
#if defined(TOLVANIC_BUILD_DIR) && defined(TOLVANIC_READER_MARKUP_HELPER)
  // Only a program inside the build tree takes the tree's helper: an installed one never runs code from there.
  const fs::path tree = fs::weakly_canonical(TOLVANIC_BUILD_DIR, error);
  const fs::path relative = fs::weakly_canonical(directory, error).lexically_relative(tree);
  if (!tree.empty() && !relative.empty() && *relative.begin() != "..")
    candidates.emplace_back(TOLVANIC_READER_MARKUP_HELPER);
#endif
  for (const fs::path& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) {
      helper.executable = fs::weakly_canonical(candidate, error).string();
      helper.startedAhead = true;
      break;
    }
  }
  return helper;
}

std::mutex helperMutex;

ReaderMarkupHelper& helperInUse() {
  static ReaderMarkupHelper helper = locatedHelper();
  return helper;
}

// The hard CPU-time limit of a helper's whole life: a document's messages may take no more than its wall time, and a
// helper started ahead uses hardly any while it waits. Before each message the soft limit is moved to the message's
// own budget past what the helper has used (budgetNextMessage); past it the kernel sends SIGXCPU, which ends the
// child. The hard limit cannot be raised again, so it stays where it started.
rlim_t cpuCeiling(const ReaderMarkupHelper& helper) {
  return static_cast<rlim_t>(helper.cpuTime.count() + helper.wallTime.count() + 1);
}

std::vector<ChildResourceLimit> limitsOf(const ReaderMarkupHelper& helper) {
  const auto seconds = static_cast<rlim_t>(helper.cpuTime.count());
  std::vector<ChildResourceLimit> limits{{RLIMIT_CPU, seconds, cpuCeiling(helper)}, {RLIMIT_CORE, 0, 0}};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitizer's shadow memory alone is larger than any such limit.
  limits.push_back({RLIMIT_AS, helper.memoryBytes, helper.memoryBytes});
#endif
  return limits;
}

std::string_view failureName(MarkupFailure failure) {
  switch (failure) {
    case MarkupFailure::noHelper:
      return "no helper";
    case MarkupFailure::startFailed:
      return "helper not started";
    case MarkupFailure::crashed:
      return "helper ended without an answer";
    case MarkupFailure::pastBudget:
      return "helper past its budget";
    case MarkupFailure::unreadable:
      return "helper's answer unreadable";
  }
  return "helper failed";
}

MarkupOutcome failed(MarkupFailure failure, std::string_view detail) {
  std::string line = "reader markup not built: ";
  line += failureName(failure);
  if (!detail.empty()) {
    line += " (";
    line += detail;
    line += ")";
  }
  TolvanicLogger::app().error(line);
  return MarkupOutcome{std::nullopt, failure};
}

// How the child ended, for a build that gave no markup: why, and the detail for the log.
std::pair<MarkupFailure, std::string> endedWithout(const siginfo_t& ended, bool killedHere) {
  if (ended.si_code == CLD_EXITED) {
    if (ended.si_status == 0) return {MarkupFailure::unreadable, "no answer"};
    return {MarkupFailure::crashed, "exit status " + std::to_string(ended.si_status)};
  }
  const int signal = ended.si_status;
  // The kernel sends SIGXCPU at the soft CPU limit and SIGKILL at the hard one.
  const bool budget = signal == SIGXCPU || (signal == SIGKILL && !killedHere);
  return {budget ? MarkupFailure::pastBudget : MarkupFailure::crashed, "signal " + std::to_string(signal)};
}

std::atomic<std::size_t> helperStarts{0};

// Whether `helper` can be started at all; a missing helper is said once for each helper missed: without it every
// message shows as text until the program is mended.
bool usable(const ReaderMarkupHelper& helper, bool say) {
  if (!helper.executable.empty() && ::access(helper.executable.c_str(), X_OK) == 0) return true;
  if (say) {
    static std::mutex toldMutex;
    static std::optional<std::string> toldFor;
    std::lock_guard told(toldMutex);
    if (toldFor != helper.executable) {
      toldFor = helper.executable;
      failed(MarkupFailure::noHelper, helper.executable.empty() ? "not found" : helper.executable);
    }
  }
  return false;
}

bool startedAlike(const ReaderMarkupHelper& one, const ReaderMarkupHelper& other) {
  return one.executable == other.executable && one.cpuTime == other.cpuTime && one.memoryBytes == other.memoryBytes &&
         one.wallTime == other.wallTime;
}

}  // namespace

// A helper running: the child, our end of its request socket and the read end of its answer pipe. It is killed and
// reaped when this goes.
struct ReaderMarkupChild {
  ReaderMarkupChild(ReaderMarkupHelper startedAs, StartedChild started, int requests, int answers)
      : helper(std::move(startedAs)), child(started), input(requests), output(answers) {}
  ~ReaderMarkupChild() {
    ::close(input);
    ::close(output);
  }
  ReaderMarkupChild(const ReaderMarkupChild&) = delete;
  ReaderMarkupChild& operator=(const ReaderMarkupChild&) = delete;

  const ReaderMarkupHelper helper;
  OwnedChild child;
  const int input;
  const int output;
};

namespace {

// Starts `helper`: its requests come over a socket, written once the child runs under its limits; its answers go
// over a pipe. Throws std::system_error when it cannot be started (out of processes, descriptors or memory).
std::unique_ptr<ReaderMarkupChild> startHelper(const ReaderMarkupHelper& helper) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    throw std::system_error(errno, std::generic_category(), "socketpair");
  }
  StartedChild started;
  std::optional<Pipe> output;
  try {
    output.emplace();
    ChildProcessOptions options;
    options.executable = helper.executable;
    options.environment.emplace();  // nothing of ours: the helper needs no variable
    options.inputDescriptor = sockets[1];
    options.outputDescriptor = output->write;
    options.limits = limitsOf(helper);
    started = startChildBySpawn(options);
  } catch (...) {
    ::close(sockets[0]);
    ::close(sockets[1]);
    throw;
  }
  ::close(sockets[1]);
  output->closeWrite();
  ++helperStarts;
  return std::make_unique<ReaderMarkupChild>(helper, started, sockets[0], output->takeRead());
}

bool hasEnded(const OwnedChild& child) {
  siginfo_t info{};
  return ::waitid(P_PIDFD, static_cast<id_t>(child.pidfd()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid != 0;
}

// Moves the helper's soft CPU-time limit to a message's budget past what it has used so far. Where its time cannot be
// read (it has ended) the limit stays: the exchange that follows finds out.
void budgetNextMessage(const ReaderMarkupChild& running) {
  clockid_t clock;
  timespec used{};
  if (::clock_getcpuclockid(running.child.pid(), &clock) != 0 || ::clock_gettime(clock, &used) != 0) return;
  const rlim_t spent = static_cast<rlim_t>(used.tv_sec) + (used.tv_nsec > 0 ? 1 : 0);
  const rlim_t hard = cpuCeiling(running.helper);
  const rlimit value{std::min(hard, spent + static_cast<rlim_t>(running.helper.cpuTime.count())), hard};
  ::prlimit(running.child.pid(), RLIMIT_CPU, &value, nullptr);
}

// What came back for one request.
struct Answer {
  enum class End { whole, ended, tooLarge, early } end = End::ended;
  std::string frame;  // the answer's frame, header included
};

// Writes the framed `request` to the helper while reading its answer (a helper that writes before it reads never
// holds the caller), until the answer's frame is whole or the helper's output ends.
Answer askHelper(const ReaderMarkupChild& running, std::string_view request) {
  Answer answer;
  bool writing = true;
  char buffer[1 << 16];
  for (;;) {
    pollfd watched[2] = {{running.output, POLLIN, 0}, {running.input, POLLOUT, 0}};
    if (::poll(watched, writing ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (writing && watched[1].revents != 0) {
      // The request in pieces the socket takes now; a helper that stopped reading ends the writing.
      const ssize_t sent = ::send(running.input, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) request.remove_prefix(static_cast<std::size_t>(sent));
      if ((sent < 0 && errno != EINTR && errno != EAGAIN) || request.empty()) writing = false;
    }
    if (watched[0].revents == 0) continue;
    // No byte past the frame: what the helper writes after it belongs to no request.
    const std::size_t have = answer.frame.size();
    const std::size_t whole =
        have < kMarkupFrameHeader ? kMarkupFrameHeader : kMarkupFrameHeader + markupFrameLength(answer.frame);
    const ssize_t got = ::read(running.output, buffer, std::min(sizeof buffer, whole - have));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return answer;
    answer.frame.append(buffer, static_cast<std::size_t>(got));
    if (answer.frame.size() == kMarkupFrameHeader && markupFrameLength(answer.frame) > kAnswerBytes) {
      answer.end = Answer::End::tooLarge;
      return answer;
    }
    if (answer.frame.size() >= kMarkupFrameHeader &&
        answer.frame.size() == kMarkupFrameHeader + markupFrameLength(answer.frame)) {
      answer.end = request.empty() ? Answer::End::whole : Answer::End::early;
      return answer;
    }
  }
}

asio::thread_pool& standbyStarter() {
  static auto* thread = new asio::thread_pool(1);  // lives for the process, and so does what it starts
  return *thread;
}

// Ends a helper whose document is built: killed at once, and reaped on a thread of its own, so that the kernel's
// tearing down of the process (milliseconds) is not part of the document's way to the screen.
void endAfterItsDocument(std::unique_ptr<ReaderMarkupChild> running) {
  static auto* reaper = new asio::thread_pool(1);  // lives for the process, like the children it reaps
  running->child.kill();
  asio::post(*reaper, [ended = std::shared_ptr<ReaderMarkupChild>(std::move(running))]() mutable { ended.reset(); });
}

}  // namespace

ReaderMarkupHelper readerMarkupHelper() {
  std::lock_guard lock(helperMutex);
  return helperInUse();
}

void useReaderMarkupHelper(ReaderMarkupHelper helper) {
  std::lock_guard lock(helperMutex);
  helperInUse() = std::move(helper);
}

std::size_t readerMarkupHelperStarts() { return helperStarts.load(); }

std::shared_ptr<ReaderMarkupStandby> ReaderMarkupStandby::make() {
  return std::shared_ptr<ReaderMarkupStandby>(new ReaderMarkupStandby());
}

ReaderMarkupStandby::~ReaderMarkupStandby() = default;

void ReaderMarkupStandby::prepare() {
  {
    std::lock_guard lock(mutex_);
    if (waiting_ || starting_) return;
    starting_ = true;
  }
  asio::post(standbyStarter(), [wanted = weak_from_this()] {
    if (const std::shared_ptr<ReaderMarkupStandby> standby = wanted.lock()) standby->startOne();
  });
}

void ReaderMarkupStandby::startOne() {
  const ReaderMarkupHelper helper = readerMarkupHelper();
  std::unique_ptr<ReaderMarkupChild> started;
  if (helper.startedAhead && usable(helper, false)) {
    try {
      started = startHelper(helper);
    } catch (const std::system_error&) {
      // Nothing waits: the build that finds none starts its own, and says why it could not.
    }
  }
  std::lock_guard lock(mutex_);
  starting_ = false;
  if (!waiting_) waiting_ = std::move(started);
}

std::unique_ptr<ReaderMarkupChild> ReaderMarkupStandby::take(const ReaderMarkupHelper& helper) {
  std::unique_ptr<ReaderMarkupChild> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting = std::move(waiting_);
  }
  prepare();
  // One started otherwise, or ended meanwhile, is killed and reaped here.
  if (!waiting || !startedAlike(waiting->helper, helper) || hasEnded(waiting->child)) return nullptr;
  return waiting;
}

bool ReaderMarkupStandby::ready() {
  std::lock_guard lock(mutex_);
  return waiting_ != nullptr;
}

ReaderMarkupRun::ReaderMarkupRun(std::shared_ptr<ReaderMarkupStandby> standby) : standby_(std::move(standby)) {}

ReaderMarkupRun::~ReaderMarkupRun() {
  if (child_) endAfterItsDocument(std::move(child_));
}

MarkupOutcome ReaderMarkupRun::build(const MessageMarkupRequest& request, const CancellationToken& token,
                                     const CancellationToken& overdue) {
  token.throwIfCancelled();
  if (gaveUp_) return MarkupOutcome{std::nullopt, *gaveUp_};
  // The helper is gone after any failure: the run gives up once it may start no other.
  const auto failure = [this](MarkupFailure why, std::string_view detail) {
    child_.reset();
    if (startsLeft_ == 0) gaveUp_ = why;
    return failed(why, detail);
  };
  if (overdue.isCancelled()) {
    startsLeft_ = 0;
    return failure(MarkupFailure::pastBudget, "wall time");
  }
  if (!child_) {
    const ReaderMarkupHelper helper = readerMarkupHelper();
    --startsLeft_;
    if (!usable(helper, true)) {
      gaveUp_ = MarkupFailure::noHelper;
      return MarkupOutcome{std::nullopt, MarkupFailure::noHelper};
    }
    if (standby_) child_ = standby_->take(helper);
    if (!child_) {
      try {
        child_ = startHelper(helper);
      } catch (const std::system_error& error) {
        return failure(MarkupFailure::startFailed, error.what());
      }
    }
  }
  budgetNextMessage(*child_);

  // A cancel reaches the helper until it is reaped; the run kills and reaps it whatever throws before.
  std::atomic<bool> late = false;
  OwnedChild& child = child_->child;
  CancellationRegistration unwanted = token.onCancel([&child] { child.kill(); });
  CancellationRegistration pastWallTime = overdue.onCancel([&child, &late] {
    late = true;
    child.kill();
  });
  const Answer answer = askHelper(*child_, framedMarkupMessage(encodeMarkupRequest(request)));
  std::optional<siginfo_t> ended;
  if (answer.end == Answer::End::ended) ended = child.reap();  // its output ended: so did it, or it is killed now
  unwanted.reset();
  pastWallTime.reset();
  if (token.isCancelled()) {
    child_.reset();
    token.throwIfCancelled();
  }
  if (late) {
    startsLeft_ = 0;
    return failure(MarkupFailure::pastBudget, "wall time");
  }
  switch (answer.end) {
    case Answer::End::tooLarge:
      return failure(MarkupFailure::unreadable, "answer too large");
    case Answer::End::early:
      return failure(MarkupFailure::unreadable, "answer before the request");
    case Answer::End::ended: {
      const auto [why, detail] = endedWithout(*ended, child.wasKilled());
      return failure(why, detail);
    }
    case Answer::End::whole:
      break;
  }
  std::optional<MessageMarkup> markup = decodeMessageMarkup(std::string_view(answer.frame).substr(kMarkupFrameHeader));
  if (!markup) return failure(MarkupFailure::unreadable, {});
  return MarkupOutcome{std::move(markup), MarkupFailure::crashed};
}

MarkupOutcome buildMessageMarkupApart(const MessageMarkupRequest& request, const CancellationToken& token,
                                      const CancellationToken& overdue) {
  return ReaderMarkupRun().build(request, token, overdue);
}

}  // namespace tolvanic
