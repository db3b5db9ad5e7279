/*
 * Opens local TCP listeners and relays each accepted connection through a SOCKS5 server, sharing
 * one listener among starts with equal keys. start() counts a reference on an open listener, waits
 * on a bind in progress, or binds through openListener() and spawns acceptLoop(); stop() gives a
 * reference back and closes the listener with the last one. The tables of listeners and pending
 * binds change only on the strand, so a stretch without a co_await cannot be interleaved with
 * another. The connection registry is also reached from the connections' executors and has its own
 * lock.
 */
#include "proxy/tcp_forwarder.h"

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "async/async_event.h"
#include "async/attempt.h"
#include "async/task.h"
#include "proxy/forwarded_connection.h"
#include "proxy/host_resolution.h"

namespace tolvanic {

using asio::ip::tcp;

namespace {
constexpr int kListenBacklog = 256;
}

// Where accepted connections run: in turn on each of the forwarder's own one-thread loops (no strand needed), or
// each on a strand of its own over the given executor.
struct TCPForwarder::ConnectionExecutors {
  ConnectionExecutors(std::vector<asio::any_io_executor> loops, bool oneThreadEach)
      : loops(std::move(loops)), oneThreadEach(oneThreadEach) {}

  // Relaxed order is enough, since the counter guards no other data. With three loops the turns 0,
  // 1, 2, 3 pick loops 0, 1, 2, 0. `loops` must not be empty.
  asio::any_io_executor next() {
    const auto& loop = loops[turn.fetch_add(1, std::memory_order_relaxed) % loops.size()];
    return oneThreadEach ? loop : asio::make_strand(loop);
  }

  std::vector<asio::any_io_executor> loops;
  bool oneThreadEach;
  std::atomic<std::size_t> turn{0};
};

struct TCPForwarder::Listener {
  Listener(const asio::any_io_executor& strand, ListenerKey key, TCPForwarderPlan plan,
           std::shared_ptr<ConnectionExecutors> connectionExecutors, Sleeper* sleeper,
           std::shared_ptr<ChildChannelRegistry> registry, std::shared_ptr<RelayFailureLog> failures)
      : acceptor(strand),
        key(std::move(key)),
        plan(std::move(plan)),
        connectionExecutors(std::move(connectionExecutors)),
        sleeper(sleeper),
        registry(std::move(registry)),
        failures(std::move(failures)) {}

  tcp::acceptor acceptor;  // used on the forwarder's strand only
  ListenerKey key;
  TCPForwarderPlan plan;  // the plan that opened the listener serves every connection it accepts
  std::shared_ptr<ConnectionExecutors> connectionExecutors;
  Sleeper* sleeper;
  std::shared_ptr<ChildChannelRegistry> registry;
  std::shared_ptr<RelayFailureLog> failures;
};

// Starts that arrive while the first start of their key is binding wait here for its outcome.
struct TCPForwarder::PendingBind {
  // Starts at 1 for the start that does the bind; each waiter adds one, and the total becomes the
  // listener's refCount. Three overlapping starts thus need three stops.
  std::int64_t count = 1;
  AsyncEvent done;
  std::optional<TCPForwarderHandle> handle;
  std::exception_ptr error;
};

TCPForwarder::ListenerKey TCPForwarder::ListenerKey::of(const TCPForwarderPlan& plan) {
  std::optional<std::string> username;
  if (plan.upstreamCredentials) {
    username = plan.upstreamCredentials->username;
  }
  return {plan.localHost,         plan.localPort,         plan.targetHost,    plan.targetPort,
          plan.upstreamSocksHost, plan.upstreamSocksPort, std::move(username)};
}

void TCPForwarder::ChildChannelRegistry::add(const ListenerKey& key, std::shared_ptr<ForwardedConnection> connection) {
  std::lock_guard guard(lock_);
  channelsByKey_[key].push_back(std::move(connection));
}

// Finding no entry is normal here: removeAll() may already have taken the whole list when a
// connection reports that it has closed.
void TCPForwarder::ChildChannelRegistry::remove(const ListenerKey& key, const ForwardedConnection* connection) {
  std::lock_guard guard(lock_);
  auto found = channelsByKey_.find(key);
  if (found == channelsByKey_.end()) {
    return;
  }
  std::erase_if(found->second, [connection](const auto& entry) { return entry.get() == connection; });
}

// Hands the list out instead of closing the connections here: their close() may report back
// through remove(), which takes the same non-recursive lock.
std::vector<std::shared_ptr<ForwardedConnection>> TCPForwarder::ChildChannelRegistry::removeAll(
    const ListenerKey& key) {
  std::lock_guard guard(lock_);
  auto found = channelsByKey_.find(key);
  if (found == channelsByKey_.end()) {
    return {};
  }
  auto connections = std::move(found->second);
  channelsByKey_.erase(found);
  return connections;
}

TCPForwarder& TCPForwarder::shared() {
  static auto* forwarder = new TCPForwarder(defaultThreadCount());  // for the life of the process
  return *forwarder;
}

int TCPForwarder::defaultThreadCount() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
}

