#pragma once

// The reconciliation of one mailbox snapshot inside the writer's transaction (internal to the store).

#include "domain/account_operation_token.h"
#include "store/message_repository.h"

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tolvanic {

// How the snapshot's summaries reach message_summaries. Both leave the same tables behind, full-text index and
// link identifiers included.
// - bulk: the mailbox's stored rows are read once and compared with the snapshot in memory (payloads written by
//   SummaryPayloadEncoder, not through a JSON tree); only new rows and rows whose stored values differ are written,
//   a few hundred per upsert statement (rows whose flags or payload alone differ by an update of those columns, so
//   that the indexes of the others stay as they are), and rows the window no longer holds are deleted one by one,
//   as read; the catalogue counts come from the comparison when the stored values allow it. Few
//   statements matter: every statement that opens a statement journal (any write that fires the full-text
//   triggers) makes the full-text index flush the terms it holds in memory, so a statement per row leaves a segment
//   per row to write and merge.
// - rowByRow: one upsert per message and one statement deleting what is outside the window, the plain form the
//   bulk one must match.
enum class SnapshotRowWriting { bulk, rowByRow };

// Checks the account fence, then writes the snapshot: its messages upserted (a UIDVALIDITY change first drops the
// mailbox's rows), the rows of the window it no longer holds and those before its cutoff deleted with their
// bodies, the mailbox's sync state and catalogue counts updated.
MailboxReconciliationResult reconcileSnapshot(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot,
                                              const AccountOperationToken& token,
                                              std::optional<std::uint64_t> currentGeneration,
                                              SnapshotRowWriting writing = SnapshotRowWriting::bulk);

// Throws unless every message is of `mailbox` under `uidValidity` (not 0), each UID once and, when `window` is
// given, each UID in it: what a snapshot, or a batch of one, must hold.
void checkSnapshotMessages(const MailboxKey& mailbox, std::uint32_t uidValidity,
                           const std::vector<MessageSummary>& messages,
                           const std::set<std::uint32_t>* window = nullptr);

// The values `messages` (all of `mailbox`) are stored with beside their own (payloads, digests, received times as
// text, link identifiers in key order), worked out before their write so that the writer thread only writes them.
// It points into `messages`, which must outlive it unchanged.
struct PreparedSummaryRows;
std::shared_ptr<const PreparedSummaryRows> prepareSummaryRows(const MailboxKey& mailbox,
                                                              const std::vector<MessageSummary>& messages);

// Upserts the prepared messages (all of `mailbox` under `uidValidity`) as the bulk way writes new and changed rows,
// link identifiers included, in one write per few hundred rows; reads, compares and deletes nothing.
void upsertSnapshotMessages(SQLite::Database& db, const MailboxKey& mailbox, std::uint32_t uidValidity,
                            const PreparedSummaryRows& rows);

}  // namespace tolvanic
