#pragma once

// The reconciliation of one mailbox snapshot inside the writer's transaction (internal to the store).

#include "domain/account_operation_token.h"
#include "store/message_repository.h"

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>

namespace tolvanic {

// How the snapshot's summaries reach message_summaries. Both leave the same tables behind, full-text index and
// link identifiers included.
// - bulk: only new rows and rows whose stored values differ from the snapshot's are written, a few hundred per
//   upsert statement. Few statements matter: every statement that opens a statement journal (any write that fires
//   the full-text triggers) makes the full-text index flush the terms it holds in memory, so a statement per row
//   leaves a segment per row to write and merge.
// - rowByRow: one upsert per message, the plain form the bulk one must match.
enum class SnapshotRowWriting { bulk, rowByRow };

// Checks the account fence, then writes the snapshot: its messages upserted (a UIDVALIDITY change first drops the
// mailbox's rows), the rows of the window it no longer holds and those before its cutoff deleted with their
// bodies, the mailbox's sync state and catalogue counts updated.
MailboxReconciliationResult reconcileSnapshot(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot,
                                              const AccountOperationToken& token,
                                              std::optional<std::uint64_t> currentGeneration,
                                              SnapshotRowWriting writing = SnapshotRowWriting::bulk);

}  // namespace tolvanic
