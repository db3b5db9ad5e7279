/*
 * Speaks the client side of IMAP over a MailTransport: it opens and greets the connection,
 * optionally upgrades it with STARTTLS, sends tagged commands and collects their answers. The
 * execute variants wrap their work in an Exchange and pass it through inTurn, which lets one
 * exchange at a time use the wire, and run, which watches for silence. Bytes read go into parser_,
 * and readResponse hands out parsed responses while noting capabilities and BYE text on the way.
 * NO and BAD completions leave the connection usable, while other failures during an exchange
 * close it. The file also maps transport errors to ImapError and ImapError to URL error codes.
 */
#include "mailproto/imap_connection.h"

#include "common/ascii.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <asio/use_awaitable.hpp>

#include "async/task.h"
#include "async/timeout.h"
#include "mailproto/mail_transport.h"

namespace tolvanic {

namespace {

constexpr auto& equalsNoCase = asciiEqualsNoCase;

// Kinds without a direct counterpart are folded in: a transport in the wrong state counts as a
// failed TLS handshake, and an overlong line as a parse error. connectionLost, like a value with
// no case, leaves the switch and becomes connectionClosed.
ImapError fromTransportKind(const MailTransportError& error) {
  switch (error.kind()) {
    case MailTransportErrorKind::connectionRefused:
      return {ImapErrorKind::connectionRefused, error.what()};
    case MailTransportErrorKind::hostUnreachable:
      return {ImapErrorKind::hostUnreachable, error.what()};
    case MailTransportErrorKind::timedOut:
      return {ImapErrorKind::timedOut, error.what()};
    case MailTransportErrorKind::nameLookup:
      return {ImapErrorKind::nameLookup, error.what()};
    case MailTransportErrorKind::tlsHandshake:
      return {ImapErrorKind::tlsHandshake, error.what()};
    case MailTransportErrorKind::tlsVerification:
      return {ImapErrorKind::tlsVerification, error.what()};
    case MailTransportErrorKind::invalidState:
      return {ImapErrorKind::tlsHandshake, error.what()};
    case MailTransportErrorKind::lineTooLong:
      return {ImapErrorKind::parseError, error.what()};
    case MailTransportErrorKind::connectionLost:
      break;
  }
  return {ImapErrorKind::connectionClosed, error.what()};
}

// The ports travel separately because the two-argument ImapError construction above does not carry
// them. failConnection later fills them in only when they are still unset.
ImapError fromTransport(const MailTransportError& error) {
  ImapError converted = fromTransportKind(error);
  converted.setConnectionPorts(error.connectionPorts());
  return converted;
}

// Quoted strings carry 7-bit text without line breaks; anything else goes as a literal.
bool quotable(std::string_view s) {
  // Longer text goes as a literal even when all its characters could be quoted.
  if (s.size() > 1024) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u != 0 && u < 0x80 && c != '\r' && c != '\n';
  });
}

// Escapes only the quote and the backslash, so a"b becomes "a\"b". It does not check the other
// characters: callers test quotable() first, since a line break in the text would end the command
// early.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The untagged responses a command is sent for, by its verb ("UID FETCH" reads FETCH data).
const std::vector<std::string_view>& responsesReadBy(std::string_view verb) {
  // Static, like the table below, because callers keep a pointer to the returned vector in needed_
  // for the whole exchange.
  static const std::vector<std::string_view> none;
  // SELECT and EXAMINE list OK because values such as UIDVALIDITY arrive as codes in untagged OK
  // responses. A response missing from a verb's row may be skipped when it cannot be parsed, so a
  // command that starts reading a new response type needs it added here.
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> table = {
      {"FETCH", {"FETCH"}},
      {"SEARCH", {"SEARCH", "ESEARCH"}},
      {"LIST", {"LIST", "XLIST"}},
      {"XLIST", {"XLIST"}},
      {"LSUB", {"LSUB"}},
      {"STATUS", {"STATUS"}},
      {"CAPABILITY", {"CAPABILITY"}},
      {"NAMESPACE", {"NAMESPACE"}},
      {"ID", {"ID"}},
      {"ENABLE", {"ENABLED"}},
      {"SELECT", {"EXISTS", "FLAGS", "OK"}},
      {"EXAMINE", {"EXISTS", "FLAGS", "OK"}},
  };
  // "UID FETCH" is looked up as "FETCH", and "uid search" as "search", which the comparison below
  // matches in either case.
  if (verb.size() > 4 && equalsNoCase(verb.substr(0, 4), "UID ")) verb.remove_prefix(4);
  for (const auto& [name, responses] : table)
    if (equalsNoCase(name, verb)) return responses;
  // With an empty list nothing is needed, so mayIgnore lets every unreadable untagged response
  // with a keyword pass, except BYE.
  return none;
}

