#pragma once
// The failure class of any error, the kit's cancellation and time-out included. The value types classify the errors
// they know (classifyKnownFailure) but know no event loop; this layer knows both.

#include <exception>

#include "async/cancellation.h"
#include "async/timeout_error.h"
#include "domain/mailbox_operation_failure.h"

namespace tolvanic {

// Classifies any error: CancellationError gives cancelled; an error the value types know gives its class
// (classifyKnownFailure: ClassifiedError, UrlErrorCodeCarrying, std::system_error); the kit's TimeoutError gives the
// class of timedOut. Anything else is unknown. Never throws. A null pointer counts as unknown.
inline MailboxOperationFailure classifyMailboxOperationFailure(const std::exception& error) noexcept {
  if (dynamic_cast<const CancellationError*>(&error) != nullptr) return MailboxOperationFailure::cancelled;
  if (const auto known = classifyKnownFailure(error)) return *known;
  if (dynamic_cast<const TimeoutError*>(&error) != nullptr) return classifyUrlErrorCode(UrlErrorCode::timedOut);
  return MailboxOperationFailure::unknown;
}

inline MailboxOperationFailure classifyMailboxOperationFailure(std::exception_ptr error) noexcept {
  if (!error) return MailboxOperationFailure::unknown;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return classifyMailboxOperationFailure(e);
  } catch (...) {
    return MailboxOperationFailure::unknown;
  }
}

}  // namespace tolvanic
