#pragma once
// Ties a CancellationToken to Asio I/O.
//
// Contract:
// - cancellable(token, initiate) runs one Asio operation: `initiate(completionToken)` must start it with the given
//   completion token (e.g. `[&](auto use) { return socket.async_read_some(buffer, use); }`). Cancelling `token` cancels
//   that operation (terminal cancellation), and the call throws CancellationError, never operation_aborted. A
//   token already cancelled throws before the operation starts. The calling coroutine must run on a strand or a
//   single-threaded io_context, as actors and tasks do (the cancel is posted to it, serialised with the I/O object).
// - cancelOnCancellation(token, ioObject) calls `ioObject.cancel()` on the object's executor when the token fires,
//   for as long as the returned registration lives. Destroy the registration, on the object's strand, before the
//   object. Operations cancelled this way complete with operation_aborted; check the token and throw
//   CancellationError.

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <system_error>
#include <utility>

#include "async/cancellation.h"

namespace tolvanic {

template <typename IoObject>
[[nodiscard]] CancellationRegistration cancelOnCancellation(const CancellationToken& token, IoObject& ioObject) {
  auto alive = std::make_shared<int>(0);
  auto registration =
      token.onCancel([executor = ioObject.get_executor(), weak = std::weak_ptr<int>(alive), object = &ioObject] {
        asio::post(executor, [weak, object] {
          if (weak.lock()) object->cancel();
        });
      });
  registration.keepAlive(std::move(alive));
  return registration;
}

template <typename Initiate>
auto cancellable(CancellationToken token, Initiate initiate)
    -> decltype(initiate(asio::bind_cancellation_slot(std::declval<asio::cancellation_slot>(), asio::use_awaitable))) {
  token.throwIfCancelled();
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto executor = co_await asio::this_coro::executor;
  auto registration = token.onCancel([executor, weak = std::weak_ptr(signal)] {
    asio::post(executor, [weak] {
      if (auto signal = weak.lock()) signal->emit(asio::cancellation_type::terminal);
    });
  });
  try {
    co_return co_await initiate(asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
  } catch (const std::system_error& error) {
    if (error.code() == asio::error::operation_aborted && token.isCancelled()) throw CancellationError();
    throw;
  }
}

}  // namespace tolvanic
