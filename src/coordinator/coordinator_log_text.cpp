#include "coordinator/coordinator_log_text.h"

#include "common/error_description.h"
#include "diagnostics/diagnostics_sanitizer.h"

namespace tolvanic {

std::string loggedErrorText(std::exception_ptr error) {
  return DiagnosticsSanitizer::sanitize(errorDescription(std::move(error)));
}

}  // namespace tolvanic
