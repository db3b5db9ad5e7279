/*
 * Turns each SMTP failure into one exception value that carries a readable sentence, a kind and
 * the facts behind it. The static factories pick the kind, and the private constructor fixes the
 * sentence at once, so any text must be complete before construction. Finer distinctions, such as
 * a lost link, an unsent end of data or a proxy's outcome, are set on the finished object and
 * never change what() afterwards. Callers then read the error through its accessors, as a URL
 * error code, or as a compact case name.
 */
#include "mailproto/smtp_error.h"

#include <utility>

namespace tolvanic {

namespace {

// Runs while the base class is being initialised, when no member of the error exists yet, so
// everything it needs comes in as arguments. Code 451 with detail "try later" gives "The SMTP
// server replied 451: try later".
std::string sentence(SmtpErrorKind kind, const std::string& detail, std::optional<int> code, std::uint64_t size,
                     std::uint64_t maximum) {
  // Only a sentence without detail gets a closing full stop; a detail is appended as it came, with
  // whatever punctuation it has.
  auto withDetail = [&](std::string text) { return detail.empty() ? text + "." : text + ": " + detail; };
  switch (kind) {
    case SmtpErrorKind::connectionFailed:
      return withDetail("The SMTP connection failed");
    case SmtpErrorKind::invalidReply:
      return withDetail("The SMTP server sent an unreadable reply");
    case SmtpErrorKind::sendingFailed:
      return withDetail("Sending the message failed");
    case SmtpErrorKind::authenticationFailed:
      return withDetail("SMTP authentication failed");
    case SmtpErrorKind::commandFailed:
      return withDetail("The SMTP command failed");
    case SmtpErrorKind::invalidEmailAddress:
      return withDetail("Invalid e-mail address");
    case SmtpErrorKind::tlsFailed:
      return withDetail("TLS with the SMTP server failed");
    case SmtpErrorKind::messageTooLarge:
      return "The message is too large: " + std::to_string(size) + " bytes, the server accepts at most " +
             std::to_string(maximum) + ".";
    case SmtpErrorKind::unexpectedReply:
      return withDetail("The SMTP server replied " + std::to_string(code.value_or(0)));
  }
  // Reached only by a value outside the enumerators, since every one returns above. With no
  // default label, a compiler can warn when a new kind is left out.
  return "SMTP error.";
}

}  // namespace

// These strings also open every caseDescription(), so renaming one changes that text too.
std::string_view smtpErrorKindName(SmtpErrorKind kind) {
  switch (kind) {
    case SmtpErrorKind::connectionFailed:
      return "connectionFailed";
    case SmtpErrorKind::invalidReply:
      return "invalidReply";
    case SmtpErrorKind::sendingFailed:
      return "sendingFailed";
    case SmtpErrorKind::authenticationFailed:
      return "authenticationFailed";
    case SmtpErrorKind::commandFailed:
      return "commandFailed";
    case SmtpErrorKind::invalidEmailAddress:
      return "invalidEmailAddress";
    case SmtpErrorKind::tlsFailed:
      return "tlsFailed";
    case SmtpErrorKind::messageTooLarge:
      return "messageTooLarge";
    case SmtpErrorKind::unexpectedReply:
      return "unexpectedReply";
  }
  return "unknown";
}

// The base is initialised before the members, so sentence() reads detail before it is moved into
// detail_. Reading it after the move would lose the text.
SmtpError::SmtpError(SmtpErrorKind kind, std::string detail, std::optional<int> code, std::uint64_t messageSize,
                     std::uint64_t serverMaximum)
    : std::runtime_error(sentence(kind, detail, code, messageSize, serverMaximum)),
      kind_(kind),
      detail_(std::move(detail)),
      code_(code),
      messageSize_(messageSize),
      serverMaximum_(serverMaximum) {}

std::optional<UrlErrorCode> SmtpError::urlErrorCode() const noexcept {
  switch (kind_) {
    case SmtpErrorKind::connectionFailed:
      return UrlErrorCode::cannotConnectToHost;
    case SmtpErrorKind::tlsFailed:
      return UrlErrorCode::secureConnectionFailed;
    case SmtpErrorKind::invalidReply:
      return UrlErrorCode::badServerResponse;
    case SmtpErrorKind::authenticationFailed:
      return UrlErrorCode::userAuthenticationRequired;
    case SmtpErrorKind::sendingFailed:
      // The kind alone does not decide here: only errors built through sendingInterrupted() carry
      // the flag. A plain sendingFailed has no URL code, because its cause need not be the
      // network.
      if (connectionLost_) return UrlErrorCode::networkConnectionLost;
      return std::nullopt;
    case SmtpErrorKind::commandFailed:
    case SmtpErrorKind::invalidEmailAddress:
    case SmtpErrorKind::messageTooLarge:
    case SmtpErrorKind::unexpectedReply:
      return std::nullopt;
  }
  return std::nullopt;
}

SmtpError SmtpError::connectionFailed(std::string detail) {
  return {SmtpErrorKind::connectionFailed, std::move(detail)};
}
SmtpError SmtpError::invalidReply(std::string detail) { return {SmtpErrorKind::invalidReply, std::move(detail)}; }
SmtpError SmtpError::sendingFailed(std::string detail) { return {SmtpErrorKind::sendingFailed, std::move(detail)}; }
// SmtpClient::send converts a connectionFailed raised during the data phase into this, so a caller
// does not mistake it for a failure from before the message was under way.
SmtpError SmtpError::sendingInterrupted(std::string detail) {
  SmtpError error(SmtpErrorKind::sendingFailed, std::move(detail));
  error.connectionLost_ = true;
  return error;
}
// Built on sendingInterrupted(), so it counts as a lost connection as well; the extra flag is what
// tells a caller that the outcome is known.
SmtpError SmtpError::closedBeforeDataEnd() {
  SmtpError error = sendingInterrupted("the connection was closed before the end of the data went out");
  error.dataEndUnsent_ = true;
  return error;
}
// The server name can stay empty because the notAnswering texts never mention it.
SmtpError SmtpError::proxyUnreachable(std::string proxyName) {
  return throughProxy(std::move(proxyName), SmtpProxyOutcome::notAnswering, {});
}
SmtpError SmtpError::throughProxy(std::string proxyName, SmtpProxyOutcome outcome, std::string server) {
  const std::string proxy = "proxy \u201C" + proxyName + "\u201D";
  std::string detail;
  switch (outcome) {
    case SmtpProxyOutcome::notAnswering:
      detail = proxy + " does not answer";
      break;
    case SmtpProxyOutcome::refused:
      detail = proxy + " refused the connection";
      break;
    case SmtpProxyOutcome::serverNotAnswering:
      detail = "the mail server " + server + " does not answer through " + proxy;
      break;
    case SmtpProxyOutcome::serverUnreachable:
      detail = proxy + " cannot reach the mail server " + server;
      break;
    case SmtpProxyOutcome::serverNameNotFound:
      detail = proxy + " cannot find the mail server " + server;
      break;
  }
  // The detail is finished by now, so proxyName and server can be moved from below; moving them
  // earlier would leave gaps in the message.
  SmtpError error(SmtpErrorKind::connectionFailed, std::move(detail));
  error.proxyName_ = std::move(proxyName);
  error.proxyOutcome_ = outcome;
  error.proxiedServer_ = std::move(server);
  return error;
}
SmtpError SmtpError::authenticationFailed(std::string detail) {
  return {SmtpErrorKind::authenticationFailed, std::move(detail)};
}
SmtpError SmtpError::commandFailed(std::string detail) { return {SmtpErrorKind::commandFailed, std::move(detail)}; }
SmtpError SmtpError::invalidEmailAddress(std::string address) {
  // The address may carry the very control bytes it was refused for; show them escaped.
  std::string shown;
  // The unsigned type matters: where char is signed, UTF-8 bytes from 0x80 up would be negative,
  // pass the test below 0x20 and index hex out of range. As written they are copied unchanged.
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) {
      static constexpr char hex[] = "0123456789ABCDEF";
      shown += "\\x";
      // High four bits first, then the low four: a carriage return, 0x0D, gives digits 0 and D and
      // is shown as \x0D.
      shown += hex[c >> 4];
      shown += hex[c & 0xf];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return {SmtpErrorKind::invalidEmailAddress, std::move(shown)};
}
SmtpError SmtpError::tlsFailed(std::string detail) { return {SmtpErrorKind::tlsFailed, std::move(detail)}; }
// The detail stays empty because the sentence for this kind is made from the two sizes alone.
SmtpError SmtpError::messageTooLarge(std::uint64_t messageSize, std::uint64_t serverMaximum) {
  return {SmtpErrorKind::messageTooLarge, "", std::nullopt, messageSize, serverMaximum};
}
SmtpError SmtpError::unexpectedReply(int code, std::string serverText) {
  return {SmtpErrorKind::unexpectedReply, std::move(serverText), code};
}
// Kind, code and text equal those of unexpectedReply(), so only answersDataEnd() tells the two
// apart.
SmtpError SmtpError::dataEndRefused(int code, std::string serverText) {
  SmtpError error = unexpectedReply(code, std::move(serverText));
  error.answersDataEnd_ = true;
  return error;
}

// Leaves out the detail and the flags: sendingInterrupted() and closedBeforeDataEnd() both read
// "sendingFailed" here.
std::string SmtpError::caseDescription() const {
  std::string name(smtpErrorKindName(kind_));
  switch (kind_) {
    case SmtpErrorKind::unexpectedReply:
      return name + "(" + std::to_string(code_.value_or(0)) + ")";
    case SmtpErrorKind::messageTooLarge:
      return name + "(" + std::to_string(messageSize_) + ", " + std::to_string(serverMaximum_) + ")";
    case SmtpErrorKind::connectionFailed:
      // The name has to be tested first, since proxyOutcome_ starts as notAnswering even in errors
      // that involve no proxy, and dereferencing an empty optional is undefined.
      if (!proxyName_) return name;
      switch (proxyOutcome_) {
        case SmtpProxyOutcome::notAnswering:
          return name + "(proxy: \"" + *proxyName_ + "\")";
        case SmtpProxyOutcome::refused:
          return name + "(proxy: \"" + *proxyName_ + "\", refused)";
        case SmtpProxyOutcome::serverNotAnswering:
          return name + "(proxy: \"" + *proxyName_ + "\", server: \"" + proxiedServer_ + "\")";
        case SmtpProxyOutcome::serverUnreachable:
          return name + "(proxy: \"" + *proxyName_ + "\", unreachableServer: \"" + proxiedServer_ + "\")";
        case SmtpProxyOutcome::serverNameNotFound:
          return name + "(proxy: \"" + *proxyName_ + "\", unknownServer: \"" + proxiedServer_ + "\")";
      }
      return name;
    default:
      return name;
  }
}

}  // namespace tolvanic
