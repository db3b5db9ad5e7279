#pragma once

#include "domain/deferred_localized_text.h"
#include "mailengine/mailbox_discovery_result.h"

namespace tolvanic {

/// A catalogue warning as the user reads it: its English text is the key and the fallback, and its values fill the
/// placeholders in order. A text without values is used exactly as translated.
DeferredLocalizedText discoveryWarningText(const MailboxDiscoveryWarning& warning);

}  // namespace tolvanic
