/*
 * Turns SIGTERM and SIGINT into a Qt signal: the handler writes the number as one byte to a socket
 * pair, and the notifier has readPending() emit it from the event loop, where ordinary code may
 * run. The pair is shared by the whole process, so only one object may exist at a time.
 */
#include "app/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvanic {
namespace {

// The handler may only write: the signal's number goes through a socket pair to the GUI thread.
int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT};

extern "C" void forwardSignal(int number) {
  // The interrupted code may be about to read errno, so a failing write must not change it.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
    throw std::runtime_error("no socket pair for the termination signals");
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPending);
  struct sigaction action {};
  action.sa_handler = forwardSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  // The default action comes back first, so that no later signal makes the handler write to a
  // closed descriptor.
  for (const int number : kSignals) std::signal(number, SIG_DFL);
  notifier_.reset();
  for (int& end : signalPipe) {
    ::close(end);
    end = -1;
  }
}

void TerminationSignals::readPending() {
  unsigned char numbers[16];
  // The sockets do not block, so the loop ends once the pair is drained instead of freezing the
  // thread.
  for (ssize_t count; (count = ::read(signalPipe[0], numbers, sizeof numbers)) > 0;) {
    for (ssize_t i = 0; i < count; ++i) emit terminationRequested(numbers[i]);
  }
}

}  // namespace tolvanic
