#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async/actor.h"
#include "async/clock.h"
#include "proxy/relay_failure_log.h"
#include "proxy/socks5_handshake.h"

namespace tolvanic {

// What one loopback listener relays to: every accepted connection goes through the SOCKS5 server to the target.
struct TCPForwarderPlan {
  std::string localHost;
  std::int64_t localPort = 0;  // 0: the system picks a free port
  std::string targetHost;
  std::int64_t targetPort = 0;
  std::string tlsServerName;  // carried for the callers; the forwarder never reads it
  std::string upstreamSocksHost;
  std::int64_t upstreamSocksPort = 0;
  std::optional<SOCKS5Credentials> upstreamCredentials;

  bool operator==(const TCPForwarderPlan&) const = default;
};

// A started listener. `channelID` is opaque and compared by identity.
struct TCPForwarderHandle {
  std::int64_t localPort = 0;
  const void* channelID = nullptr;

  bool operator==(const TCPForwarderHandle&) const = default;
};

class ForwardedConnection;

namespace detail {
// The event loops a forwarder runs on threads of its own, one loop per thread; a base, so that they exist before the
// actor's strand.
class ForwarderEventLoop {
 protected:
  ForwarderEventLoop() = default;
  explicit ForwarderEventLoop(int threadCount);
  bool ownsEventLoop() const { return !contexts_.empty(); }
  asio::any_io_executor ownExecutor() const { return contexts_.front()->get_executor(); }
  std::vector<asio::any_io_executor> ownExecutors() const;
  // Lets the threads end once their work has drained, and waits for them.
  void joinEventLoop();

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};
}  // namespace detail

// Owns every loopback listener. Listeners are shared and counted: a start with the same key (the plan without its
// TLS server name and SOCKS5 password) returns the same handle and counts one more reference, concurrent starts of
// one key share one bind, and the stop that gives back the last reference closes the listener and every connection
// it accepted. Listeners run on the forwarder's executor; accepted connections (with their upstream connections)
// run in turn on each of the forwarder's own threads, one event loop each, or each on a strand of the given
// executor. Failures of single connections show only as closed connections.
class TCPForwarder : private detail::ForwarderEventLoop, public Actor {
 public:
  // The process-wide forwarder with defaultThreadCount() threads; never destroyed.
  static TCPForwarder& shared();
  // One event loop per core, so that busy connections never queue behind one another while a core is free: 1 to 8.
  static int defaultThreadCount();

  // Runs on a given executor (left running at destruction), or on `threadCount` threads of its own. Destruction
  // closes every listener and connection; with its own threads it waits until they have wound down.
  // `sleeper` times the SOCKS5 connect time-out (default: the steady clock); it must outlive the forwarder.
  explicit TCPForwarder(asio::any_io_executor executor, Sleeper* sleeper = nullptr);
  explicit TCPForwarder(int threadCount, Sleeper* sleeper = nullptr);
  ~TCPForwarder() override;
  TCPForwarder(const TCPForwarder&) = delete;
  TCPForwarder& operator=(const TCPForwarder&) = delete;

  // Throws std::system_error when the bind fails (address in use, host not resolvable, no permission); every
  // start waiting on the same bind gets the same error.
  asio::awaitable<TCPForwarderHandle> start(TCPForwarderPlan plan);

  // Gives back one reference; never fails. A handle whose listener is gone is ignored.
  asio::awaitable<void> stop(TCPForwarderHandle handle);

  const asio::any_io_executor& executor() const { return executor_; }

  // What the relays learnt of the upstreams they could not open, by listener port and client port.
  const RelayFailureLog& relayFailures() const { return *relayFailures_; }

  struct ListenerKey {
    std::string localHost;
    std::int64_t localPort;
    std::string targetHost;
    std::int64_t targetPort;
    std::string upstreamSocksHost;
    std::int64_t upstreamSocksPort;
    std::optional<std::string> upstreamUsername;

    static ListenerKey of(const TCPForwarderPlan& plan);
    auto operator<=>(const ListenerKey&) const = default;
  };

  // Connections each listener accepted and that have not closed yet. Used from the event loop and the actor.
  class ChildChannelRegistry {
   public:
    void add(const ListenerKey& key, std::shared_ptr<ForwardedConnection> connection);
    void remove(const ListenerKey& key, const ForwardedConnection* connection);
    std::vector<std::shared_ptr<ForwardedConnection>> removeAll(const ListenerKey& key);

   private:
    std::mutex lock_;
    std::map<ListenerKey, std::vector<std::shared_ptr<ForwardedConnection>>> channelsByKey_;
  };

 private:
  struct Listener;
  struct ListenerEntry {
    std::shared_ptr<Listener> listener;
    std::int64_t localPort = 0;
    std::int64_t refCount = 1;
  };
  struct PendingBind;
  struct ConnectionExecutors;

  asio::awaitable<TCPForwarderHandle> startOnStrand(TCPForwarderPlan plan);
  asio::awaitable<void> stopOnStrand(TCPForwarderHandle handle);
  asio::awaitable<std::shared_ptr<Listener>> openListener(const ListenerKey& key, const TCPForwarderPlan& plan);
  static asio::awaitable<void> acceptLoop(std::shared_ptr<Listener> listener);

  asio::any_io_executor executor_;
  Sleeper* sleeper_;
  std::shared_ptr<ChildChannelRegistry> registry_ = std::make_shared<ChildChannelRegistry>();
  std::shared_ptr<RelayFailureLog> relayFailures_ = std::make_shared<RelayFailureLog>();
  std::shared_ptr<ConnectionExecutors> connectionExecutors_;

  // Touched only on the strand.
  std::map<ListenerKey, ListenerEntry> listenerEntriesByKey_;
  std::map<const void*, ListenerKey> listenerKeysByChannelID_;
  std::map<ListenerKey, std::shared_ptr<PendingBind>> pendingBindsByKey_;
};

}  // namespace tolvanic