// Printable ASCII only, cut short: for logging what a server sent that could not be read.
std::string sanitizedExcerpt(std::string_view text) {
  // Trailing line ends are removed before the limit applies. A text of 200 characters gives 160
  // plus "...", while one of 160 followed by CRLF is shown whole without the dots.
  constexpr std::size_t kLimit = 160;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string out;
  for (char c : text.substr(0, kLimit)) {
    auto u = static_cast<unsigned char>(c);
    out.push_back(u >= 0x20 && u < 0x7f ? c : '?');
  }
  if (text.size() > kLimit) out += "...";
  return out;
}

}  // namespace

// Does no I/O; transport_ stays null until open() has connected, which is why the state queries
// below test it first.
ImapConnection::ImapConnection(asio::any_io_executor executor, ImapConnectionSettings settings)
    : executor_(std::move(executor)), settings_(std::move(settings)) {}

ImapConnection::~ImapConnection() = default;

asio::awaitable<std::unique_ptr<ImapConnection>> ImapConnection::open(asio::any_io_executor executor,
                                                                      ImapConnectionSettings settings,
                                                                      CancellationToken token) {
  // Owned from the start, so an exception in any later step destroys the half-opened connection.
  std::unique_ptr<ImapConnection> connection(new ImapConnection(executor, std::move(settings)));
  // The parameter has been moved from, so everything below reads the settings through the
  // connection.
  const ImapConnectionSettings& s = connection->settings_;
  MailTransportOptions options = mailTransportOptions(s, s.mode == ImapTransportMode::implicitTls, s.commandTimeout);
  try {
    connection->transport_ = co_await MailTransport::connect(executor, std::move(options), token);
  } catch (const MailTransportError& e) {
    // Thrown directly rather than through failConnection, as there is no transport to close yet.
    throw fromTransport(e);
  }
  co_await connection->readGreeting(token);
  if (s.mode == ImapTransportMode::startTls) co_await connection->startTls(token);
  // The greeting may already have announced capabilities in a response code, and startTls asks
  // again itself. This round trip happens only when neither left a list.
  if (connection->capabilities_.empty()) co_await connection->refreshCapabilities(token);
  co_return connection;
}

asio::awaitable<std::unique_ptr<ImapConnection>> ImapConnection::open(asio::any_io_executor executor,
                                                                      ImapConnectionSettings settings) {
  const CancellationToken never;
  co_return co_await open(std::move(executor), std::move(settings), never);
}

asio::awaitable<void> ImapConnection::readGreeting(CancellationToken token) {
  // This read runs outside run(), so no progress watch covers it and it needs a time limit of its
  // own.
  ImapResponse greeting = co_await readResponse(settings_.greetingTimeout, token);
  // Set only after the read, so that mayIgnore treats an unreadable greeting as fatal instead of
  // skipping it and taking a later response for the greeting.
  greeted_ = true;
  auto* status = std::get_if<ImapUntaggedStatus>(&greeting);
  // failConnection always throws, so status is not null in the lines below.
  if (!status) failConnection({ImapErrorKind::parseError, "the server did not send an IMAP greeting"});
  if (status->status == ImapStatus::bye) failConnection({ImapErrorKind::connectionClosed, status->text, status->code});
  if (status->status != ImapStatus::ok && status->status != ImapStatus::preauth)
    failConnection({ImapErrorKind::parseError, "unexpected greeting: " + status->text});
  preauthenticated_ = status->status == ImapStatus::preauth;
}

