// The reader's markup helper for tests, doing what a message asks by a word it holds:
// - "tolvanic-test-unbounded": the whole message is parsed first without the pre-scan's bounds, as a shape the
//   pre-scan does not see would be;
// - "tolvanic-test-crash": the helper aborts, as a fault in the parser would end it;
// - "tolvanic-test-hold": the helper waits, without using the processor, until it is killed;
// - "tolvanic-test-grow": the helper takes memory, up to a gigabyte, as a parse of a message that grows would;
// - "tolvanic-test-spin": the helper spends 600 ms of its processor time, as a costly but ordinary message would;
// - "tolvanic-test-open", "tolvanic-test-socket", "tolvanic-test-exec": the helper opens a file, makes a socket or
//   starts a program, as code a fault in the parser ran would, and goes on as if nothing stopped it;
// - "tolvanic-test-signal CALL PROCESS NUMBER": the helper sends signal NUMBER to the process PROCESS ("self": its
//   own) by the system call CALL (kill, tkill, tgkill, rt_sigqueueinfo or rt_tgsigqueueinfo), and goes on likewise;
// - "tolvanic-test-report": the helper answers, as the message's content, the descriptors it has open and the
//   names in its environment, as it sees them in its sandbox.
// It runs in the real helper's sandbox, with three more system calls: pause, to wait, clock_gettime, to read its
// processor time, and fcntl, to find its descriptors.
// Any other message is built as the real helper builds it.
#include <fcntl.h>
#include <gumbo.h>
#include <seccomp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ui/messages/reader_markup.h"
#include "ui/messages/reader_markup_sandbox.h"

extern char** environ;

namespace {

// The word of `text` after `from`, and where it ends.
std::string_view nextWord(std::string_view text, std::size_t& from) {
  const std::size_t start = std::min(text.find_first_not_of(' ', from), text.size());
  from = std::min(text.find_first_of(" <", start), text.size());
  return text.substr(start, from - start);
}

int number(std::string_view word) {
  int value = -1;
  std::from_chars(word.data(), word.data() + word.size(), value);
  return value;
}

void sendSignal(std::string_view html, std::size_t at) {
  const std::string_view call = nextWord(html, at);
  const std::string_view target = nextWord(html, at);
  const int signal = number(nextWord(html, at));
  const long process = target == "self" ? ::getpid() : number(target);
  const long thread = target == "self" ? ::gettid() : process;
  siginfo_t info{};
  info.si_signo = signal;
  info.si_code = SI_QUEUE;  // as sigqueue sends it: the kernel takes no other from a process for another
  if (call == "kill") ::syscall(SYS_kill, process, signal);
  if (call == "tkill") ::syscall(SYS_tkill, thread, signal);
  if (call == "tgkill") ::syscall(SYS_tgkill, process, thread, signal);
  if (call == "rt_sigqueueinfo") ::syscall(SYS_rt_sigqueueinfo, process, signal, &info);
  if (call == "rt_tgsigqueueinfo") ::syscall(SYS_rt_tgsigqueueinfo, process, thread, signal, &info);
}

// "descriptors: 0 1; environment: HOME PATH" (or "none" for either).
std::string sandboxReport() {
  std::string descriptors;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) descriptors += (descriptors.empty() ? "" : " ") + std::to_string(fd);
  std::string names;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view variable(*entry);
    names += (names.empty() ? "" : " ") + std::string(variable.substr(0, variable.find('=')));
  }
  return "descriptors: " + (descriptors.empty() ? "none" : descriptors) +
         "; environment: " + (names.empty() ? "none" : names);
}

}  // namespace

int main() {
  if (!tolvanic::enterMarkupSandbox({SCMP_SYS(pause), SCMP_SYS(clock_gettime), SCMP_SYS(fcntl)})) return 2;
  return tolvanic::serveMessageMarkup(STDIN_FILENO, STDOUT_FILENO, [](const tolvanic::MessageMarkupRequest& request) {
    const std::string_view html = request.html;
    if (html.find("tolvanic-test-crash") != std::string_view::npos) std::abort();
    if (html.find("tolvanic-test-report") != std::string_view::npos) {
      const std::string answer =
          tolvanic::framedMarkupMessage(tolvanic::encodeMessageMarkup({{}, {}, sandboxReport()}));
      for (std::size_t written = 0; written < answer.size();) {
        const ssize_t count = ::write(STDOUT_FILENO, answer.data() + written, answer.size() - written);
        if (count <= 0) std::_Exit(1);
        written += static_cast<std::size_t>(count);
      }
      std::_Exit(0);
    }
    if (html.find("tolvanic-test-hold") != std::string_view::npos) {
      for (;;) pause();
    }
    if (html.find("tolvanic-test-grow") != std::string_view::npos) {
      std::vector<std::string> taken;
      for (int i = 0; i < 16; ++i) taken.emplace_back(std::size_t(64) << 20, 'x');
    }
    if (html.find("tolvanic-test-spin") != std::string_view::npos) {
      const auto spent = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
      };
      for (const double until = spent() + 0.6; spent() < until;) {
      }
    }
    if (html.find("tolvanic-test-open") != std::string_view::npos) ::open("/etc/passwd", O_RDONLY);
    if (html.find("tolvanic-test-socket") != std::string_view::npos) ::socket(AF_INET, SOCK_STREAM, 0);
    if (html.find("tolvanic-test-exec") != std::string_view::npos) {
      char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
      ::execv("/bin/true", argv);
    }
    constexpr std::string_view kSignal = "tolvanic-test-signal";
    if (const std::size_t at = html.find(kSignal); at != std::string_view::npos) sendSignal(html, at + kSignal.size());
    if (html.find("tolvanic-test-unbounded") != std::string_view::npos) {
      GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
      gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
  });
}
