#include "async/asio_cancellation.h"

#include <gtest/gtest.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "async/task.h"
#include "support/run_coroutine.h"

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

// The cancellable operation is itself a spawned coroutine (a client operation): its completion resumes the caller
// at once, and the spawn's cancellation state must not be released under it.
asio::awaitable<std::size_t> readSomeSpawned(tcp::socket& socket, CancellationToken token) {
  auto read = [&socket]() -> asio::awaitable<std::size_t> {
    std::array<char, 16> buffer{};
    co_return co_await socket.async_read_some(asio::buffer(buffer), asio::use_awaitable);
  };
  auto start = [&](auto use) { return asio::co_spawn(socket.get_executor(), read, use); };
  co_return co_await cancellable(token, start);
}

TEST(AsioCancellation, SpawnedOperationDeliversItsValueOrIsCancelled) {
  for (int round = 0; round < 3; ++round) {
    asio::io_context context;
    SocketPair sockets(context);
    CancellationSource uncancelled;
    asio::write(sockets.server, asio::buffer("hello", 5));
    EXPECT_EQ(runOnContext(context, [&] { return readSomeSpawned(sockets.client, uncancelled.token()); }), 5u);

    CancellationSource source;
    auto task = spawn(context.get_executor(), source.token(),
                      [&](CancellationToken token) { return readSomeSpawned(sockets.client, token); });
    context.poll();
    ASSERT_FALSE(task.isDone());
    source.cancel();
    EXPECT_THROW(runOnContext(context, [&]() { return task.result(); }), CancellationError);
  }
}

// Initiations are checked at compile time: one owning something (a shared_ptr here) is refused as a temporary,
// which g++ 12 would destroy twice inside the caller's co_await, and accepted once named.
template <typename Initiate>
constexpr bool acceptsInitiation = requires(Initiate&& initiate) {
  cancellable(CancellationToken{}, std::forward<Initiate>(initiate));
};
struct ReferringInitiation {
  asio::steady_timer* timer;
  auto operator()(auto use) const { return timer->async_wait(use); }
};
struct OwningInitiation : ReferringInitiation {
  std::shared_ptr<int> keep;
};
static_assert(!acceptsInitiation<OwningInitiation>);
static_assert(acceptsInitiation<OwningInitiation&>);
static_assert(acceptsInitiation<ReferringInitiation>);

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

// A socket closed between the cancellation and the posted cancel: the cancel finds nothing to do and throws nothing
// out of the event loop.
TEST(AsioCancellation, CancelOnCancellationOfAnObjectClosedMeanwhileIsQuiet) {
  asio::io_context context;
  asio::ip::tcp::socket socket(context);
  socket.open(asio::ip::tcp::v4());
  CancellationSource source;
  auto registration = cancelOnCancellation(source.token(), socket);
  source.cancel();  // posts the cancel to the socket's executor
  socket.close();
  EXPECT_NO_THROW(context.run());
}

// A cancellation that lands between two steps of a composed operation (here the first send of a long write has
// gone and its completion waits to run) finds no step pending. A cancel() of the socket then is lost and the write
// waits on a peer that never reads; the operation's own slot and a close end it.
TEST(AsioCancellation, OnlyTheSlotOrACloseReachesAComposedOperationBetweenItsSteps) {
  enum class Way { cancelObject, slot, close };
  struct Case {
    const char* name;
    Way way;
    bool ends;
  };
  for (const auto& c :
       {Case{"cancel()", Way::cancelObject, false}, Case{"slot", Way::slot, true}, Case{"close()", Way::close, true}}) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    SocketPair pair(context);
    pair.client.set_option(asio::socket_base::send_buffer_size(4096));
    pair.server.set_option(asio::socket_base::receive_buffer_size(4096));
    const std::vector<char> data(8 << 20, 'x');  // far more than the buffers take in one send
    CancellationSource source;
    std::optional<TokenSlot> slot;
    CancellationRegistration registration;
    if (c.way == Way::slot) slot.emplace(source.token(), context.get_executor());
    if (c.way == Way::cancelObject) registration = cancelOnCancellation(source.token(), pair.client);
    if (c.way == Way::close) registration = closeOnCancellation(source.token(), pair.client);
    source.cancel();  // posted: it runs after the first send, before the write starts its second
    std::optional<std::error_code> result;
    auto done = [&](std::error_code error, std::size_t) { result = error; };
    if (slot)
      asio::async_write(pair.client, asio::buffer(data), asio::bind_cancellation_slot(slot->slot(), done));
    else
      asio::async_write(pair.client, asio::buffer(data), done);
    context.poll();
    EXPECT_EQ(result.has_value(), c.ends) << "the write still waits for the peer";
    if (result) EXPECT_TRUE(*result);
  }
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