// RFC 3501 section 6.2.1. STARTTLS was asked for, so a server without it is an error, never a plain fallback.
asio::awaitable<void> ImapConnection::startTls(CancellationToken token) {
  // STARTTLS is valid only before authentication, so a PREAUTH greeting rules the upgrade out.
  if (preauthenticated_)
    failConnection({ImapErrorKind::tlsUnavailable, "the server pre-authenticated the connection before STARTTLS"});
  if (capabilities_.empty()) co_await refreshCapabilities(token);
  if (!hasCapability("STARTTLS")) failConnection({ImapErrorKind::tlsUnavailable, "the server does not offer STARTTLS"});
  try {
    co_await execute(ImapCommand("STARTTLS"), token);
  } catch (const ImapError& e) {
    // Only a NO or BAD answer means that STARTTLS was refused. Other errors, such as a time-out,
    // keep their own kind.
    if (e.kind() != ImapErrorKind::commandFailed && e.kind() != ImapErrorKind::commandRejected) throw;
    failConnection({ImapErrorKind::tlsUnavailable, "STARTTLS refused: " + e.detail()});
  }
  // Bytes left in the parser arrived in plain text. Without this check they would be parsed after
  // the handshake as if they had come through TLS.
  if (parser_.buffered() > 0)
    failConnection({ImapErrorKind::tlsHandshake, "the server sent data before the TLS handshake"});
  try {
    co_await transport_->startTls(token);
  } catch (const MailTransportError& e) {
    failConnection(fromTransport(e));
  }
  capabilities_.clear();  // what was announced in plain text is not trusted
  co_await refreshCapabilities(token);
}

// Replaces the list only when the answer holds CAPABILITY data; otherwise the earlier list stays.
asio::awaitable<void> ImapConnection::refreshCapabilities(CancellationToken token) {
  auto result = co_await execute(ImapCommand("CAPABILITY"), token);
  for (auto& response : result.untagged)
    if (auto* data = std::get_if<ImapCapabilityData>(&response)) capabilities_ = data->capabilities;
}

asio::awaitable<void> ImapConnection::refreshCapabilities() {
  const CancellationToken never;
  co_await refreshCapabilities(never);
}

// The code carries the full list, so it replaces what was known instead of adding to it.
void ImapConnection::noteCapabilities(const ImapResponseCode& code) {
  if (code.name == "CAPABILITY") capabilities_ = code.words();
}

bool ImapConnection::hasCapability(std::string_view name) const {
  return std::any_of(capabilities_.begin(), capabilities_.end(),
                     [&](const std::string& c) { return equalsNoCase(c, name); });
}

// Counts up before use, giving A1, A2 and so on. Tags do not repeat within a connection and are
// never empty, and exchange relies on the latter to tell whether a completion has arrived.
std::string ImapConnection::nextTag() { return "A" + std::to_string(++tagCounter_); }

void ImapConnection::log(char side, std::string_view text) const {
  if (settings_.wireLog) settings_.wireLog(std::string(1, side) + ": " + std::string(text));
}

// Decides whether a response that failed to parse can be dropped. It cannot when it has no
// untagged keyword (it might be a completion), when it stands for the greeting, or when it is a
// BYE. Otherwise the running command decides: during UID FETCH a broken LIST is skipped, but a
// broken FETCH ends the connection, because the result would silently lack a message. With no
// exchange running, needed_ is null and it may be dropped.
bool ImapConnection::mayIgnore(const ImapParseError& error) const {
  const auto& keyword = error.untaggedKeyword();
  if (!keyword || !greeted_ || *keyword == "BYE") return false;
  return !needed_ || std::find(needed_->begin(), needed_->end(), *keyword) == needed_->end();
}

// Never returns, and callers count on that. The ports are taken from the transport before it is
// closed.
void ImapConnection::failConnection(ImapError error) {
  if (!error.connectionPorts() && transport_) error.setConnectionPorts(transport_->connectionPorts());
  close();
  throw std::move(error);
}

