/*
 * Builds the diagnostics records so that their free text is masked and shortened before it is
 * stored. Each constructor passes its strings through DiagnosticsSanitizer and takes numbers,
 * times and identifiers over unchanged. Mailboxes reach the account already built, hence already
 * sanitised, and are only moved in.
 */
#include "diagnostics/operational_diagnostics.h"

#include "diagnostics/diagnostics_sanitizer.h"

namespace tolvanic {

MailboxDiagnostics::MailboxDiagnostics(std::string_view mailboxKey, std::string_view rawMailboxPath,
                                       std::optional<std::uint32_t> uidValidity,
                                       std::optional<Timestamp> lastReconciledAt, MailboxCountSource countSource,
                                       std::optional<std::int64_t> messageCount,
                                       std::optional<std::int64_t> unreadCount)
    : mailboxKey(DiagnosticsSanitizer::sanitize(mailboxKey)),
      rawMailboxPath(DiagnosticsSanitizer::sanitize(rawMailboxPath)),
      uidValidity(uidValidity),
      lastReconciledAt(lastReconciledAt),
      countSource(countSource),
      messageCount(messageCount),
      unreadCount(unreadCount) {}

// The full address is used only to compute its masked form; no member keeps it.
AccountDiagnostics::AccountDiagnostics(Uuid accountID, std::string_view emailAddress,
                                       std::optional<std::uint64_t> lifecycleGeneration,
                                       std::optional<std::string> lifecycleStateDescription,
                                       std::optional<std::int64_t> commandGateQueueDepth,
                                       std::vector<std::string> discoveryWarnings,
                                       std::vector<MailboxDiagnostics> mailboxes)
    : accountID(accountID),
      maskedEmailAddress(DiagnosticsSanitizer::maskEmailAddress(emailAddress)),
      lifecycleGeneration(lifecycleGeneration),
      commandGateQueueDepth(commandGateQueueDepth),
      discoveryWarnings(std::move(discoveryWarnings)),
      mailboxes(std::move(mailboxes)) {
  // The parameter hides the member of the same name, so the result is assigned through `this->`.
  // An absent description stays absent.
  if (lifecycleStateDescription)
    this->lifecycleStateDescription = DiagnosticsSanitizer::sanitize(*lifecycleStateDescription);
  // Runs on the member because the parameter has been moved from. Each warning is cut on its own,
  // so the length limit applies per warning, not to the list.
  for (std::string& warning : this->discoveryWarnings) warning = DiagnosticsSanitizer::sanitize(warning);
}

}  // namespace tolvanic
