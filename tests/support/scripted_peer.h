#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_ca.h"

namespace tolvanic {

// A peer on 127.0.0.1 (port chosen by the system) that plays one script per connection it accepts, in accept order,
// on a thread of its own. It speaks nothing by itself: each step expects exact bytes or one exact line from the
// client, sends bytes, starts TLS, closes, hangs, or records until the client closes.
// - A step that does not get what it expects records a failure and closes the connection.
// - When a script ends (without CLOSE or HANG), anything the client sent that no step read is a failure too, and
//   the connection is closed.
// - waitDone() waits until every script has ended (or failed), so a client that stops early fails the test instead
//   of passing unnoticed.
//
// The transcript form of a script, one step per line:
//   "S: text"   send text + CRLF          "C: text"   expect the client's next line to equal text
//   "S+ text"   queue text + CRLF to go out in one write with the next "S:" line
//   "TLS"       server side TLS handshake "CLOSE"     close the connection at once
//   "HANG"      keep the connection open and read nothing until the client closes it
// Lines not starting with one of these are ignored (comments, blank lines).
class ScriptedPeer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  struct Step {
    enum class Kind { expect, expectLine, send, tls, close, hang, recordUntilClosed } kind;
    Bytes bytes;         // expect, send
    std::string line;    // expectLine (without CRLF)
    int scriptLine = 0;  // the transcript line it came from, for messages
  };
  using Script = std::vector<Step>;

  static Step expect(Bytes bytes) { return {Step::Kind::expect, std::move(bytes), {}}; }
  static Step send(Bytes bytes) { return {Step::Kind::send, std::move(bytes), {}}; }
  static Step close() { return {Step::Kind::close, {}, {}}; }
  // Reads whatever comes until the client closes; recorded() returns it.
  static Step recordUntilClosed() { return {Step::Kind::recordUntilClosed, {}, {}}; }
  // The steps of a transcript (see above).
  static Script transcript(const std::string& text);
  // The first `steps` steps of `script`, then a close: the connection breaks at that point.
  static Script cutAfter(Script script, std::size_t steps);

  // One connection playing `script`.
  explicit ScriptedPeer(Script script);
  // One script per accepted connection. `certificate` serves the TLS steps; with `implicitTls` every connection
  // starts with a TLS handshake.
  explicit ScriptedPeer(std::vector<Script> scripts, std::optional<IssuedCertificate> certificate = {},
                        bool implicitTls = false);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t port() const;

  // Waits until every script has ended; returns what went wrong, one line per failure ("" when all passed, and a
  // line saying so when time ran out first).
  std::string waitDone(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Mismatches and failures so far ("connection 1, step 4: expected ..., got ...").
  std::vector<std::string> failures() const;
  // True once every script has been played to its end without a failure.
  bool finished() const;

  bool accepted() const;
  // Waits until the first `count` steps of the first connection have passed; false when its script failed or time
  // ran out first.
  bool waitForSteps(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Every line the client sent to an expectLine step, in order, over all connections.
  std::vector<std::string> received() const;
  // Waits until the client has sent `line` to an expectLine step; false when time ran out first.
  bool waitForReceived(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // What recordUntilClosed steps read.
  Bytes recorded() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// A peer playing transcripts: one per accepted connection.
class TranscriptPeer : public ScriptedPeer {
 public:
  explicit TranscriptPeer(const std::vector<std::string>& transcripts,
                          std::optional<IssuedCertificate> certificate = {}, bool implicitTls = false);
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