// Returns the next response, reading from the socket only when the parser holds no complete one. A
// single read may bring several responses, and those already buffered are still delivered after
// the transport has closed.
asio::awaitable<ImapResponse> ImapConnection::readResponse(std::chrono::milliseconds timeout, CancellationToken token) {
  for (;;) {
    std::optional<ImapResponse> response;
    try {
      response = parser_.next();
    } catch (const ImapParseError& e) {
      if (!mayIgnore(e)) failConnection({ImapErrorKind::parseError, e.what()});
      log('!', "skipped an unreadable response (" + std::string(e.what()) + "): " + sanitizedExcerpt(e.response()));
      continue;
    }
    if (response) {
      if (auto* status = std::get_if<ImapUntaggedStatus>(&*response)) {
        // Capability codes are taken from any untagged status but, for completions, only from an
        // OK. This is how a list sent with the greeting or after a login gets in without a
        // CAPABILITY command.
        if (status->code) noteCapabilities(*status->code);
        // Kept so that the closure which follows is reported in the server's own words.
        if (status->status == ImapStatus::bye) byeText_ = status->text;
      } else if (auto* tagged = std::get_if<ImapTaggedResponse>(&*response)) {
        if (tagged->code && tagged->status == ImapStatus::ok) noteCapabilities(*tagged->code);
      } else if (auto* caps = std::get_if<ImapCapabilityData>(&*response)) {
        capabilities_ = caps->capabilities;
      }
      co_return std::move(*response);
    }
    if (!transport_ || !transport_->isOpen())
      throw ImapError(ImapErrorKind::connectionClosed, byeText_.value_or("connection is closed"));
    std::string data;
    try {
      // Tells the watch in run() that silence now counts. The guard resets the flag on exceptions
      // too; left set, it would make time spent outside a read look like a stalled server.
      reading_ = true;
      struct Reading {
        bool& flag;
        ~Reading() { flag = false; }
      } reading{reading_};
      data = co_await transport_->readSome(timeout, token);
      ++activity_;
    } catch (const MailTransportError& e) {
      // After a BYE the server is expected to hang up, so its text is more useful than the
      // transport's message. Other transport errors keep their own kind.
      if (byeText_ && e.kind() == MailTransportErrorKind::connectionLost)
        failConnection({ImapErrorKind::connectionClosed, *byeText_});
      failConnection(fromTransport(e));
    }
    // Logs by chunk, not by protocol line: a read ending in "* 3 EX" logs that part now, and the
    // rest appears as a separate entry with the next read.
    if (settings_.wireLog) {
      std::string_view rest = data;
      while (!rest.empty()) {
        auto lf = rest.find('\n');
        auto line = rest.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        log('S', line);
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
      }
    }
    parser_.feed(data);
  }
}

asio::awaitable<ImapResponse> ImapConnection::readResponse(std::chrono::milliseconds timeout) {
  const CancellationToken never;
  co_return co_await readResponse(timeout, never);
}

asio::awaitable<void> ImapConnection::sendLine(std::string line) {
  const CancellationToken never;
  co_await sendLine(std::move(line), never, false);
}

// With secret set, the log shows a placeholder instead of the line. The overload above passes
// false, so its lines are logged in full.
asio::awaitable<void> ImapConnection::sendLine(std::string line, CancellationToken token, bool secret) {
  if (!isOpen()) throw ImapError(ImapErrorKind::connectionClosed, byeText_.value_or("connection is closed"));
  log('C', secret ? "<redacted>" : line);
  try {
    co_await transport_->write(line + "\r\n", settings_.commandTimeout, token);
    ++activity_;
  } catch (const MailTransportError& e) {
    failConnection(fromTransport(e));
  }
}

asio::awaitable<ImapCommandResult> ImapConnection::execute(ImapCommand command, CancellationToken token,
                                                           ImapContinuationHandler onContinuation) {
  const ImapResponseSink none;  // named (g++ 12 rule, async/actor.h)
  // The lambda holds references into this coroutine's frame, which lives until inTurn finishes. It
  // moves the command out, so it can run only once.
  Exchange once = [this, &command, &onContinuation, &none](CancellationToken reads) {
    return exchange(std::move(command), std::move(reads), onContinuation, none);
  };
  co_return co_await inTurn(std::move(once), std::move(token));
}

asio::awaitable<ImapCommandResult> ImapConnection::execute(ImapCommand command, CancellationToken token) {
  const ImapContinuationHandler none;
  co_return co_await execute(std::move(command), std::move(token), none);
}

asio::awaitable<ImapCommandResult> ImapConnection::execute(ImapCommand command) {
  const CancellationToken never;
  co_return co_await execute(std::move(command), never);
}

// The sink sees each untagged response first: returning true consumes it, false leaves it to be
// collected in the result. Large answers can thus be handled without being held in memory
// together.
asio::awaitable<ImapCommandResult> ImapConnection::executeStreaming(ImapCommand command, CancellationToken token,
                                                                    ImapResponseSink sink) {
  const ImapContinuationHandler none;
  Exchange once = [this, &command, &none, &sink](CancellationToken reads) {
    return exchange(std::move(command), std::move(reads), none, sink);
  };
  co_return co_await inTurn(std::move(once), std::move(token));
}

