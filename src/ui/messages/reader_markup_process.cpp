#include "ui/messages/reader_markup_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::vector<ChildResourceLimit> limitsOf(const ReaderMarkupHelper& helper) {
  const auto seconds = static_cast<rlim_t>(helper.cpuTime.count());
  // Past the soft limit the kernel sends SIGXCPU, which ends the child; the hard one a second later is SIGKILL.
  std::vector<ChildResourceLimit> limits{{RLIMIT_CPU, seconds, seconds + 1}, {RLIMIT_CORE, 0, 0}};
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

// How the child ended, for a build that gave no markup.
MarkupOutcome endedWithout(const siginfo_t& ended, bool killedHere) {
  if (ended.si_code == CLD_EXITED) {
    return failed(MarkupFailure::crashed, "exit status " + std::to_string(ended.si_status));
  }
  const int signal = ended.si_status;
  // The kernel sends SIGXCPU at the soft CPU limit and SIGKILL at the hard one.
  const bool budget = signal == SIGXCPU || (signal == SIGKILL && !killedHere);
  return failed(budget ? MarkupFailure::pastBudget : MarkupFailure::crashed, "signal " + std::to_string(signal));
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

MarkupOutcome buildMessageMarkupApart(const MessageMarkupRequest& request, const CancellationToken& token,
                                      const CancellationToken& overdue) {
  const ReaderMarkupHelper helper = readerMarkupHelper();
  token.throwIfCancelled();
  if (overdue.isCancelled()) return failed(MarkupFailure::pastBudget, "wall time");
  if (helper.executable.empty() || ::access(helper.executable.c_str(), X_OK) != 0) {
    // Said once for each helper missed: without it every message shows as text until the program is mended.
    static std::mutex toldMutex;
    static std::optional<std::string> toldFor;
    std::lock_guard told(toldMutex);
    if (toldFor == helper.executable) return MarkupOutcome{std::nullopt, MarkupFailure::noHelper};
    toldFor = helper.executable;
    return failed(MarkupFailure::noHelper, helper.executable.empty() ? "not found" : helper.executable);
  }
  // The request goes over a socket, written once the child runs under its limits; the answer comes over a pipe.
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    return failed(MarkupFailure::startFailed, std::strerror(errno));
  }
  std::optional<Pipe> output;
  std::optional<OwnedChild> child;
  try {
    output.emplace();
    ChildProcessOptions options;
    options.executable = helper.executable;
    options.environment.emplace();  // nothing of ours: the helper needs no variable
    options.inputDescriptor = sockets[1];
    options.outputDescriptor = output->write;
    options.limits = limitsOf(helper);
    child.emplace(startChildBySpawn(options));
  } catch (const std::system_error& error) {  // no child (out of processes, descriptors or memory): nothing built
    ::close(sockets[0]);
    ::close(sockets[1]);
    return failed(MarkupFailure::startFailed, error.what());
  }
  ::close(sockets[1]);
  output->closeWrite();

  // A cancel reaches the child until it is reaped; the owner kills and reaps it whatever throws before.
  std::atomic<bool> late = false;
  CancellationRegistration unwanted = token.onCancel([&child] { child->kill(); });
  CancellationRegistration pastWallTime = overdue.onCancel([&child, &late] {
    late = true;
    child->kill();
  });
  const ChildExchange exchange =
      exchangeWithChild(*child, sockets[0], encodeMarkupRequest(request), output->takeRead(), kAnswerBytes);
  unwanted.reset();
  pastWallTime.reset();
  token.throwIfCancelled();
  if (late) return failed(MarkupFailure::pastBudget, "wall time");
  if (exchange.outputTooLarge) return failed(MarkupFailure::unreadable, "answer too large");
  if (exchange.ended.si_code != CLD_EXITED || exchange.ended.si_status != 0) {
    return endedWithout(exchange.ended, child->wasKilled());
  }
  std::optional<MessageMarkup> markup = decodeMessageMarkup(exchange.output);
  if (!markup) return failed(MarkupFailure::unreadable, {});
  return MarkupOutcome{std::move(markup), MarkupFailure::crashed};
}

}  // namespace tolvanic
