#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_ca.h"

namespace tolvanic {

// A fake mail server on 127.0.0.1 (port chosen by the system) playing transcripts, one per accepted connection:
//   "S: text"   send text + CRLF          "C: text"   expect the client's next line to equal text
//   "S+ text"   queue text + CRLF to go out in one write with the next "S:" line
//   "TLS"       server side TLS handshake "CLOSE"     close the connection at once
//   "HANG"      keep the connection open and read nothing until the client closes it
// Lines not starting with one of these are ignored (comments, blank lines). A mismatch is recorded and the
// connection closed. Runs on its own thread; the destructor stops it.
class TranscriptPeer {
 public:
  explicit TranscriptPeer(std::vector<std::string> transcripts, std::optional<IssuedCertificate> certificate = {},
                          bool implicitTls = false);
  ~TranscriptPeer();
  TranscriptPeer(const TranscriptPeer&) = delete;
  TranscriptPeer& operator=(const TranscriptPeer&) = delete;

  std::uint16_t port() const;
  // Mismatches and failures so far ("connection 1, line 4: expected ..., got ...").
  std::vector<std::string> failures() const;
  // Every line the client sent, in order, over all connections.
  std::vector<std::string> received() const;
  // True once every transcript has been played to its end.
  bool finished() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tolvanic