asio::awaitable<void> ImapConnection::executePipelined(std::vector<ImapCommand> commands, std::size_t depth,
                                                       CancellationToken token, ImapResponseSink sink,
                                                       std::function<bool(std::size_t)> completed) {
  // Wraps the pipeline in the Exchange signature so that it shares the turn and time-out handling.
  // The empty result is discarded, as the data went through sink.
  Exchange all = [this, &commands, depth, &sink,
                  &completed](CancellationToken reads) -> asio::awaitable<ImapCommandResult> {
    co_await exchangePipelined(commands, depth, std::move(reads), sink, completed);
    co_return ImapCommandResult{};
  };
  co_await inTurn(std::move(all), std::move(token));
}

asio::awaitable<ImapCommandResult> ImapConnection::inTurn(Exchange exchange, CancellationToken token) {
  // Held until this coroutine ends, so commands from several callers never interleave on the wire.
  TurnQueue::Permit turn = co_await turns_.acquire(token);
  // Checked only after the wait, because the exchange that had the turn before may have closed the
  // connection.
  if (!isOpen()) throw ImapError(ImapErrorKind::connectionClosed, byeText_.value_or("connection is closed"));
  try {
    co_return co_await run(exchange, token);
  } catch (const ImapError& e) {
    // In these three cases the server has answered in full and the session is still in step. Any
    // other kind leaves it unclear what will arrive next.
    if (e.kind() != ImapErrorKind::commandFailed && e.kind() != ImapErrorKind::commandRejected &&
        e.kind() != ImapErrorKind::authenticationFailed)
      close();
    throw;
  } catch (...) {
    close();  // cancelled, or a sink that failed: a command cut off mid-way leaves the session in an unknown state
    throw;
  }
}

// One time-out over the whole command instead of a timer armed for every read: the command fails as timed out once a
// read has waited with nothing received or sent for a full commandTimeout (the timer looks every commandTimeout, so
// such silence is caught within twice that).
asio::awaitable<ImapCommandResult> ImapConnection::run(const Exchange& exchange, CancellationToken token) {
  Sleeper& sleeper = settings_.sleeper ? *settings_.sleeper : steadyTimerSleeper();
  // If activity_ was 7 at the last look and is 9 now, there was progress and seen becomes 9. If
  // the next look still finds 9 while a read is waiting, the command has stalled.
  std::uint64_t seen = activity_;
  // Moved on: something was received or sent since the last look, or no read is waiting (a write has its own limit).
  auto progressed = [this, &seen] { return std::exchange(seen, activity_) != activity_ || !reading_; };
  try {
    co_return co_await withProgressTimeout(exchange, settings_.commandTimeout, std::move(progressed), sleeper, token);
  } catch (const TimeoutError&) {
    // The connection has to go: a late answer would otherwise be read as part of the next command.
    failConnection({ImapErrorKind::timedOut, "read timed out"});
  }
}

// Builds the bytes of a command, cut wherever the client must wait for the server's "+" before
// going on. Every segment but the last has awaitContinuation set. logLine gets the same text with
// secrets hidden and literals shown by size.
std::vector<ImapConnection::Segment> ImapConnection::segmentsOf(const std::string& tag, const ImapCommand& command,
                                                                std::string& logLine) const {
  std::vector<Segment> segments(1);
  logLine = tag + " " + command.verb;
  segments.back().data = logLine;
  for (const ImapArgument& argument : command.arguments) {
    std::string& out = segments.back().data;
    out += ' ';
    logLine += ' ';
    // Raw arguments are sent exactly as given, so whoever builds them is responsible for quoting
    // and line breaks.
    if (argument.kind == ImapArgument::Kind::raw || quotable(argument.text)) {
      std::string text = argument.kind == ImapArgument::Kind::raw ? argument.text : quote(argument.text);
      out += text;
      logLine += argument.secret ? "<redacted>" : text;
      continue;
    }
    if (argument.text.find('\0') != std::string::npos)
      throw std::invalid_argument("IMAP strings cannot carry NUL bytes");
    const std::size_t size = argument.text.size();
    // The size counts bytes: "né" is 3, sent as {3} followed by a wait, or as {3+} with the text
    // right behind it. LITERAL- allows the second form only up to 4096 bytes, so 5000 bytes need
    // the wait unless LITERAL+ is announced.
    const bool nonSynchronising = hasCapability("LITERAL+") || (hasCapability("LITERAL-") && size <= 4096);
    const std::string header = "{" + std::to_string(size) + (nonSynchronising ? "+}" : "}");
    out += header + "\r\n";
    logLine += header + (argument.secret ? " <redacted>" : " <" + std::to_string(size) + " bytes>");
    if (!nonSynchronising) {
      // The current segment ends after the literal's header; its text opens the next one, which
      // goes out only after the server agrees.
      segments.back().awaitContinuation = true;
      segments.emplace_back();
    }
    segments.back().data += argument.text;
  }
  segments.back().data += "\r\n";
  return segments;
}

