#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "async/clock.h"
#include "common/network_port.h"
#include "mailproto/mail_stream.h"
#include "async/turn_queue.h"
#include "mailproto/imap_error.h"
#include "mailproto/imap_parser.h"
#include "mailproto/imap_response.h"

namespace tolvanic {

class MailTransport;

enum class ImapTransportMode { implicitTls, startTls, plain };

struct ImapConnectionSettings {
  std::string host;  // dialled (may be a local forwarder)
  NetworkPort port = 0;
  ImapTransportMode mode = ImapTransportMode::implicitTls;
  std::string tlsServerName;  // SNI and certificate name; never the dialled host
  std::optional<std::filesystem::path> extraCaFile;
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);  // TCP connect and TLS handshake
  std::chrono::milliseconds greetingTimeout = std::chrono::seconds(30);
  // Silence allowed while a command awaits a response (caught within twice this).
  std::chrono::milliseconds commandTimeout = std::chrono::seconds(60);
  // Receives the wire log, one line at a time ("C: ..." / "S: ..."), with passwords, tokens and literals of
  // secret arguments replaced by "<redacted>", and a "!: ..." note for each unreadable response that was skipped.
  // Called on the connection's executor.
  std::function<void(std::string_view)> wireLog;
  // Times the connection (connect, greeting, commands); null means the real steady clock. Must outlive the client.
  Sleeper* sleeper = nullptr;
  // Opens each connection's stream; null dials TCP (and TLS). Tests give a memory stream here.
  MailStreamOpener openStream;
};

// One argument of a command: sent as is (atoms, sequence sets, lists we build) or as an IMAP string, which goes
// quoted when it can and as a literal otherwise.
struct ImapArgument {
  enum class Kind { raw, string };
  Kind kind = Kind::raw;
  std::string text;
  bool secret = false;  // never written to the wire log
};

struct ImapCommand {
  explicit ImapCommand(std::string verb) : verb(std::move(verb)) {}
  ImapCommand& raw(std::string text) { return add({ImapArgument::Kind::raw, std::move(text), false}); }
  ImapCommand& string(std::string text) { return add({ImapArgument::Kind::string, std::move(text), false}); }
  ImapCommand& secret(std::string text) { return add({ImapArgument::Kind::string, std::move(text), true}); }
  ImapCommand& secretRaw(std::string text) { return add({ImapArgument::Kind::raw, std::move(text), true}); }

  std::string verb;
  std::vector<ImapArgument> arguments;

 private:
  ImapCommand& add(ImapArgument a) {
    arguments.push_back(std::move(a));
    return *this;
  }
};

struct ImapCommandResult {
  ImapTaggedResponse completion;
  std::vector<ImapResponse> untagged;  // every untagged response that arrived while the command ran, in order
};

// An IMAP quoted string; throws std::invalid_argument for text that needs a literal (8-bit, line breaks, NUL).
std::string quoteImapString(std::string_view text);

// Sees each untagged response of a command as it arrives, before the next is read. Returning true takes the response
// (it is left out of ImapCommandResult::untagged), so a long answer is consumed as it streams in rather than held.
// An exception thrown here fails the command like a connection failure (the connection is closed).
using ImapResponseSink = std::function<bool(ImapResponse&)>;

// Answers a continuation request that is not a literal's ("+ challenge" during AUTHENTICATE). Returns the line to
// send (without CRLF); it is kept out of the wire log (SASL responses carry credentials).
using ImapContinuationHandler = std::function<std::string(const ImapContinuation&)>;

// One IMAP connection: greeting, optional STARTTLS, tagged commands with literals, untagged data collected per
// command.
//
// Contract:
// - Use from one strand. Commands are serialised in call order on a TurnQueue: execute() waits its turn (FIFO); a
//   waiter cancelled before its turn leaves the queue without touching the connection.
// - Every execute() completes exactly once: with the tagged OK's result, or ImapError (NO → commandFailed,
//   BAD → commandRejected, BYE/loss → connectionClosed, ...), or CancellationError.
// - A failure other than NO/BAD (time-out, loss, parse error, cancellation while the command is on the wire) closes the
//   connection: its state is unknown. Later calls fail at once with connectionClosed; queued waiters get the same.
// - An untagged response that does not parse is noted in the wire log and skipped (servers send odd unasked data),
//   unless it is one the running command reads (FETCH data for a FETCH, ...), a BYE, or the greeting: those fail as
//   parse errors.
// - Tags are "A1", "A2", ... in order (predictable for transcripts).
class ImapConnection {
 public:
  ~ImapConnection();
  ImapConnection(const ImapConnection&) = delete;
  ImapConnection& operator=(const ImapConnection&) = delete;

  // Connects, reads the greeting, takes capabilities (from the greeting or CAPABILITY), and for startTls
  // upgrades (required: no STARTTLS capability → tlsUnavailable) and re-reads capabilities.
  // The overloads without a token cannot be cancelled.
  static asio::awaitable<std::unique_ptr<ImapConnection>> open(asio::any_io_executor executor,
                                                               ImapConnectionSettings settings,
                                                               CancellationToken token);
  static asio::awaitable<std::unique_ptr<ImapConnection>> open(asio::any_io_executor executor,
                                                               ImapConnectionSettings settings);

