/*
 * Turns a stored summary payload into row column values by decoding it to a MessageSummary.
 */
#include "store/legacy_summary_columns.h"

#include "domain/message_summary.h"

namespace tolvanic {

LegacySummaryColumns legacySummaryColumns(const std::string& payload) {
  const auto summary = decodeJson<MessageSummary>(payload);
  // Filled by position, so this order must match the field order of LegacySummaryColumns.
  return LegacySummaryColumns{summary.subject,          summary.senderDisplayName, summary.senderAddress,
                              summary.recipientSummary, summary.receivedAt,        summary.snippet,
                              summary.isRead,           summary.isStarred,         summary.hasAttachments};
}

}  // namespace tolvanic