// Sends one command and reads until its tagged completion arrives. Untagged responses go to the
// sink or into the result in order of arrival, including those that come while a literal waits for
// its continuation.
asio::awaitable<ImapCommandResult> ImapConnection::exchange(ImapCommand command, CancellationToken token,
                                                            const ImapContinuationHandler& onContinuation,
                                                            const ImapResponseSink& sink) {
  const std::string tag = nextTag();
  std::string logLine;
  const std::vector<Segment> segments = segmentsOf(tag, command, logLine);
  log('C', logLine);

  ImapCommandResult result;
  // Tells mayIgnore what this command cannot do without. The guard clears it on every way out, so
  // the next exchange does not inherit it.
  needed_ = &responsesReadBy(command.verb);
  struct Clear {
    const std::vector<std::string_view>*& needed;
    ~Clear() { needed = nullptr; }
  } clear{needed_};
  auto handle = [&](ImapResponse response) -> bool {  // true when the command completed
    if (auto* tagged = std::get_if<ImapTaggedResponse>(&response)) {
      // With one exchange at a time, a foreign tag means that client and server are out of step.
      if (tagged->tag != tag) failConnection({ImapErrorKind::parseError, "completion for unknown tag " + tagged->tag});
      result.completion = std::move(*tagged);
      return true;
    }
    if (sink && sink(response)) return false;
    result.untagged.push_back(std::move(response));
    return false;
  };

  for (std::size_t i = 0; i < segments.size(); ++i) {
    try {
      co_await transport_->write(segments[i].data, settings_.commandTimeout, token);
      ++activity_;
    } catch (const MailTransportError& e) {
      failConnection(fromTransport(e));
    }
    if (!segments[i].awaitContinuation) break;
    bool proceed = false;
    while (!proceed) {
      // Unbounded because run() watches the whole exchange for silence; the same holds for the
      // other reads here.
      ImapResponse response = co_await readResponse(MailTransport::unbounded, token);
      if (std::holds_alternative<ImapContinuation>(response))
        proceed = true;
      else if (handle(std::move(response)))
        break;  // the server refused the literal
    }
    // The server completed the command instead of taking the literal. The remaining segments must
    // not be sent, since it would read them as new commands. The completion is already stored, so
    // the loop below is skipped.
    if (!proceed) break;
  }

  while (result.completion.tag.empty()) {
    ImapResponse response = co_await readResponse(MailTransport::unbounded, token);
    if (auto* continuation = std::get_if<ImapContinuation>(&response)) {
      // A handler may be asked several times within one command. Its answers can hold credentials,
      // so they are logged as secret.
      if (!onContinuation) failConnection({ImapErrorKind::parseError, "unexpected continuation request"});
      co_await sendLine(onContinuation(*continuation), token, true);
      continue;
    }
    handle(std::move(response));
  }
  // NO means the server understood but could not comply; BAD, or any other completion status,
  // becomes commandRejected.
  switch (result.completion.status) {
    case ImapStatus::ok:
      co_return result;
    case ImapStatus::no:
      throw ImapError(ImapErrorKind::commandFailed, result.completion.text, result.completion.code);
    default:
      throw ImapError(ImapErrorKind::commandRejected, result.completion.text, result.completion.code);
  }
}

