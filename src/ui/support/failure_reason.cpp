/*
 * Maps each failure class to an English key and looks it up through L10n::localized, so the same
 * failure reads differently once the language in effect changes.
 */
#include "ui/support/failure_reason.h"

#include "ui/support/l10n.h"

namespace tolvanic {

std::string localizedReason(MailboxOperationFailure failure) {
  switch (failure) {
    case MailboxOperationFailure::offline:
      return L10n::localized("offline");
    case MailboxOperationFailure::authenticationRequired:
      return L10n::localized("authentication required");
    case MailboxOperationFailure::proxyUnavailable:
      return L10n::localized("proxy unavailable");
    case MailboxOperationFailure::mailboxUnavailable:
      return L10n::localized("mailbox unavailable");
    case MailboxOperationFailure::unsupported:
      return L10n::localized("unsupported");
    case MailboxOperationFailure::persistenceFailure:
      return L10n::localized("storage failure");
    case MailboxOperationFailure::cancelled:
      return L10n::localized("cancelled");
    case MailboxOperationFailure::accountDeleting:
      return L10n::localized("account is being deleted");
    // Leaves the switch for the return below it, which also serves a value outside the
    // enumerators; with no default label, a compiler that checks enum switches can report an
    // unhandled one.
    case MailboxOperationFailure::unknown:
      break;
  }
  return L10n::localized("unknown error");
}

}  // namespace tolvanic
