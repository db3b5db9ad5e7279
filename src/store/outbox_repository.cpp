/*
 * Keeps the outgoing mail queue in the table outbox_jobs and moves its rows between the statuses
 * pending, sending, sent and failed. A job is enqueued, picked up by loadDueJobs, claimed with
 * markSending, flagged with markDataEnding before the end of its data goes out, then closed by
 * markSent or returned by one of the failure methods. The shared state lives in the rows, and SQL
 * reaches it through the DatabaseWriter, so a condition in a WHERE clause decides which of two
 * competing calls wins. The columns deletion_asked_at and data_end_at settle a deletion asked
 * during a send, and also what happens to a send that was cut off.
 */
#include "store/outbox_repository.h"

#include <algorithm>

namespace tolvanic {
namespace {

// decodeRecord and degradedRecord read these columns by position (payload is 3, next_attempt_at is
// 8), so a change in the order here must be made in both. The text ends in a newline so that a
// WHERE clause can be appended directly.
const char* const jobColumns =
    "SELECT id, account_id, subject, payload, attempt_count, last_error, status, created_at, next_attempt_at, blocked_reason\n"
    "FROM outbox_jobs\n";
// Goes both into the stored row and into the degraded record, so the caller sees the same error
// that later loads will read.
const char* const undecodablePayload = "undecodable payload";

// Fails (with the reader's error, or for an id that is not a UUID) when the row cannot be handed out.
OutboxJobRecord decodeRecord(SQLite::Statement& row, Timestamp now) {
  // The payload and the job id are the two values that reject a row by their content. The fields
  // after them fall back instead: a missing attempt count reads as 0, an unknown status as
  // pending, a missing creation time as the time of the load.
  OutboxJobRecord record;
  record.message = decodeJson<OutgoingMessage>(readBlob(row.getColumn(3)));
  const auto id = Uuid::parse(row.getColumn(0).getString());
  if (!id) {
    throw std::invalid_argument("outbox job id is not a UUID");
  }
  record.id = *id;
  record.accountID = Uuid::parse(row.getColumn(1).getString()).value_or(Uuid::random());
  record.subject = row.getColumn(2).getString();
  record.attemptCount = readOptionalInteger(row.getColumn(4)).value_or(0);
  record.lastError = readOptionalText(row.getColumn(5));
  record.status =
      fromRawText<OutboxStatus>(readOptionalText(row.getColumn(6)).value_or("")).value_or(OutboxStatus::pending);
  record.createdAt = readTimestamp(row.getColumn(7)).value_or(now);
  record.nextAttemptAt = readTimestamp(row.getColumn(8));
  if (auto reason = readOptionalText(row.getColumn(9))) {
    record.blockedReason = fromRawText<OutboxBlockedReason>(*reason);
  }
  return record;
}

// Builds a displayable record without touching the payload, so the subject comes from its own
// column. Status and error are set to what failUndecodableJobs writes to the row, because the row
// was read before that update.
OutboxJobRecord degradedRecord(SQLite::Statement& row, const std::string& idText, Timestamp now) {
  OutboxJobRecord record;
  record.id = Uuid::parse(idText).value_or(Uuid::random());
  record.accountID = Uuid::parse(row.getColumn(1).getString()).value_or(Uuid::random());
  record.subject = row.getColumn(2).getString();
  record.message.subject = record.subject;
  record.attemptCount = readOptionalInteger(row.getColumn(4)).value_or(0);
  record.lastError = undecodablePayload;
  record.status = OutboxStatus::failed;
  record.createdAt = readTimestamp(row.getColumn(7)).value_or(now);
  return record;
}

}  // namespace

// Result of one load. Unreadable rows are kept apart from the readable ones so that loadDueJobs
// can leave them out while loadRecentJobs still shows them.
struct OutboxRepository::Batch {
  std::vector<OutboxJobRecord> records;
  // Raw id text as stored, not a parsed Uuid: a row may be here precisely because its id does not
  // parse, and the update must still match it.
  std::vector<std::string> undecodableIDs;
  std::vector<OutboxJobRecord> degradedRecords;
};

OutboxRepository::OutboxRepository(std::shared_ptr<DatabaseWriter> writer, Clock now)
    : writer_(std::move(writer)), now_(std::move(now)) {}

// Shared path for single statements whose changed-row count does not matter. Methods that need the
// count to tell whether they won call the writer themselves.
asio::awaitable<void> OutboxRepository::update(std::string sql, SqlArguments arguments) {
  auto body = [sql = std::move(sql), arguments = std::move(arguments)](SQLite::Database& db) {
    executeSql(db, sql, arguments);
  };
  co_await writer_->write(std::move(body));
}

// The new row has no next_attempt_at, which loadDueJobs treats as due at once. The id is returned
// only after the write has finished, so a failed write throws and hands out no id.
asio::awaitable<Uuid> OutboxRepository::enqueue(Uuid accountID, std::string subject, OutgoingMessage message) {
  const Uuid id = Uuid::random();
  std::string payload = dumpJson(Json(message));
  const Timestamp createdAt = now_();
  const Timestamp updatedAt = now_();
  // Seven values for eight columns, in column order: attempt_count is the literal 0 in the
  // statement.
  SqlArguments arguments{sqlValue(id),        sqlValue(accountID),    std::move(subject), SqlBlob{std::move(payload)},
                         sqlValue(createdAt), std::string("pending"), sqlValue(updatedAt)};
  co_await update(
      "INSERT INTO outbox_jobs (id, account_id, subject, payload, attempt_count, created_at, status, updated_at)\n"
      "VALUES (?, ?, ?, ?, 0, ?, ?, ?)",
      std::move(arguments));
  co_return id;
}

// Reads and decodes the rows in one read, then marks the undecodable ones as failed in a separate
// write before returning. The SQL must select jobColumns.
asio::awaitable<OutboxRepository::Batch> OutboxRepository::loadBatch(std::string sql, SqlArguments arguments) {
  const Timestamp now = now_();
  auto body = [sql = std::move(sql), arguments = std::move(arguments), now](SQLite::Database& db) {
    SQLite::Statement rows(db, sql);
    bindArguments(rows, arguments);
    Batch batch;
    while (rows.executeStep()) {
      // Caught per row, so one damaged job does not keep the others from loading.
      try {
        batch.records.push_back(decodeRecord(rows, now));
      } catch (const std::exception&) {
        // Without an id the row could not be addressed by an update, so it is skipped and appears
        // in neither list.
        const auto id = readOptionalText(rows.getColumn(0));
        if (!id) {
          continue;
        }
        batch.undecodableIDs.push_back(*id);
        batch.degradedRecords.push_back(degradedRecord(rows, *id, now));
      }
    }
    return batch;
  };
  Batch batch = co_await writer_->read(std::move(body));
  co_await failUndecodableJobs(batch.undecodableIDs);
  co_return batch;
}

// Returns pending jobs whose time has come, oldest first, with rowid breaking ties. An earlier job
// of the same account that is blocked and still waiting holds back the later ones, which keeps
// their order. With job A created at 10 and blocked until 100, and job B created at 20, a load at
// 50 returns neither and a load at 100 returns A, then B. A wait without a blocked_reason holds
// back nobody else.
asio::awaitable<std::vector<OutboxJobRecord>> OutboxRepository::loadDueJobs(Timestamp now) {
  SqlArguments arguments{sqlValue(now), sqlValue(now)};
  std::string sql = std::string(jobColumns) +
                    "WHERE status = 'pending' AND (next_attempt_at IS NULL OR next_attempt_at <= ?)\n"
                    "  AND NOT EXISTS (SELECT 1 FROM outbox_jobs AS earlier\n"
                    "    WHERE earlier.account_id = outbox_jobs.account_id AND earlier.status = 'pending'\n"
                    "      AND earlier.blocked_reason IS NOT NULL AND earlier.next_attempt_at > ?\n"
                    "      AND (earlier.created_at < outbox_jobs.created_at\n"
                    "        OR (earlier.created_at = outbox_jobs.created_at AND earlier.rowid < outbox_jobs.rowid)))\n"
                    "ORDER BY created_at ASC, rowid ASC";
  Batch batch = co_await loadBatch(std::move(sql), std::move(arguments));
  co_return std::move(batch.records);
}

asio::awaitable<std::vector<OutboxJobRecord>> OutboxRepository::loadRecentJobs(std::int64_t limit) {
  SqlArguments arguments{limit};
  // A job whose deletion was asked is hidden, unless it was sent after all: then it shows up again
  // so that the outcome is visible.
  std::string sql =
      std::string(jobColumns) + "WHERE deletion_asked_at IS NULL OR status = 'sent'\nORDER BY created_at DESC LIMIT ?";
  Batch batch = co_await loadBatch(std::move(sql), std::move(arguments));
  auto jobs = std::move(batch.records);
  // Degraded records are appended out of order, so the sort puts them back in place. Rows created
  // at 30, 20 and 10 with the middle one unreadable arrive as 30, 10, 20 and leave as 30, 20, 10.
  // The limit was applied in SQL and covers both kinds together.
  jobs.insert(jobs.end(), batch.degradedRecords.begin(), batch.degradedRecords.end());
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const OutboxJobRecord& a, const OutboxJobRecord& b) { return a.createdAt > b.createdAt; });
  co_return jobs;
}