// Keeps up to depth commands unanswered at a time. completed(i) is called in command order, even
// if completions arrive out of order, and returning false stops further sending. It should report
// a stop that way and not throw: an exception leaves at once with answers still unread, and inTurn
// then closes the connection.
asio::awaitable<void> ImapConnection::exchangePipelined(const std::vector<ImapCommand>& commands, std::size_t depth,
                                                        CancellationToken token, const ImapResponseSink& sink,
                                                        const std::function<bool(std::size_t)>& completed) {
  if (commands.empty()) co_return;
  depth = std::max<std::size_t>(depth, 1);
  // The first command's verb stands for the whole pipeline, so the commands should all read the
  // same responses.
  needed_ = &responsesReadBy(commands.front().verb);
  struct Clear {
    const std::vector<std::string_view>*& needed;
    ~Clear() { needed = nullptr; }
  } clear{needed_};
  std::vector<std::string> tags;  // of the commands sent, in order
  std::vector<char> ended;        // per command sent: its completion has arrived
  std::size_t answered = 0;       // commands before this one have all ended
  std::optional<ImapError> refusal;
  bool stopped = false;
  for (;;) {
    // Keeps `depth` commands on the wire, written together.
    std::string lines;
    // With depth 2 and five commands, A1 and A2 go out together; once A1 has ended, answered is 1
    // and A3 follows. After a refusal or a stop nothing new is sent, but the loop goes on reading
    // what is outstanding.
    while (!refusal && !stopped && tags.size() < commands.size() && tags.size() < answered + depth) {
      tags.push_back(nextTag());
      ended.push_back(0);
      std::string logLine;
      auto segments = segmentsOf(tags.back(), commands[tags.size() - 1], logLine);
      // Waiting for a continuation would stall the commands behind it, so only literals that need
      // no wait are accepted.
      if (segments.size() != 1) throw std::invalid_argument("a pipelined command cannot carry a synchronising literal");
      log('C', logLine);
      lines += segments.front().data;
    }
    if (!lines.empty()) {
      try {
        co_await transport_->write(std::move(lines), settings_.commandTimeout, token);
        ++activity_;
      } catch (const MailTransportError& e) {
        failConnection(fromTransport(e));
      }
    }
    // Nothing is outstanding and the step above sent nothing more, so the pipeline is finished.
    if (answered == tags.size()) break;
    ImapResponse response = co_await readResponse(MailTransport::unbounded, token);
    if (auto* tagged = std::get_if<ImapTaggedResponse>(&response)) {
      // Searches from answered on, so a second completion for a command already counted is treated
      // as an unknown tag.
      const auto sent = std::find(tags.begin() + static_cast<std::ptrdiff_t>(answered), tags.end(), tagged->tag);
      if (sent == tags.end()) failConnection({ImapErrorKind::parseError, "completion for unknown tag " + tagged->tag});
      ended[static_cast<std::size_t>(sent - tags.begin())] = 1;
      // Only the first refusal is kept; later ones are usually of less use and are read past.
      if (tagged->status != ImapStatus::ok && !refusal) {
        refusal.emplace(
            tagged->status == ImapStatus::no ? ImapErrorKind::commandFailed : ImapErrorKind::commandRejected,
            tagged->text, tagged->code);
      }
      // If A2 ends before A1, answered stays at 0. When A1 ends, the loop moves over both and
      // calls completed(0), then completed(1). After a refusal it still advances, without the
      // calls, so that the outer loop can end.
      for (; answered < tags.size() && ended[answered]; ++answered) {
        if (!refusal && !stopped) stopped = !completed(answered);
      }
      continue;
    }
    if (std::holds_alternative<ImapContinuation>(response))
      failConnection({ImapErrorKind::parseError, "unexpected continuation request"});
    // The return value is ignored here: a response the sink declines is dropped, as there is no
    // result to collect it in.
    if (sink) sink(response);
  }
  // Thrown only once every command sent has been answered, so the connection can be used for the
  // next one.
  if (refusal) throw std::move(*refusal);
}

asio::awaitable<void> ImapConnection::logout() {
  if (!isOpen()) co_return;
  // A connection through a route that went silent would otherwise hold whoever closes it for the command time-out.
  auto bye = [this](CancellationToken token) {
    ImapCommand command("LOGOUT");  // named (g++ 12 rule, async/actor.h)
    return execute(std::move(command), std::move(token));
  };
  Sleeper& sleeper = settings_.sleeper ? *settings_.sleeper : steadyTimerSleeper();
  try {
    // The limit also covers waiting for the turn, so a command still running cannot hold up the
    // goodbye for longer.
    co_await withTimeout(bye, kGoodbyeWait, sleeper);
  } catch (...) {
    // Best effort: the connection is closed below either way.
  }
  close();
}

