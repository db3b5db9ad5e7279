/*
 * Supplies what() from the localized description, with the class name as fallback when building it
 * throws.
 */
#include "domain/mail_workspace_errors.h"

namespace tolvanic {

const char* MailWorkspaceHardRefreshFailure::what() const noexcept {
  thread_local std::string text;
  try {
    text = description();
  } catch (...) {
    text = "MailWorkspaceHardRefreshFailure";
  }
  return text.c_str();
}

}  // namespace tolvanic
