#pragma once

#include "domain/deferred_localized_text.h"
#include "mailengine/mailbox_discovery_result.h"

namespace tolvanic {

/// A catalogue warning as the diagnostics show it: its English text is the key and the fallback, and its values fill the
/// placeholders in order. A text without values is used exactly as translated.
DeferredLocalizedText discoveryWarningText(const MailboxDiscoveryWarning& warning);

/// The same warning as the mailbox pane's note says it to someone who reads mail, not server logs. The mailbox name
/// and the server's reason go in as they came.
DeferredLocalizedText discoveryWarningNote(const MailboxDiscoveryWarning& warning);

}  // namespace tolvanic