// Makes at least one loop even for a count of 0 or less, since ownExecutor() takes the first. The
// work guards keep run() from returning while a loop is idle. The threads get a raw context
// pointer, which stays good when the vector grows because each context is allocated on its own.
detail::ForwarderEventLoop::ForwarderEventLoop(int threadCount) {
  for (int i = 0; i < std::max(threadCount, 1); ++i) {
    auto& context = contexts_.emplace_back(std::make_unique<asio::io_context>(1));
    work_.emplace_back(context->get_executor());
    threads_.emplace_back([context = context.get()] {
      pthread_setname_np(pthread_self(), "proxy-forwarder");  // 15 characters at most
      context->run();
    });
  }
}

std::vector<asio::any_io_executor> detail::ForwarderEventLoop::ownExecutors() const {
  std::vector<asio::any_io_executor> executors;
  for (const auto& context : contexts_) {
    executors.push_back(context->get_executor());
  }
  return executors;
}

// Dropping the guards lets each run() return once it has nothing left to do. Must not be called on
// one of these threads, which would then be joining itself.
void detail::ForwarderEventLoop::joinEventLoop() {
  work_.clear();
  for (auto& thread : threads_) {
    thread.join();
  }
  threads_.clear();
}

// The given executor may be run by several threads, so `false` gives every connection a strand of
// its own.
TCPForwarder::TCPForwarder(asio::any_io_executor executor, Sleeper* sleeper)
    : Actor(executor),
      executor_(std::move(executor)),
      sleeper_(sleeper),
      connectionExecutors_(
          std::make_shared<ConnectionExecutors>(std::vector<asio::any_io_executor>{executor_}, false)) {}

// The base with the loops is built before Actor, so ownExecutor() already has a loop to give. Each
// loop has a single thread, so `true` lets connections run on it without a strand.
TCPForwarder::TCPForwarder(int threadCount, Sleeper* sleeper)
    : ForwarderEventLoop(threadCount),
      Actor(ownExecutor()),
      executor_(ownExecutor()),
      sleeper_(sleeper),
      connectionExecutors_(std::make_shared<ConnectionExecutors>(ownExecutors(), true)) {}

TCPForwarder::~TCPForwarder() {
  // Close every listener and connection where they live; each connection then winds down its upstream side.
  // The posted work holds what it needs itself: it may run after this object is gone.
  std::vector<std::shared_ptr<Listener>> listeners;
  for (auto& [key, entry] : listenerEntriesByKey_) {
    listeners.push_back(entry.listener);
  }
  asio::post(strand(), [listeners = std::move(listeners), registry = registry_] {
    for (const auto& listener : listeners) {
      std::error_code ignored;
      listener->acceptor.close(ignored);
      for (auto& connection : registry->removeAll(listener->key)) {
        connection->close();
      }
    }
  });
  if (ownsEventLoop()) {
    // Our own threads end once that work has drained.
    joinEventLoop();
  }
}

asio::awaitable<TCPForwarderHandle> TCPForwarder::start(TCPForwarderPlan plan) {
  return runOnStrand(startOnStrand(std::move(plan)));
}

asio::awaitable<void> TCPForwarder::stop(TCPForwarderHandle handle) { return runOnStrand(stopOnStrand(handle)); }

