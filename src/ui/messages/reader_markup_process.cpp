#include "ui/messages/reader_markup_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "async/child_process.h"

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

// Writes all of `text` to the socket, or what the child takes of it before it ends.
void sendAll(int socket, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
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
  // The request goes over a socket, written once the child runs under its limits; the answer comes over a pipe.
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return std::nullopt;
  std::optional<Pipe> output;
  StartedChild child;
  try {
    output.emplace();
    ChildProcessOptions options;
    options.executable = helper.executable;
    options.inputDescriptor = sockets[1];
    options.outputDescriptor = output->write;
    options.limits = limitsOf(helper);
    child = startChildBySpawn(options);
  } catch (const std::system_error&) {  // no child (out of processes, descriptors or memory): nothing built
    ::close(sockets[0]);
    ::close(sockets[1]);
    return std::nullopt;
  }
  ::close(sockets[1]);
  output->closeWrite();

  // The answer is read to its end, which comes when the child ends: done, past a limit, by a fault, or killed here.
  CancellationRegistration unwanted = token.onCancel([pidfd = child.pidfd] { killChild(pidfd); });
  sendAll(sockets[0], encodeMarkupRequest(request));
  ::close(sockets[0]);
  std::string answer;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(output->read, buffer, sizeof buffer);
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
