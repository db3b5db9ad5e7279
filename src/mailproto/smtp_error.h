#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/connection_ports.h"
#include "common/url_error.h"

namespace tolvanic {

// The failure kinds of the SMTP client. The outbox tells them apart to decide whether a retry can help,
// so each one is raised for exactly one kind of cause (see SmtpError's factory functions).
enum class SmtpErrorKind {
  connectionFailed,      // no connection, connection lost, or no reply in time
  invalidReply,          // the peer's bytes are not an SMTP reply
  sendingFailed,         // the message could not be composed, or the link broke while its data went out
  authenticationFailed,  // credentials refused, or no usable mechanism
  commandFailed,         // a command could not be formed safely from its arguments (e.g. a line break in a user name)
  invalidEmailAddress,   // no recipients, or an address that is no mailbox address (isMailboxAddress in smtp_wire.h)
  tlsFailed,             // STARTTLS missing or refused, handshake or certificate check failed
  messageTooLarge,       // larger than the SIZE the server announced
  unexpectedReply,       // a reply code the step does not accept
};

std::string_view smtpErrorKindName(SmtpErrorKind kind);

// What the account's proxy did with a connection that never reached the server; serverUnreachable: it said it could
// not reach the server, which it says alike when its own way out is gone.
enum class SmtpProxyOutcome { notAnswering, refused, serverNotAnswering, serverUnreachable, serverNameNotFound };

class SmtpError : public std::runtime_error, public UrlErrorCodeCarrying, public ConnectionPortsCarrying {
 public:
  static SmtpError connectionFailed(std::string detail);
  static SmtpError invalidReply(std::string detail);
  static SmtpError sendingFailed(std::string detail);
  // sendingFailed because the connection broke while the message went out: the network's fault, so it counts as
  // a lost connection (the kind stays, since the server may have taken the message).
  static SmtpError sendingInterrupted(std::string detail);
  // sendingInterrupted because this side closed the connection before the end of the message's data went out: the
  // server dropped the unfinished message.
  static SmtpError closedBeforeDataEnd();
  // connectionFailed because the account's proxy accepts no connection: the server was never reached.
  static SmtpError proxyUnreachable(std::string proxyName);
  // connectionFailed because the account's proxy did not carry the connection to `server`, as `outcome` says.
  static SmtpError throughProxy(std::string proxyName, SmtpProxyOutcome outcome, std::string server);
  static SmtpError authenticationFailed(std::string detail);
  static SmtpError commandFailed(std::string detail);
  static SmtpError invalidEmailAddress(std::string address);
  static SmtpError tlsFailed(std::string detail);
  static SmtpError messageTooLarge(std::uint64_t messageSize, std::uint64_t serverMaximum);
  static SmtpError unexpectedReply(int code, std::string serverText);
  // unexpectedReply given as the answer to the end of a message's data: the server says it did not take it.
  static SmtpError dataEndRefused(int code, std::string serverText);

  SmtpErrorKind kind() const { return kind_; }
  // The reply code of an unexpected reply; absent for the other kinds.
  std::optional<int> code() const { return code_; }
  std::uint64_t messageSize() const { return messageSize_; }
  std::uint64_t serverMaximum() const { return serverMaximum_; }
  // What the server or the local check said, without the kind's sentence.
  const std::string& detail() const { return detail_; }
  // The proxy that did not carry the connection, for proxyUnreachable and throughProxy.
  const std::optional<std::string>& proxyName() const { return proxyName_; }
  // Whether this is the server's answer to the end of the message's data (dataEndRefused); any other failure after
  // that end went out leaves it unknown whether the server has the message.
  bool answersDataEnd() const { return answersDataEnd_; }
  // Whether the end of the message's data never went out (closedBeforeDataEnd): the server cannot have it.
  bool dataEndUnsent() const { return dataEndUnsent_; }
  // The kind with its payload, e.g. "unexpectedReply(451)", "messageTooLarge(2048, 1024)",
  // "connectionFailed(proxy: \"Office\")" (it does not answer), "connectionFailed(proxy: \"Office\", refused)",
  // "connectionFailed(proxy: \"Office\", server: \"smtp.example.org\")" (the server does not answer through it),
  // "connectionFailed(proxy: \"Office\", unreachableServer: \"smtp.example.org\")" (it cannot reach the server) or
  // "connectionFailed(proxy: \"Office\", unknownServer: \"smtp.example.org\")".
  std::string caseDescription() const;
  // No connection, TLS, garbage replies and refused credentials; nothing for what the server refused of the message.
  std::optional<UrlErrorCode> urlErrorCode() const noexcept override;

 private:
  SmtpError(SmtpErrorKind kind, std::string detail, std::optional<int> code = std::nullopt,
            std::uint64_t messageSize = 0, std::uint64_t serverMaximum = 0);

  SmtpErrorKind kind_;
  std::string detail_;
  std::optional<int> code_;
  std::uint64_t messageSize_ = 0;
  std::uint64_t serverMaximum_ = 0;
  bool connectionLost_ = false;
  bool answersDataEnd_ = false;
  bool dataEndUnsent_ = false;
  std::optional<std::string> proxyName_;
  SmtpProxyOutcome proxyOutcome_ = SmtpProxyOutcome::notAnswering;
  std::string proxiedServer_;
};

}  // namespace tolvanic