// Claims the job: of two callers only the first finds it pending and gets true, and the other must
// not send it. Clearing both marks keeps a deletion or data end from an earlier attempt from
// affecting this one.
asio::awaitable<bool> OutboxRepository::markSending(Uuid jobID) {
  SqlArguments arguments{"sending", sqlValue(now_()), sqlValue(jobID)};
  auto body = [arguments = std::move(arguments)](SQLite::Database& db) {
    return executeSql(db,
                      "UPDATE outbox_jobs SET status = ?, blocked_reason = NULL, deletion_asked_at = NULL,\n"
                      "    data_end_at = NULL, updated_at = ?\n"
                      "WHERE id = ? AND status = 'pending'",
                      arguments) == 1;
  };
  co_return co_await writer_->write(std::move(body));
}

// Leaves deletion_asked_at in place, and loadRecentJobs shows the job regardless because its
// status is sent.
asio::awaitable<void> OutboxRepository::markSent(Uuid jobID) {
  return update("UPDATE outbox_jobs SET status = ?, blocked_reason = NULL, updated_at = ? WHERE id = ?",
                {"sent", sqlValue(now_()), sqlValue(jobID)});
}

// Counterpart of markDataEnding; whichever update runs first decides. The deletion mark is
// recorded even when the data end came first, and the result tells the caller which case applies.
asio::awaitable<OutboxSendingDeletion> OutboxRepository::askDeletionWhileSending(Uuid jobID) {
  SqlArguments arguments{sqlValue(now_()), sqlValue(jobID)};
  auto body = [arguments = std::move(arguments)](SQLite::Database& db) {
    // The plain ? takes number 1, so ?1 reuses the time and ?2 is the job id. Two arguments fill
    // three places.
    if (executeSql(db,
                   "UPDATE outbox_jobs SET deletion_asked_at = ?, updated_at = ?1 WHERE id = ?2 AND status = 'sending'",
                   arguments) == 0)
      return OutboxSendingDeletion::notSending;
    // Reading after the update is sound: once deletion_asked_at is set, markDataEnding no longer
    // matches the row, so data_end_at cannot be newly set in between.
    const auto dataEnding =
        fetchInteger(db, "SELECT data_end_at IS NOT NULL FROM outbox_jobs WHERE id = ?", {arguments[1]});
    return dataEnding.value_or(0) ? OutboxSendingDeletion::afterDataEnd : OutboxSendingDeletion::beforeDataEnd;
  };
  co_return co_await writer_->write(std::move(body));
}

