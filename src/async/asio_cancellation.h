#pragma once
// Ties a CancellationToken to Asio I/O.
//
// Contract:
// - cancellable(token, initiate) runs one Asio operation: `initiate(completionToken)` must start it with the given
//   completion token (e.g. `[&](auto use) { return socket.async_read_some(buffer, use); }`). Cancelling `token` cancels
//   that operation (terminal cancellation), and the call throws CancellationError, never operation_aborted. A
//   token already cancelled throws before the operation starts. The calling coroutine must run on a strand or a
//   single-threaded io_context, as actors and tasks do (the cancel is posted to it, serialised with the I/O object).
//   `initiate` is taken by reference and must stay alive until the call has completed. An initiation that captures
//   by value (a shared_ptr, a string) must be a named local (the g++ 12 rule of async/actor.h). The constraint below refuses
//   such temporaries at compile time; closures capturing only references or pointers may be written in place.
// - cancelOnCancellation(token, ioObject) calls `ioObject.cancel()` on the object's executor when the token fires,
//   for as long as the returned registration lives; once the registration is gone no cancel reaches the object, so
//   destroy it before the object. The object's executor should be its strand (or a single-threaded io_context):
//   cancel() is not safe against the object's other calls otherwise. Operations cancelled this way complete with
//   operation_aborted; check the token and throw CancellationError. Fit for an operation Asio runs as one step (a
//   connect, a resolve, one read_some): a cancel() that lands between two steps of a composed operation (a TLS
//   handshake or read, async_write) finds nothing pending and is lost, and the operation waits on.
// - TokenSlot(token, executor) is a cancellation slot for one operation at a time
//   (`asio::bind_cancellation_slot(slot.slot(), completionToken)`): terminal cancellation is emitted on `executor`
//   (the operation's) when the token fires. Asio's composed operations note it between their steps too, so it is the
//   one for them. An operation that already completed is left as it ended.
// - closeOnCancellation(token, ioObject) is cancelOnCancellation with `ioObject.close()`: it ends the step pending and
//   every step after it. For a loop of reads that a cut ends for good (the descriptors are let go after it).

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

#include "async/cancellation.h"

namespace tolvanic {

namespace detail {
// The object a posted cancel may still reach; cleared, under the lock, when the registration goes.
template <typename IoObject>
struct CancelTarget {
  std::mutex mutex;
  IoObject* object = nullptr;
};

// Runs `act(object)` on the object's executor when `token` fires, for as long as the registration lives.
template <typename IoObject, typename Act>
[[nodiscard]] CancellationRegistration actOnCancellation(const CancellationToken& token, IoObject& ioObject, Act act) {
  auto target = std::make_shared<CancelTarget<IoObject>>();
  target->object = &ioObject;
  auto registration = token.onCancel([executor = ioObject.get_executor(), target, act] {
    asio::post(executor, [target, act] {
      std::lock_guard lock(target->mutex);
      if (!target->object) return;
      try {
        act(*target->object);
      } catch (const std::system_error&) {
        // Closed meanwhile: nothing is left to end.
      }
    });
  });
  registration.keepAlive(std::shared_ptr<void>(nullptr, [target](void*) {
    std::lock_guard lock(target->mutex);
    target->object = nullptr;
  }));
  return registration;
}
}  // namespace detail

template <typename IoObject>
[[nodiscard]] CancellationRegistration cancelOnCancellation(const CancellationToken& token, IoObject& ioObject) {
  return detail::actOnCancellation(token, ioObject, [](IoObject& object) { object.cancel(); });
}

template <typename IoObject>
[[nodiscard]] CancellationRegistration closeOnCancellation(const CancellationToken& token, IoObject& ioObject) {
  return detail::actOnCancellation(token, ioObject, [](IoObject& object) { object.close(); });
}

// A named initiation (an lvalue), or a temporary whose destruction does nothing (safe to destroy twice).
template <typename Initiate>
concept CancellableInitiation =
    std::is_lvalue_reference_v<Initiate> || std::is_trivially_destructible_v<std::remove_cvref_t<Initiate>>;

class TokenSlot {
 public:
  TokenSlot(const CancellationToken& token, const asio::any_io_executor& executor)
      : signal_(std::make_shared<asio::cancellation_signal>()) {
    registration_ = token.onCancel([executor, weak = std::weak_ptr(signal_)] {
      asio::post(executor, [weak] {
        if (auto signal = weak.lock()) signal->emit(asio::cancellation_type::terminal);
      });
    });
  }
  asio::cancellation_slot slot() const { return signal_->slot(); }

 private:
  std::shared_ptr<asio::cancellation_signal> signal_;
  CancellationRegistration registration_;  // destroyed first: no emit is posted once the signal is gone
};

template <typename Initiate>
requires CancellableInitiation<Initiate>
auto cancellable(CancellationToken token, Initiate&& initiate)
    -> decltype(initiate(asio::bind_cancellation_slot(std::declval<asio::cancellation_slot>(), asio::use_awaitable))) {
  token.throwIfCancelled();
  const auto executor = co_await asio::this_coro::executor;
  const TokenSlot cancellation(token, executor);
  try {
    co_return co_await initiate(asio::bind_cancellation_slot(cancellation.slot(), asio::use_awaitable));
  } catch (const std::system_error& error) {
    if (error.code() == asio::error::operation_aborted && token.isCancelled()) throw CancellationError();
    throw;
  }
}

}  // namespace tolvanic
