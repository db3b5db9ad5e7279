#include "ui/messages/reader_markup_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "proxy/child_process.h"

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

// A close-on-exec file in memory holding `text`, read from its start: the child's standard input. A file rather than
// a pipe, so that the request is written whole before the child starts and nobody waits on the other side.
int memoryFileHolding(std::string_view text) {
  const int fd = ::memfd_create("tolvanic-markup-request", MFD_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "memfd_create");
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "write");
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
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

void killChild(int pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0); }

}  // namespace

ReaderMarkupHelper readerMarkupHelper() {
  std::lock_guard lock(helperMutex);
  return helperInUse();
}

void useReaderMarkupHelper(ReaderMarkupHelper helper) {
  std::lock_guard lock(helperMutex);
  helperInUse() = std::move(helper);
}

std::optional<MessageMarkup> buildMessageMarkupApart(const MessageMarkupRequest& request,
                                                     const CancellationToken& token) {
  const ReaderMarkupHelper helper = readerMarkupHelper();
  if (helper.executable.empty()) return buildMessageMarkup(request, token);
  token.throwIfCancelled();
  Pipe output;
  StartedChild child;
  int input = -1;
  try {
    input = memoryFileHolding(encodeMarkupRequest(request));
    ChildProcessOptions options;
    options.executable = helper.executable;
    options.inputDescriptor = input;
    options.outputDescriptor = output.write;
    options.limits = limitsOf(helper);
    child = startChild(options);
  } catch (const std::system_error&) {  // no child (out of processes or memory): nothing built
    if (input >= 0) ::close(input);
    return std::nullopt;
  }
  ::close(input);
  output.closeWrite();

  // The answer is read to its end, which comes when the child ends: done, past a limit, by a fault, or killed here.
  CancellationRegistration unwanted = token.onCancel([pidfd = child.pidfd] { killChild(pidfd); });
  std::string answer;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(output.read, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
    if (answer.size() > kAnswerBytes) {
      killChild(child.pidfd);
      answer.clear();
      break;
    }
  }
  unwanted.reset();
  siginfo_t ended{};
  while (::waitid(P_PIDFD, static_cast<id_t>(child.pidfd), &ended, WEXITED) < 0 && errno == EINTR) {
  }
  ::close(child.pidfd);
  token.throwIfCancelled();
  if (ended.si_code != CLD_EXITED || ended.si_status != 0) return std::nullopt;
  return decodeMessageMarkup(answer);
}

}  // namespace tolvanic
