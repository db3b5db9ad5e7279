#pragma once

#include "common/timestamp.h"

#include <optional>
#include <string>

namespace tolvanic {

// The searchable and sortable columns of a message_summaries row, taken from a stored summary payload.
struct LegacySummaryColumns {
  std::string subject;
  std::optional<std::string> senderDisplayName;
  std::string senderAddress;
  std::optional<std::string> recipientSummary;
  Timestamp receivedAt;
  std::string snippet;
  bool isRead = false;
  bool isStarred = false;
  bool hasAttachments = false;
};

// Decodes the payload as a message summary's JSON form; throws the decoder's error when it does not read.
LegacySummaryColumns legacySummaryColumns(const std::string& payload);

}  // namespace tolvanic
