/*
 * Forwards the gate's waiting and closing to its one-permit turn queue, and words the error that
 * closing produces.
 */
#include "mailengine/account_imap_command_gate.h"

#include <utility>

namespace tolvanic {

const char* AccountIMAPCommandGateClosedError::what() const noexcept {
  // String literals outlive the exception, so the returned pointer cannot dangle.
  return reason_ == Reason::sessionDisconnected ? "command gate closed: session disconnected"
                                                : "command gate closed: account deleting";
}

asio::awaitable<PermitToken> AccountIMAPCommandGate::acquire(CancellationToken token) {
  return turns_.acquire(std::move(token));
}

asio::awaitable<PermitToken> AccountIMAPCommandGate::acquire(CancellationToken token,
                                                             std::function<void()> onEnqueued) {
  return turns_.acquire(std::move(token), std::move(onEnqueued));
}

void AccountIMAPCommandGate::close(AccountIMAPCommandGateClosedError::Reason reason) {
  // Wrapped as an exception_ptr, the error keeps its type and reason inside the queue.
  turns_.close(std::make_exception_ptr(AccountIMAPCommandGateClosedError(reason)));
}

}  // namespace tolvanic
