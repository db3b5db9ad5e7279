#pragma once

// The payload column of a stored summary written without building a JSON tree: the same bytes as
// dumpJson(Json(summary)), failing with EncodingError where that fails (internal to the store). A reconciliation
// encodes tens of thousands of summaries of one mailbox; the tree and its allocations were most of its time.

#include "domain/mailbox_key.h"
#include "domain/message_summary.h"

#include <cstdint>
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

// A 64-bit digest of everything a stored row holds of a summary (its columns and its payload), kept beside the
// row so that a reconciliation finds the unchanged rows of a large mailbox without reading and comparing their
// values. The second form is the digest the summary would have with other read and starred flags: a row whose
// digest is that differs in its flags alone. A row written any other way has no digest (see the migrations).
// Stored digests of another version of this function only make their rows look changed, and rewritten once.
std::int64_t summaryDigest(const MessageSummary& summary);
std::int64_t summaryDigest(const MessageSummary& summary, bool isRead, bool isStarred);

}  // namespace tolvanic
