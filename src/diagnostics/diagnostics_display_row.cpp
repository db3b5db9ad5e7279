/*
 * Flattens one account's diagnostics into label/value text rows for display. The account's own
 * rows come first, then a block for each mailbox in the order given, with absent values either
 * spelled out or their row left out. Nothing is masked here: the texts are shown as
 * AccountDiagnostics and MailboxDiagnostics hold them, already sanitised by their constructors.
 */
#include "diagnostics/diagnostics_display_row.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "domain/enum_text.h"

namespace tolvanic {

DiagnosticsDisplayRow::DiagnosticsDisplayRow(std::string label, std::string value)
    : label(std::move(label)), value(std::move(value)) {
  // The parameters hide the members and have been moved from by now, so `this->` is needed to read
  // the stored texts.
  accessibilityText = this->label + ": " + this->value;
}

std::vector<DiagnosticsDisplayRow> DiagnosticsDisplayRow::rows(const AccountDiagnostics& account) {
  std::vector<DiagnosticsDisplayRow> rows;
  // Tests presence, not value: generation 0 shows as "0".
  rows.emplace_back("Lifecycle generation", account.lifecycleGeneration ? std::to_string(*account.lifecycleGeneration)
                                                                        : "registry unavailable");
  if (account.lifecycleStateDescription) rows.emplace_back("Lifecycle state", *account.lifecycleStateDescription);
  rows.emplace_back("Command gate queue", account.commandGateQueueDepth
                                              ? std::to_string(*account.commandGateQueueDepth) + " queued"
                                              : "no active session");
  std::string warnings;
  for (const auto& warning : account.discoveryWarnings) {
    if (!warnings.empty()) warnings += "; ";
    warnings += warning;
  }
  // Tests the list, not the joined text, so "none" means that there were no warnings. Two warnings
  // "a" and "b" give "a; b".
  rows.emplace_back("Discovery warnings", account.discoveryWarnings.empty() ? "none" : warnings);

  for (const auto& mailbox : account.mailboxes) {
    rows.emplace_back("Mailbox key", mailbox.mailboxKey);
    rows.emplace_back("Mailbox path", mailbox.rawMailboxPath);
    rows.emplace_back("UIDVALIDITY", mailbox.uidValidity ? std::to_string(*mailbox.uidValidity) : "no sync state");
    rows.emplace_back("Last reconciled", DiagnosticsTimestampFormatting::string(mailbox.lastReconciledAt));
    rows.emplace_back("Count source", std::string(rawText(mailbox.countSource)));
    if (mailbox.messageCount) rows.emplace_back("Messages", std::to_string(*mailbox.messageCount));
    if (mailbox.unreadCount) rows.emplace_back("Unread", std::to_string(*mailbox.unreadCount));
  }
  return rows;
}

std::string DiagnosticsTimestampFormatting::string(const std::optional<Timestamp>& time) {
  // A time that cannot be a calendar date (not finite) has nothing to show either.
  if (!time || !std::isfinite(time->unixSeconds())) return "never";
  // Rounds down, also before 1970: -0.5 becomes -1 and shows 1969-12-31T23:59:59Z, where plain
  // truncation would give 1970-01-01T00:00:00Z.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(time->unixSeconds()));
  std::tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr) return "never";
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

}  // namespace tolvanic