// Must return true before the end of the data is sent. False means that a deletion was asked first
// or the job is no longer sending, and the message must not be completed.
asio::awaitable<bool> OutboxRepository::markDataEnding(Uuid jobID) {
  SqlArguments arguments{sqlValue(now_()), sqlValue(jobID)};
  auto body = [arguments = std::move(arguments)](SQLite::Database& db) {
    return executeSql(db,
                      "UPDATE outbox_jobs SET data_end_at = ?, updated_at = ?1\n"
                      "WHERE id = ?2 AND status = 'sending' AND deletion_asked_at IS NULL",
                      arguments) == 1;
  };
  co_return co_await writer_->write(std::move(body));
}

// Counts the attempt and lets nextAttemptAt choose the status: with a time the job goes back to
// pending, without one it becomes failed. A job at 2 attempts given a time ends at 3 and pending.
asio::awaitable<void> OutboxRepository::recordAttemptFailure(Uuid jobID, std::string error,
                                                             std::optional<Timestamp> nextAttemptAt) {
  const SqlValue next = sqlValue(nextAttemptAt);
  // The time is bound twice because each plain ? takes a new number: once for the CASE, once for
  // the column.
  return update(
      "UPDATE outbox_jobs SET attempt_count = attempt_count + 1, last_error = ?, blocked_reason = NULL,\n"
      "    deletion_asked_at = NULL, data_end_at = NULL,\n"
      "    status = CASE WHEN ? IS NULL THEN 'failed' ELSE 'pending' END, next_attempt_at = ?, updated_at = ?\n"
      "WHERE id = ?",
      {std::move(error), next, next, sqlValue(now_()), sqlValue(jobID)});
}

