#pragma once

// The payload column of a stored summary written without building a JSON tree: the same bytes as
// dumpJson(Json(summary)), failing with EncodingError where that fails (internal to the store). A reconciliation
// encodes tens of thousands of summaries of one mailbox; the tree and its allocations were most of its time.

#include "domain/mailbox_key.h"
#include "domain/message_summary.h"

#include <string>

namespace tolvanic {

class SummaryPayloadEncoder {
 public:
  // `mailbox`: the mailbox most summaries belong to, its JSON form written once.
  explicit SummaryPayloadEncoder(const MailboxKey& mailbox);

  // Replaces `out` with the summary's payload.
  void encode(const MessageSummary& summary, std::string& out) const;
  std::string encode(const MessageSummary& summary) const;

 private:
  MailboxKey mailbox_;
  std::string keyPrefix_;  // {"key":{"mailbox":{...},"uidValidity":
};

}  // namespace tolvanic
