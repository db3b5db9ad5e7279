/*
 * Turns a mailbox discovery warning into deferred localized text, in a technical wording for
 * diagnostics and a plainer one for the mailbox pane. Both functions visit the warning's variant
 * and pick the text by its type at compile time, so they must be kept in step when a kind of
 * warning is added or changed.
 */
#include "coordinator/discovery_warning_text.h"

#include <type_traits>
#include <variant>

namespace tolvanic {

DeferredLocalizedText discoveryWarningText(const MailboxDiscoveryWarning& warning) {
  return std::visit(
      [](const auto& w) -> DeferredLocalizedText {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, MailboxDiscoveryWarning::NamespaceQueryFailed>) {
          return DeferredLocalizedText::localized("NAMESPACE query failed: %@", {w.reason});
        } else if constexpr (std::is_same_v<W, MailboxDiscoveryWarning::SpecialUseEnhancementFailed>) {
          return DeferredLocalizedText::localized("SPECIAL-USE enhancement failed: %@", {w.reason});
        } else if constexpr (std::is_same_v<W, MailboxDiscoveryWarning::StatusFailed>) {
          // The values must stand in placeholder order, mailbox before reason: "Archive" and
          // "timeout" give "STATUS failed for mailbox Archive: timeout".
          return DeferredLocalizedText::localized("STATUS failed for mailbox %@: %@", {w.mailbox, w.reason});
        } else {
          // Takes whatever alternative the branches above do not name. A new kind of warning would
          // compile and land here with the INBOX text unless it gets its own branch.
          return DeferredLocalizedText::localized("INBOX missing from base LIST (normalized entry added)");
        }
      },
      warning.value);
}

DeferredLocalizedText discoveryWarningNote(const MailboxDiscoveryWarning& warning) {
  return std::visit(
      [](const auto& w) -> DeferredLocalizedText {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, MailboxDiscoveryWarning::NamespaceQueryFailed>) {
          return DeferredLocalizedText::localized("Personal namespace inferred (namespace query failed: %@)",
                                                  {w.reason});
        } else if constexpr (std::is_same_v<W, MailboxDiscoveryWarning::SpecialUseEnhancementFailed>) {
          return DeferredLocalizedText::localized("Roles resolved by name (special-use enhancement failed: %@)",
                                                  {w.reason});
        } else if constexpr (std::is_same_v<W, MailboxDiscoveryWarning::StatusFailed>) {
          return DeferredLocalizedText::localized("Counts unavailable for %@ (%@)", {w.mailbox, w.reason});
        } else {
          // The same catch-all as in discoveryWarningText, so a new alternative needs a branch
          // here too.
          return DeferredLocalizedText::localized("INBOX missing from server listing; assumed present");
        }
      },
      warning.value);
}

}  // namespace tolvanic
