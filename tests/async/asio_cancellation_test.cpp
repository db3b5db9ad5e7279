#include "async/asio_cancellation.h"

#include <gtest/gtest.h>

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>

#include "async/task.h"
#include "run_coroutine.h"

namespace tolvanic {
namespace {

using asio::ip::tcp;

// A connected pair of loopback sockets.
struct SocketPair {
  explicit SocketPair(asio::io_context& context) : client(context), server(context) {
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    client.connect(acceptor.local_endpoint());
    server = acceptor.accept();
  }
  tcp::socket client;
  tcp::socket server;
};

asio::awaitable<std::size_t> readSome(tcp::socket& socket, CancellationToken token) {
  std::array<char, 16> buffer{};
  co_return co_await cancellable(token, [&](auto use) { return socket.async_read_some(asio::buffer(buffer), use); });
}

TEST(AsioCancellation, CancelledReadThrowsCancellationError) {
  asio::io_context context;
  SocketPair sockets(context);
  CancellationSource source;
  auto task = spawn(context.get_executor(), source.token(),
                    [&](CancellationToken token) { return readSome(sockets.client, token); });
  context.poll();  // the read is now pending: nothing will ever arrive
  ASSERT_FALSE(task.isDone());
  source.cancel();
  EXPECT_THROW(runOnContext(context, [&]() { return task.result(); }), CancellationError);
}

TEST(AsioCancellation, UncancelledReadDeliversItsBytes) {
  asio::io_context context;
  SocketPair sockets(context);
  asio::write(sockets.server, asio::buffer("hello", 5));
  CancellationSource source;
  EXPECT_EQ(runOnContext(context, [&] { return readSome(sockets.client, source.token()); }), 5u);
}

TEST(AsioCancellation, AlreadyCancelledTokenThrowsBeforeStarting) {
  asio::io_context context;
  SocketPair sockets(context);
  asio::write(sockets.server, asio::buffer("hello", 5));
  CancellationSource source;
  source.cancel();
  EXPECT_THROW(runOnContext(context, [&] { return readSome(sockets.client, source.token()); }), CancellationError);
  EXPECT_EQ(sockets.client.available(), 5u);  // nothing was consumed
}

TEST(AsioCancellation, CancelOnCancellationCancelsTheObjectsOperations) {
  asio::io_context context;
  asio::steady_timer timer(context, std::chrono::hours(1));
  CancellationSource source;
  auto registration = cancelOnCancellation(source.token(), timer);
  std::error_code result;
  timer.async_wait([&](std::error_code error) { result = error; });
  context.poll();
  source.cancel();
  context.run();
  EXPECT_EQ(result, asio::error::operation_aborted);
}

// Counts cancel() calls; stands in for a socket or timer.
struct CountingIoObject {
  asio::io_context::executor_type get_executor() const { return executor; }
  void cancel() { ++cancels; }
  asio::io_context::executor_type executor;
  int cancels = 0;
};

TEST(AsioCancellation, CancelOnCancellationDoesNothingOnceReleased) {
  asio::io_context context;
  CancellationSource source;
  CountingIoObject object{context.get_executor()};
  auto registration = cancelOnCancellation(source.token(), object);
  source.cancel();  // posts the cancel to the object's executor
  registration.reset();
  context.run();
  EXPECT_EQ(object.cancels, 0);
}

}  // namespace
}  // namespace tolvanic