  asio::awaitable<ImapCommandResult> execute(ImapCommand command, CancellationToken token,
                                             ImapContinuationHandler onContinuation);
  asio::awaitable<ImapCommandResult> execute(ImapCommand command, CancellationToken token);
  asio::awaitable<ImapCommandResult> execute(ImapCommand command);
  // As execute(), with every untagged response offered to `sink` as it arrives.
  asio::awaitable<ImapCommandResult> executeStreaming(ImapCommand command, CancellationToken token,
                                                      ImapResponseSink sink);
  // Runs `commands` (none with a synchronising literal) in one turn, pipelined: each is sent before the answers of
  // those ahead of it have ended, at most `depth` on the wire at once, so the server goes from one to the next
  // without waiting for us. Untagged responses go to `sink` as they arrive (those it does not take are dropped);
  // `completed(i)` runs once command i and every command before it have ended with OK, and answers whether to go
  // on. A false answer or the first NO or BAD stops the sending: the answers of the commands already sent are read
  // (nothing more is handed over), then the NO or BAD is thrown; the connection stays open. Every other failure is
  // as for execute().
  asio::awaitable<void> executePipelined(std::vector<ImapCommand> commands, std::size_t depth, CancellationToken token,
                                         ImapResponseSink sink, std::function<bool(std::size_t)> completed);

  // CAPABILITY; the result also replaces capabilities().
  asio::awaitable<void> refreshCapabilities(CancellationToken token);
  asio::awaitable<void> refreshCapabilities();

  // For IDLE: the next response from the server, whatever it is, and a raw line to send (e.g. "DONE").
  // Both bypass the command queue, so only use them while owning the connection exclusively.
  asio::awaitable<ImapResponse> readResponse(std::chrono::milliseconds timeout, CancellationToken token);
  asio::awaitable<ImapResponse> readResponse(std::chrono::milliseconds timeout);
  asio::awaitable<void> sendLine(std::string line, CancellationToken token, bool secret = false);
  asio::awaitable<void> sendLine(std::string line);
  std::string nextTag();

  // LOGOUT, its answer waited for at most kGoodbyeWait (best effort), then close. Never throws.
  static constexpr std::chrono::seconds kGoodbyeWait{3};
  asio::awaitable<void> logout();
  void close();

  bool isOpen() const;
  // Open and not ended by the server, by the socket's own state (see MailTransport::isLive); sends nothing.
  bool isLive() const;
  bool isTls() const;
  bool preauthenticated() const { return preauthenticated_; }
  const std::vector<std::string>& capabilities() const { return capabilities_; }
  bool hasCapability(std::string_view name) const;  // case-insensitive
  const ImapConnectionSettings& settings() const { return settings_; }

  // Called when the server announces capabilities in a response code (e.g. after LOGIN).
  void noteCapabilities(const ImapResponseCode& code);

 private:
  ImapConnection(asio::any_io_executor executor, ImapConnectionSettings settings);

  asio::awaitable<void> readGreeting(CancellationToken token);
  asio::awaitable<void> startTls(CancellationToken token);
  using Exchange = std::function<asio::awaitable<ImapCommandResult>(CancellationToken)>;
  // Waits for the turn, then runs `exchange` under the command time-out (see run()); a failure other than NO/BAD
  // closes the connection.
  asio::awaitable<ImapCommandResult> inTurn(Exchange exchange, CancellationToken token);
  asio::awaitable<ImapCommandResult> run(const Exchange& exchange, CancellationToken token);
  asio::awaitable<ImapCommandResult> exchange(ImapCommand command, CancellationToken token,
                                              const ImapContinuationHandler& onContinuation,
                                              const ImapResponseSink& sink);
  asio::awaitable<void> exchangePipelined(const std::vector<ImapCommand>& commands, std::size_t depth,
                                          CancellationToken token, const ImapResponseSink& sink,
                                          const std::function<bool(std::size_t)>& completed);
  // The command's wire form after `tag`, cut after each synchronising literal's header; `logLine` its logged form.
  struct Segment {
    std::string data;
    bool awaitContinuation = false;  // a synchronising literal's header ends this segment
  };
  std::vector<Segment> segmentsOf(const std::string& tag, const ImapCommand& command, std::string& logLine) const;
  void log(char side, std::string_view text) const;
  bool mayIgnore(const ImapParseError& error) const;
  [[noreturn]] void failConnection(ImapError error);

  asio::any_io_executor executor_;
  ImapConnectionSettings settings_;
  std::unique_ptr<MailTransport> transport_;
  ImapResponseParser parser_;
  std::vector<std::string> capabilities_;
  std::optional<std::string> byeText_;
  bool preauthenticated_ = false;
  TurnQueue turns_;
  std::uint64_t tagCounter_ = 0;
  // What the running command's time-out looks at (see run()): reads and writes completed, and a read waiting.
  std::uint64_t activity_ = 0;
  bool reading_ = false;
  // Keywords of the untagged responses the running command reads; null outside a command.
  const std::vector<std::string_view>* needed_ = nullptr;
  bool greeted_ = false;
};

}  // namespace tolvanic