// Keeps the transport object and the parser, so buffered responses can still be read. A failing
// exchange may get here twice, through failConnection and again through inTurn.
void ImapConnection::close() {
  if (transport_) transport_->close();
}

bool ImapConnection::isOpen() const { return transport_ && transport_->isOpen(); }
bool ImapConnection::isLive() const { return transport_ && transport_->isLive(); }
bool ImapConnection::isTls() const { return transport_ && transport_->isTls(); }

// For text placed inside a raw argument, where segmentsOf neither quotes nor switches to a
// literal. Text that would need a literal is therefore refused.
std::string quoteImapString(std::string_view text) {
  if (!quotable(text)) throw std::invalid_argument("text cannot be sent as an IMAP quoted string");
  return quote(text);
}

// --- errors ---

std::string_view toString(ImapErrorKind kind) {
  switch (kind) {
    case ImapErrorKind::connectionRefused:
      return "connection refused";
    case ImapErrorKind::hostUnreachable:
      return "host unreachable";
    case ImapErrorKind::timedOut:
      return "timed out";
    case ImapErrorKind::nameLookup:
      return "name look-up failed";
    case ImapErrorKind::tlsHandshake:
      return "TLS handshake failed";
    case ImapErrorKind::tlsVerification:
      return "TLS certificate verification failed";
    case ImapErrorKind::tlsUnavailable:
      return "STARTTLS unavailable";
    case ImapErrorKind::commandFailed:
      return "command failed";
    case ImapErrorKind::commandRejected:
      return "command rejected";
    case ImapErrorKind::connectionClosed:
      return "connection closed";
    case ImapErrorKind::parseError:
      return "parse error";
    case ImapErrorKind::unsupported:
      return "command not supported";
    case ImapErrorKind::authenticationFailed:
      return "authentication failed";
  }
  return "error";
}

// The base class is initialised first, so its message is built before detail is moved into the
// member. A time-out reads "IMAP timed out: read timed out".
ImapError::ImapError(ImapErrorKind kind, std::string detail, std::optional<ImapResponseCode> code)
    : std::runtime_error("IMAP " + std::string(toString(kind)) + ": " + detail),
      kind_(kind),
      detail_(std::move(detail)),
      code_(std::move(code)) {}

// Covers failures to reach or keep the server. TLS failures do not count, although they also occur
// while connecting.
bool ImapError::isConnectivity() const {
  switch (kind_) {
    case ImapErrorKind::connectionRefused:
    case ImapErrorKind::hostUnreachable:
    case ImapErrorKind::timedOut:
    case ImapErrorKind::nameLookup:
    case ImapErrorKind::connectionClosed:
      return true;
    default:
      return false;
  }
}

// Several kinds share a code, for example a refused connection and an unreachable host. Refused or
// unsupported commands have no counterpart among the URL errors and give nullopt.
std::optional<UrlErrorCode> ImapError::urlErrorCode() const noexcept {
  switch (kind_) {
    case ImapErrorKind::connectionRefused:
    case ImapErrorKind::hostUnreachable:
      return UrlErrorCode::cannotConnectToHost;
    case ImapErrorKind::timedOut:
      return UrlErrorCode::timedOut;
    case ImapErrorKind::nameLookup:
      return UrlErrorCode::cannotFindHost;
    case ImapErrorKind::connectionClosed:
      return UrlErrorCode::networkConnectionLost;
    case ImapErrorKind::tlsHandshake:
    case ImapErrorKind::tlsUnavailable:
      return UrlErrorCode::secureConnectionFailed;
    case ImapErrorKind::tlsVerification:
      return UrlErrorCode::serverCertificateUntrusted;
    case ImapErrorKind::parseError:
      return UrlErrorCode::badServerResponse;
    case ImapErrorKind::authenticationFailed:
      return UrlErrorCode::userAuthenticationRequired;
    case ImapErrorKind::commandFailed:
    case ImapErrorKind::commandRejected:
    case ImapErrorKind::unsupported:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tolvanic