// Counts the attempt like recordAttemptFailure, but also sets a blocked_reason, so later jobs of
// the account wait behind this one until nextAttemptAt.
asio::awaitable<void> OutboxRepository::recordRouteFailure(Uuid jobID, std::string error, Timestamp nextAttemptAt) {
  return update(
      "UPDATE outbox_jobs SET attempt_count = attempt_count + 1, last_error = ?, blocked_reason = ?,\n"
      "    deletion_asked_at = NULL, data_end_at = NULL, status = 'pending', next_attempt_at = ?, updated_at = ?\n"
      "WHERE id = ?",
      {std::move(error), std::string(rawText(OutboxBlockedReason::routeNotAnswering)), sqlValue(nextAttemptAt),
       sqlValue(now_()), sqlValue(jobID)});
}

asio::awaitable<void> OutboxRepository::markBlockedByInactiveNode(Uuid jobID, std::string error,
                                                                  Timestamp nextAttemptAt) {
  return markBlocked(jobID, std::move(error), OutboxBlockedReason::accountNodeInactive, nextAttemptAt);
}

// Leaves attempt_count alone: waiting on a block does not use up an attempt.
asio::awaitable<void> OutboxRepository::markBlocked(Uuid jobID, std::string error, OutboxBlockedReason reason,
                                                    Timestamp nextAttemptAt) {
  return update(
      "UPDATE outbox_jobs SET last_error = ?, blocked_reason = ?, status = 'pending', next_attempt_at = ?,\n"
      "    deletion_asked_at = NULL, data_end_at = NULL, updated_at = ?\n"
      "WHERE id = ?",
      {std::move(error), std::string(rawText(reason)), sqlValue(nextAttemptAt), sqlValue(now_()), sqlValue(jobID)});
}

// Starts over with a fresh attempt count. Jobs that are sending or sent are left untouched.
// created_at stays, so the job keeps its place in the account's order.
asio::awaitable<void> OutboxRepository::retryJobNow(Uuid jobID) {
  return update(
      "UPDATE outbox_jobs SET attempt_count = 0, status = 'pending', next_attempt_at = NULL, last_error = NULL,\n"
      "    blocked_reason = NULL, deletion_asked_at = NULL, data_end_at = NULL, updated_at = ?\n"
      "WHERE id = ? AND status IN ('failed', 'pending')",
      {sqlValue(now_()), sqlValue(jobID)});
}

// Makes the account's jobs waiting for this reason due now and returns how many changed.
// blocked_reason stays set, but without a next_attempt_at it no longer holds back later jobs. Jobs
// already resumed do not match, so a repeated call does not count them again.
asio::awaitable<std::int64_t> OutboxRepository::resumeBlockedJobs(Uuid accountID, OutboxBlockedReason reason) {
  SqlArguments arguments{sqlValue(now_()), sqlValue(accountID), std::string(rawText(reason))};
  auto body = [arguments = std::move(arguments)](SQLite::Database& db) -> std::int64_t {
    return executeSql(db,
                      "UPDATE outbox_jobs SET next_attempt_at = NULL, updated_at = ?\n"
                      "WHERE account_id = ? AND blocked_reason = ? AND status = 'pending'\n"
                      "  AND next_attempt_at IS NOT NULL",
                      arguments);
  };
  co_return co_await writer_->write(std::move(body));
}

// Settles every row left in sending, so it must run before any new send starts: a live send would
// be taken for an interrupted one. The order matters, since each step removes its rows from
// sending and the last of them takes whatever remains.
asio::awaitable<void> OutboxRepository::recoverInterruptedSends() {
  SqlArguments arguments{std::string(kOutboxInterruptedAfterDataEnd), sqlValue(now_())};
  SqlArguments routeWait{std::string(rawText(OutboxBlockedReason::routeNotAnswering))};
  auto body = [arguments = std::move(arguments), routeWait = std::move(routeWait)](SQLite::Database& db) {
    // Deleted before the end of its data could go out: the server cannot have it.
    executeSql(db,
               "DELETE FROM outbox_jobs\n"
               "WHERE status = 'sending' AND deletion_asked_at IS NOT NULL AND data_end_at IS NULL");
    // The server may have it: sending it again could deliver it twice, dropping it could lose it. The user decides,
    // so a deletion asked meanwhile is shown the outcome too.
    executeSql(db,
               "UPDATE outbox_jobs SET status = 'failed', attempt_count = attempt_count + 1, last_error = ?,\n"
               "    next_attempt_at = NULL, blocked_reason = NULL, deletion_asked_at = NULL, updated_at = ?\n"
               "WHERE status = 'sending' AND data_end_at IS NOT NULL",
               arguments);
    // Only jobs with neither a data end nor a deletion request are left here, so they can be sent
    // again without risk of a duplicate. The attempt is not counted.
    executeSql(db, "UPDATE outbox_jobs SET status = 'pending', blocked_reason = NULL WHERE status = 'sending'");
    // What an earlier run knew of a route is old news: the mail that waited for it tries it again now.
    executeSql(db,
               "UPDATE outbox_jobs SET next_attempt_at = NULL\n"
               "WHERE status = 'pending' AND blocked_reason = ?",
               routeWait);
  };
  co_await writer_->write(std::move(body));
}