asio::awaitable<TCPForwarderHandle> TCPForwarder::startOnStrand(TCPForwarderPlan plan) {
  ListenerKey key = ListenerKey::of(plan);

  if (auto open = listenerEntriesByKey_.find(key); open != listenerEntriesByKey_.end()) {
    open->second.refCount += 1;
    co_return TCPForwarderHandle{open->second.localPort, open->second.listener.get()};
  }

  if (auto binding = pendingBindsByKey_.find(key); binding != pendingBindsByKey_.end()) {
    // A shared pointer of its own, because the binding start erases the table entry before the
    // waiters wake.
    auto pending = binding->second;
    pending->count += 1;
    co_await pending->done.wait();
    if (pending->error) {
      std::rethrow_exception(pending->error);
    }
    co_return *pending->handle;
  }

  auto pending = std::make_shared<PendingBind>();
  pendingBindsByKey_[key] = pending;
  // `opening` refers to `key` and `plan` in this frame, so both must stay until it is done. A
  // failed bind comes back as a value in `opened.error`, so the pending entry is cleared and the
  // waiters are woken in that case too.
  auto opening = openListener(key, plan);
  auto opened = co_await attempt(std::move(opening));
  // No co_await stands between this and the insertion below, so no other start can find the key in
  // neither table and bind a second time. After a failure the key is free for a fresh try.
  pendingBindsByKey_.erase(key);
  if (opened.error) {
    pending->error = opened.error;
    pending->done.set();
    std::rethrow_exception(pending->error);
  }
  std::shared_ptr<Listener> listener = std::move(*opened.value);

  std::error_code error;
  auto local = listener->acceptor.local_endpoint(error);
  // With localPort 0 this is the port the system chose, say 49321. The key keeps the 0, so another
  // start with port 0 and the rest equal shares this listener.
  const std::int64_t boundPort = error ? plan.localPort : local.port();
  listenerEntriesByKey_[key] = ListenerEntry{listener, boundPort, pending->count};
  listenerKeysByChannelID_[listener.get()] = key;
  const CancellationToken never;
  // The loop holds the listener but not the forwarder, so it can end after the forwarder is gone.
  spawn(strand(), never, [listener]() { return acceptLoop(listener); }).detach("proxy: forwarder accept loop");

  pending->handle = TCPForwarderHandle{boundPort, listener.get()};
  pending->done.set();
  co_return *pending->handle;
}

asio::awaitable<std::shared_ptr<TCPForwarder::Listener>> TCPForwarder::openListener(const ListenerKey& key,
                                                                                    const TCPForwarderPlan& plan) {
  // Copies: the caller's state may change while the name is being resolved.
  ListenerKey ownKey = key;
  TCPForwarderPlan ownPlan = plan;
  const CancellationToken never;
  const NetworkPort localPort = socketPort(ownPlan.localPort);
  auto endpoints = co_await resolveEndpointsOffLoop(ownPlan.localHost, localPort, never);
  auto listener = std::make_shared<Listener>(strand(), std::move(ownKey), ownPlan, connectionExecutors_, sleeper_,
                                             registry_, relayFailures_);
  const tcp::endpoint& endpoint = endpoints.front();
  tcp::acceptor& acceptor = listener->acceptor;
  acceptor.open(endpoint.protocol());
  // Lets the port of a listener that was just closed be bound again while its old connections
  // linger in TIME_WAIT.
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.set_option(tcp::no_delay(true));
  acceptor.bind(endpoint);
  acceptor.listen(kListenBacklog);
  co_return listener;
}

asio::awaitable<void> TCPForwarder::acceptLoop(std::shared_ptr<Listener> listener) {
  std::error_code error;
  while (true) {
    tcp::socket client = co_await listener->acceptor.async_accept(listener->connectionExecutors->next(),
                                                                  asio::redirect_error(asio::use_awaitable, error));
    // is_open() also catches an accept that succeeded just before the close: its socket is dropped
    // here, not registered after removeAll() has run.
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor ||
        !listener->acceptor.is_open()) {
      co_return;  // the listener was stopped
    }
    if (error) {
      continue;  // a connection that failed during accept (reset, out of descriptors) concerns only itself
    }
    std::error_code ignored;
    // A client that has already gone can make this fail; a throw would end accepting for the whole
    // listener.
    client.set_option(tcp::no_delay(true), ignored);
    auto registry = listener->registry;
    auto key = listener->key;
    auto connection = std::make_shared<ForwardedConnection>(
        std::move(client), listener->plan, listener->sleeper, listener->failures,
        [registry, key](const ForwardedConnection* closed) { registry->remove(key, closed); });
    // Added before start(), so that the closing callback, which may run on another thread, finds
    // the entry to remove.
    registry->add(key, connection);
    connection->start();
  }
}

asio::awaitable<void> TCPForwarder::stopOnStrand(TCPForwarderHandle handle) {
  auto keyEntry = listenerKeysByChannelID_.find(handle.channelID);
  if (keyEntry == listenerKeysByChannelID_.end()) {
    co_return;
  }
  ListenerKey key = keyEntry->second;
  auto entry = listenerEntriesByKey_.find(key);
  if (entry == listenerEntriesByKey_.end()) {
    co_return;
  }
  if (entry->second.refCount - 1 > 0) {
    entry->second.refCount -= 1;
    co_return;
  }
  // Out of the tables first, so that no start reuses the listener being closed.
  auto listener = entry->second.listener;
  listenerEntriesByKey_.erase(entry);
  listenerKeysByChannelID_.erase(handle.channelID);
  std::error_code ignored;
  // The close makes the pending accept in acceptLoop() fail, which ends the loop and its hold on
  // the listener.
  listener->acceptor.close(ignored);
  for (auto& connection : registry_->removeAll(key)) {
    connection->close();
  }
}

}  // namespace tolvanic
