/*
 * Reads and compares refresh outcomes; the reason pointer leads into the outcome itself and is
 * valid only while that lives unchanged.
 */
#include "coordinator/mail_refresh_outcome.h"

#include "common/text.h"

namespace tolvanic {

const std::string* MailRefreshOutcome::cacheFallbackReason() const {
  if (const auto* fallback = std::get_if<CacheFallback>(&value_)) return &fallback->reason;
  return nullptr;
}

bool operator==(const MailRefreshOutcome& a, const MailRefreshOutcome& b) {
  const auto* reasonA = a.cacheFallbackReason();
  const auto* reasonB = b.cacheFallbackReason();
  // With a null on either side, only two successes are equal.
  if (!reasonA || !reasonB) return reasonA == reasonB;
  return textEquals(*reasonA, *reasonB);
}

}  // namespace tolvanic
