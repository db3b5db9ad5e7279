#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mailproto/mail_stream.h"
#include "support/scripted_peer.h"

namespace tolvanic {

// A scripted server reached through memory instead of a socket: opener() goes where a client takes its stream
// opener (MailTransportOptions, ImapConnectionSettings, SmtpClientOptions::openStream), and the one connection it
// opens plays `script` in ScriptedPeer's vocabulary. Nothing runs on a thread of its own: the server side moves when
// the client writes, on the client's executor, so a client driven with a ManualClock needs no real time at all.
// - Each read hands the client the bytes of one send step (or what is left of them); a read with nothing to hand
//   waits, with its handler counting as work of the executor, until a write brings an answer, the script closes, or
//   the client cancels or closes.
// - A CLOSE step, or the end of the script, ends the stream from the server side: buffered steps are still read,
//   then reads see the end of the stream, and isLive() is false from then on. HANG waits until the client closes;
//   a TLS step cannot be played in memory (a failure; startTls() throws invalidState).
// - With a fault, the client's Nth read or Nth write (counted from 1 over the connection) fails with
//   connection_reset, as on a reset TCP connection, and so does every operation after it.
// - A second connection is refused (MailTransportError connectionRefused).
class MemoryStreamPeer {
 public:
  enum class Operation { read, write };
  struct Fault {
    Operation on;
    std::size_t index;  // from 1
  };

  explicit MemoryStreamPeer(ScriptedPeer::Script script, std::optional<Fault> fault = std::nullopt);
  ~MemoryStreamPeer();
  MemoryStreamPeer(const MemoryStreamPeer&) = delete;
  MemoryStreamPeer& operator=(const MemoryStreamPeer&) = delete;

  // Shares the peer's state: it may outlive the peer object.
  MailStreamOpener opener() const;

  // Reads and writes the client started.
  std::size_t reads() const;
  std::size_t writes() const;
  bool faulted() const;
  // Whether the client has closed its stream.
  bool closedByClient() const;
  // True once the script was played to its end without a failure.
  bool finished() const;
  // Where the client went wrong, one line per failure: a line it sent that a step did not expect, data no step read,
  // a step memory cannot play. A script the client stopped early (it closed while a step waited) is not a failure
  // here.
  std::string failures() const;
  // failures(), plus a line when the script did not reach its end: "" when the whole script passed.
  std::string report() const;
  // Every line the client sent to an expectLine step, in order.
  std::vector<std::string> received() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvanic
