#pragma once

#include <string>
#include <variant>

#include "domain/mail_workspace_refresh.h"

namespace tolvanic {

// A status as one line: its case, then its reason's key with each argument in brackets ("cacheFallback: connect
// failed: %@ [refused]"), or "verbatim " and the text.
inline std::string statusText(const MailWorkspaceRefreshStatus& status) {
  auto reason = [](const DeferredLocalizedText& text) {
    if (const auto* verbatim = text.verbatimValue()) return "verbatim " + verbatim->text;
    std::string out = text.localizedValue()->key;
    for (const auto& argument : text.localizedValue()->arguments) out += " [" + argument + "]";
    return out;
  };
  if (const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status.value()))
    return "cacheFallback: " + reason(fallback->reason);
  if (const auto* failed = std::get_if<MailWorkspaceRefreshStatus::Failure>(&status.value()))
    return "failure: " + reason(failed->reason);
  if (std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(status.value())) return "synced";
  return "other";
}

}  // namespace tolvanic
