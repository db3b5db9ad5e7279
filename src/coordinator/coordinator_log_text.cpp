/*
 * Builds an error's text for a log line: the description is taken, the account's id is replaced
 * when one is given, and the sanitizer runs last over the whole.
 */
#include "coordinator/coordinator_log_text.h"

#include "common/error_description.h"
#include "diagnostics/diagnostics_sanitizer.h"
#include "diagnostics/tolvanic_logger.h"

namespace tolvanic {

std::string loggedErrorText(std::exception_ptr error) {
  return DiagnosticsSanitizer::sanitize(errorDescription(std::move(error)));
}

std::string loggedErrorText(std::exception_ptr error, const Uuid& accountID) {
  auto text = errorDescription(std::move(error));
  const auto clear = accountID.text();
  const auto hashed = TolvanicLogger::hashedAccountID(accountID);
  // The search resumes behind the inserted hash, so replaced text is not scanned again and the
  // loop ends.
  for (auto at = text.find(clear); at != std::string::npos; at = text.find(clear, at + hashed.size()))
    text.replace(at, clear.size(), hashed);
  return DiagnosticsSanitizer::sanitize(text);
}

}  // namespace tolvanic