// Settles one send that stopped midway, by how far it got. When the data end was already marked,
// the row is left in sending and dataEndOut tells the caller that the outcome is still open.
asio::awaitable<OutboxCutOff> OutboxRepository::settleCutOffSend(Uuid jobID) {
  SqlArguments arguments{sqlValue(jobID)};
  SqlArguments waitingArguments{sqlValue(now_()), sqlValue(jobID)};
  auto body = [arguments = std::move(arguments), waitingArguments = std::move(waitingArguments)](SQLite::Database& db) {
    if (executeSql(db,
                   "DELETE FROM outbox_jobs WHERE id = ? AND status = 'sending' AND data_end_at IS NULL\n"
                   "    AND deletion_asked_at IS NOT NULL",
                   arguments) == 1)
      return OutboxCutOff::deleted;
    // Has to follow the delete: this condition also matches a job whose deletion was asked, and
    // would put it back in the queue.
    if (executeSql(db,
                   "UPDATE outbox_jobs SET status = 'pending', blocked_reason = NULL, updated_at = ?\n"
                   "WHERE id = ? AND status = 'sending' AND data_end_at IS NULL",
                   waitingArguments) == 1)
      return OutboxCutOff::waiting;
    const auto sending = fetchInteger(db, "SELECT status = 'sending' FROM outbox_jobs WHERE id = ?", arguments);
    return sending.value_or(0) ? OutboxCutOff::dataEndOut : OutboxCutOff::notSending;
  };
  co_return co_await writer_->write(std::move(body));
}

// Includes jobs that are blocked or waiting for a later attempt, not just those loadDueJobs would
// return.
asio::awaitable<std::int64_t> OutboxRepository::countPendingJobs() {
  auto body = [](SQLite::Database& db) {
    return fetchInteger(db, "SELECT COUNT(*) FROM outbox_jobs WHERE status = ?", {"pending"}).value_or(0);
  };
  co_return co_await writer_->read(std::move(body));
}

// Deletes the job only while its status is one of those allowed, checked in the same statement, so
// a job that has just moved to sending survives a call that allows only pending. An empty list
// deletes nothing.
asio::awaitable<void> OutboxRepository::deleteJob(Uuid jobID, std::vector<OutboxStatus> allowedStatuses) {
  if (allowedStatuses.empty()) {
    co_return;
  }
  SqlArguments arguments{sqlValue(jobID)};
  for (auto status : allowedStatuses) {
    arguments.push_back(std::string(rawText(status)));
  }
  std::string sql =
      "DELETE FROM outbox_jobs WHERE id = ? AND status IN (" + sqlPlaceholders(allowedStatuses.size()) + ")";
  co_await update(std::move(sql), std::move(arguments));
}

asio::awaitable<void> OutboxRepository::failUndecodableJobs(std::vector<std::string> ids) {
  // The usual case: a load without damaged rows costs no write.
  if (ids.empty()) {
    co_return;
  }
  SqlArguments arguments{std::string(undecodablePayload), sqlValue(now_())};
  for (auto& id : ids) {
    arguments.push_back(std::move(id));
  }
  // The first two arguments are the error and the time, and the rest are ids: three ids make five
  // arguments and three placeholders. Failed rows no longer match loadDueJobs, so they are not
  // picked up again.
  std::string sql =
      "UPDATE outbox_jobs SET status = 'failed', last_error = ?, next_attempt_at = NULL, updated_at = ?\n"
      "WHERE id IN (" +
      sqlPlaceholders(arguments.size() - 2) + ")";
  co_await update(std::move(sql), std::move(arguments));
}

}  // namespace tolvanic
