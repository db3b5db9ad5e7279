/*
 * Builds the engine's errors and sorts them for callers. Each factory fixes a kind with up to two
 * texts, and the private constructor turns these into the what() message once, at construction.
 * Later questions about failure class and retry look at the kind alone, so the texts never
 * influence how an error is handled. A new kind needs a case in all three switches, besides its
 * factory.
 */
#include "mailengine/mail_engine_error.h"

#include <utility>

namespace tolvanic {

namespace {

// What the first text means depends on the kind: an operation label, a mailbox name or the bound
// node. Kinds without texts ignore both arguments.
std::string describe(MailEngineError::Kind kind, const std::optional<std::string>& first,
                     const std::optional<std::string>& second) {
  using Kind = MailEngineError::Kind;
  switch (kind) {
    case Kind::noConnectedSession:
      return "No connected IMAP session for account (" + first.value_or("") + ")";
    case Kind::mailboxUnavailable:
      return "Mailbox is unavailable: " + first.value_or("");
    case Kind::accountNodeInactive:
      // An absent node is shown as "-", so the sentence still reads when either side is unknown.
      return "Account node '" + first.value_or("-") + "' is not the active node '" + second.value_or("-") +
             "' \u2014 sending waits until rotation activates it";
    case Kind::missingTunnels:
      return "Missing IMAP/SMTP tunnels";
    case Kind::mailboxWatchUnsupported:
      return "IMAP IDLE is not supported by this mail server";
    case Kind::signInHeld:
      return "The server refused the account's sign-in \u2014 waiting until the password is checked";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {};
}

}  // namespace

// The base class is initialised before the members, so describe() reads both texts before they are
// moved from.
MailEngineError::MailEngineError(Kind kind, std::optional<std::string> first, std::optional<std::string> second)
    : std::runtime_error(describe(kind, first, second)),
      kind_(kind),
      first_(std::move(first)),
      second_(std::move(second)) {}

MailEngineError MailEngineError::noConnectedSession(std::string operation) {
  return MailEngineError(Kind::noConnectedSession, std::move(operation), std::nullopt);
}
MailEngineError MailEngineError::mailboxUnavailable(std::string name) {
  return MailEngineError(Kind::mailboxUnavailable, std::move(name), std::nullopt);
}
MailEngineError MailEngineError::accountNodeInactive(std::optional<std::string> boundNode,
                                                     std::optional<std::string> activeNode) {
  return MailEngineError(Kind::accountNodeInactive, std::move(boundNode), std::move(activeNode));
}
MailEngineError MailEngineError::missingTunnels() { return MailEngineError(Kind::missingTunnels, {}, {}); }
MailEngineError MailEngineError::mailboxWatchUnsupported() {
  return MailEngineError(Kind::mailboxWatchUnsupported, {}, {});
}
MailEngineError MailEngineError::signInHeld() { return MailEngineError(Kind::signInHeld, {}, {}); }

MailboxOperationFailure MailEngineError::failureClass() const noexcept {
  switch (kind_) {
    case Kind::noConnectedSession:
      return MailboxOperationFailure::offline;
    case Kind::mailboxUnavailable:
      return MailboxOperationFailure::mailboxUnavailable;
    // A wrong node and absent tunnels look the same to the caller: the account's route is not
    // usable.
    case Kind::accountNodeInactive:
    case Kind::missingTunnels:
      return MailboxOperationFailure::proxyUnavailable;
    case Kind::mailboxWatchUnsupported:
      return MailboxOperationFailure::unsupported;
    case Kind::signInHeld:
      return MailboxOperationFailure::authenticationRequired;
  }
  return MailboxOperationFailure::unknown;
}

RetryClass MailEngineError::retryClass() const noexcept {
  switch (kind_) {
    case Kind::mailboxUnavailable:
    case Kind::mailboxWatchUnsupported:
      return RetryClass::permanent;
    // These depend on a state that can change, such as a session, an active node or a checked
    // password, so the same work may succeed later.
    case Kind::noConnectedSession:
    case Kind::accountNodeInactive:
    case Kind::missingTunnels:
    case Kind::signInHeld:
      return RetryClass::temporary;
  }
  return RetryClass::temporary;
}

// An exception_ptr can be inspected only by rethrowing it. Catching by reference also accepts
// derived types, and the catch-all keeps foreign exceptions from leaving this noexcept function,
// which would end the program.
bool isMailEngineError(const std::exception_ptr& error, MailEngineError::Kind kind) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const MailEngineError& engine) {
    return engine.kind() == kind;
  } catch (...) {
    return false;
  }
}

}  // namespace tolvanic
