#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvanic {

// A peer that plays a byte script on the first connection it accepts on 127.0.0.1 (port chosen by the system), on a
// thread of its own. Meant for SOCKS5 byte-level cases but speaks nothing by itself: each step either expects exact
// bytes, sends bytes, closes, or records until the client closes.
class ScriptedPeer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  struct Step {
    enum class Kind { expect, send, close, recordUntilClosed } kind;
    Bytes bytes;
  };
  static Step expect(Bytes bytes) { return {Step::Kind::expect, std::move(bytes)}; }
  static Step send(Bytes bytes) { return {Step::Kind::send, std::move(bytes)}; }
  static Step close() { return {Step::Kind::close, {}}; }
  // Reads whatever comes until the client closes; recorded() returns it.
  static Step recordUntilClosed() { return {Step::Kind::recordUntilClosed, {}}; }

  explicit ScriptedPeer(std::vector<Step> script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t port() const { return port_; }

  // Waits for the script to end; returns what went wrong ("" when every step passed).
  std::string waitDone(std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool accepted() const;
  // Waits until the first `count` steps have passed; false when the script failed or time ran out first.
  bool waitForSteps(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  Bytes recorded() const;

 private:
  void run();
  std::string play(int fd);

  std::vector<Step> script_;
  int listenFd_ = -1;
  int connectionFd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool accepted_ = false;
  bool done_ = false;
  std::size_t completedSteps_ = 0;
  std::string failure_;
  Bytes recorded_;
  std::thread thread_;
};

// SOCKS5 byte strings for scripts.
namespace socks5_bytes {
ScriptedPeer::Bytes of(std::initializer_list<int> values);
ScriptedPeer::Bytes text(const std::string& value);
ScriptedPeer::Bytes concat(std::initializer_list<ScriptedPeer::Bytes> parts);
// CONNECT 127.0.0.1:port, as the client sends it.
ScriptedPeer::Bytes connectIPv4Loopback(std::uint16_t port);
// A successful reply with a bound IPv4 address.
ScriptedPeer::Bytes successReply();
}  // namespace socks5_bytes

}  // namespace tolvanic
