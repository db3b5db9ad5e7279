/*
 * Reads and compares refresh outcomes and builds failure records, whose description is taken from
 * the error once, at construction.
 */
#include "coordinator/mail_refresh_result.h"

#include "common/error_description.h"
#include "common/text.h"

namespace tolvanic {

const std::string* MailRefreshOutcome::cacheFallbackReason() const {
  if (const auto* fallback = std::get_if<CacheFallback>(&value_)) return &fallback->reason;
  return nullptr;
}

bool operator==(const MailRefreshOutcome& a, const MailRefreshOutcome& b) {
  const auto* reasonA = a.cacheFallbackReason();
  const auto* reasonB = b.cacheFallbackReason();
  // At least one side is a success here, so they are equal only if both pointers are null.
  if (!reasonA || !reasonB) return reasonA == reasonB;
  return textEquals(*reasonA, *reasonB);
}

// The qualified name is needed because the member errorDescription hides the function.
MailRefreshFailureRecord::MailRefreshFailureRecord(Uuid accountID, std::exception_ptr error)
    : accountID(accountID), error(error), errorDescription(tolvanic::errorDescription(error)) {}

bool operator==(const MailCacheFallbackRecord& a, const MailCacheFallbackRecord& b) {
  return a.accountID == b.accountID && textEquals(a.reason, b.reason);
}

}  // namespace tolvanic
