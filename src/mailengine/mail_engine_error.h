#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "domain/classified_error.h"

namespace tolvanic {

// The mail engine's failures; what() is the English description shown to the user. Without a session the account is
// offline, without its node or tunnels its proxy is unavailable, a held sign-in needs the user (all four temporary); a
// missing mailbox and a server that cannot watch are permanent.
class MailEngineError : public std::runtime_error, public ClassifiedError {
 public:
  enum class Kind {
    noConnectedSession,
    mailboxUnavailable,
    accountNodeInactive,
    missingTunnels,
    mailboxWatchUnsupported,
    signInHeld
  };

  // `operation` is the label of the operation that found no session.
  static MailEngineError noConnectedSession(std::string operation);
  static MailEngineError mailboxUnavailable(std::string name);
  static MailEngineError accountNodeInactive(std::optional<std::string> boundNode,
                                             std::optional<std::string> activeNode);
  static MailEngineError missingTunnels();
  static MailEngineError mailboxWatchUnsupported();
  // The server refused the account's sign-in earlier and it is not tried again until the user asks: work that would
  // sign in waits.
  static MailEngineError signInHeld();

  Kind kind() const { return kind_; }
  // The operation label, or the mailbox name, or the bound node; absent where the kind has none.
  const std::optional<std::string>& first() const { return first_; }
  // The active node of accountNodeInactive.
  const std::optional<std::string>& second() const { return second_; }

  MailboxOperationFailure failureClass() const noexcept override;
  RetryClass retryClass() const noexcept override;

  friend bool operator==(const MailEngineError& a, const MailEngineError& b) {
    return a.kind_ == b.kind_ && a.first_ == b.first_ && a.second_ == b.second_;
  }

 private:
  MailEngineError(Kind kind, std::optional<std::string> first, std::optional<std::string> second);

  Kind kind_;
  std::optional<std::string> first_;
  std::optional<std::string> second_;
};

// Whether `error` is a MailEngineError of `kind`. Never throws; a null pointer is none.
bool isMailEngineError(const std::exception_ptr& error, MailEngineError::Kind kind) noexcept;

}  // namespace tolvanic
