#include "store/snapshot_reconciliation.h"

#include "domain/message_threading.h"
#include "store/message_statements.h"
#include "store/sql.h"
#include "store/summary_index_cache.h"
#include "store/summary_payload.h"
#include "store/thread_token_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvanic {
namespace {

using namespace message_statements;

const char* const upsertPrefix =
    "INSERT INTO message_summaries\n"
    "    (account_id, namespace_kind, mailbox_path, uid_validity, uid,\n"
    "     subject, sender_display_name, sender_address, recipient_summary,\n"
    "     received_at, snippet, is_read, is_starred, has_attachments, payload, summary_digest)\n"
    "VALUES";
const char* const upsertConflictClause =
    "ON CONFLICT (account_id, namespace_kind, mailbox_path, uid_validity, uid)\n"
    "DO UPDATE SET\n"
    "    subject = excluded.subject,\n"
    "    sender_display_name = excluded.sender_display_name,\n"
    "    sender_address = excluded.sender_address,\n"
    "    recipient_summary = excluded.recipient_summary,\n"
    "    received_at = excluded.received_at,\n"
    "    snippet = excluded.snippet,\n"
    "    is_read = excluded.is_read,\n"
    "    is_starred = excluded.is_starred,\n"
    "    has_attachments = excluded.has_attachments,\n"
    "    payload = excluded.payload,\n"
    "    summary_digest = excluded.summary_digest";
// Bound values of the upsert: the mailbox's four key values, then per message its UID and eleven columns.
constexpr int keyParameters = 4;
constexpr std::size_t rowParameters = 12;

// The statements of both ways carry a few hundred rows each, inside the connection's limit of parameters.
std::size_t rowsPerStatement(SQLite::Database& db, std::size_t parametersPerRow, std::size_t fixedParameters) {
  constexpr std::size_t preferred = 500;
  const auto limit = static_cast<std::size_t>(sqlite3_limit(db.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  const std::size_t fitting = limit > fixedParameters ? (limit - fixedParameters) / parametersPerRow : 1;
  return std::clamp<std::size_t>(fitting, 1, preferred);
}

// --- The plain way: every message upserted on its own, the window's rest deleted by one statement.

// "AND uid NOT IN (1, 2, 3)": the window's UIDs written as decimal integers (never text from outside), so the
// statement's size follows the window and no bound-argument limit applies.
std::string windowExclusion(const std::set<std::uint32_t>& uids) {
  if (uids.empty()) {
    return {};
  }
  std::string clause = "AND uid NOT IN (";
  bool first = true;
  for (std::uint32_t uid : uids) {
    if (!first) {
      clause += ", ";
    }
    clause += std::to_string(uid);
    first = false;
  }
  return clause + ")";
}

// The stored values of a summary after its five key columns, in the order of the upsert above.
SqlArguments summaryColumns(const MessageSummary& message) {
  const std::int64_t digest = summaryDigest(message);
  return {message.subject,
          sqlValue(message.senderDisplayName),
          message.senderAddress,
          sqlValue(message.recipientSummary),
          sqlValue(message.receivedAt),
          message.snippet,
          sqlValue(message.isRead),
          sqlValue(message.isStarred),
          sqlValue(message.hasAttachments),
          SqlBlob{dumpJson(Json(message))},
          digest};
}

std::unordered_set<std::uint32_t> storedUIDs(SQLite::Database& db, const SqlArguments& keyAndValidity) {
  SQLite::Statement rows(
      db,
      "SELECT uid FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND uid_validity = ?");
  bindArguments(rows, keyAndValidity);
  std::unordered_set<std::uint32_t> uids;
  while (rows.executeStep()) {
    uids.insert(static_cast<std::uint32_t>(rows.getColumn(0).getInt64()));
  }
  return uids;
}

void writeRowByRow(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot, const SqlArguments& keyAndValidity) {
  // One prepared upsert for every message; the mailbox's four key values stay bound across its runs.
  SQLite::Statement upsert(db, std::string(upsertPrefix) + " (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n" +
                                   upsertConflictClause + "\nRETURNING row_id");
  bindArguments(upsert, keyAndValidity);
  ThreadTokenIndex threadTokens(db);
  for (const auto& message : snapshot.messages()) {
    upsert.reset();
    SqlArguments values = summaryColumns(message);
    values.insert(values.begin(), sqlValue(message.key.uid()));
    bindArguments(upsert, values, keyParameters + 1);
    upsert.executeStep();
    threadTokens.add(upsert.getColumn(0).getInt64(), message);
  }
  upsert.reset();
}

void deleteOutsideWindowByStatement(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot,
                                    const SqlArguments& keyAndValidity) {
  const std::string exclusion = windowExclusion(snapshot.remoteUIDsInWindow());
  executeSql(
      db,
      "DELETE FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND uid_validity = ?\n  " +
          exclusion + "\n  AND " + "(received_at >= ? OR received_at IS NULL)",
      with(keyAndValidity, {sqlValue(snapshot.cutoff())}));
  executeSql(
      db,
      "DELETE FROM message_body_cache\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND uid_validity = ?\n  " +
          exclusion,
      keyAndValidity);
}

// --- The bulk way: the stored rows read once and compared in memory, only new and changed ones written.

// A message of the snapshot that goes out, with the values bound for it that have no place in the message.
struct RowToWrite {
  const MessageSummary* message;
  std::string receivedAt;
  std::string payload;
  std::int64_t digest;
  // The stored row when only its read and starred flags or its payload differ, which are then all it updates.
  std::optional<std::int64_t> flagsAndPayloadOf = std::nullopt;
  // Of such a row: which flags the update writes. A flag written unchanged still rewrites its index entries.
  bool readDiffers = true;
  bool starredDiffers = true;
  // Of such a row: its link identifiers are stored already (its digest vouches for them).
  bool linksStored = false;
};

// A stored row without a digest whose values are the message's: it gets the digest, nothing else changes.
struct DigestToWrite {
  std::int64_t rowID;
  std::int64_t digest;
};

// The mailbox's two catalogue counts.
struct MailboxCounts {
  std::int64_t messages = 0;
  std::int64_t unread = 0;
};

// The outcome of reading the mailbox's rows under the snapshot's UIDVALIDITY against the snapshot.
struct BulkPlan {
  std::vector<char> stored;      // per message of the snapshot: a row of its UID is stored
  std::vector<RowToWrite> rows;  // new or changed, in snapshot order
  std::vector<DigestToWrite> digests;
  std::vector<std::int64_t> outsideWindow;  // stored rows whose UID the window no longer holds
  // The counts the mailbox will have once the reconciliation is through, known when every row that stays has a
  // received time that is text or NULL and a read flag that is an integer or NULL (as this store writes them), so
  // that the plan compares them as SQLite would; otherwise none, and they are counted from the table afterwards.
  std::optional<MailboxCounts> counts;
  bool prunesRows = false;  // some row may go for having been received before the cutoff
};

bool holdsText(const SQLite::Column& column, const std::string& text) {
  return column.getType() == SQLITE_TEXT && static_cast<std::size_t>(column.getBytes()) == text.size() &&
         std::memcmp(column.getText(), text.data(), text.size()) == 0;
}

bool holdsText(const SQLite::Column& column, const std::optional<std::string>& text) {
  return text ? holdsText(column, *text) : column.getType() == SQLITE_NULL;
}

bool holdsFlag(const SQLite::Column& column, bool flag) {
  return column.getType() == SQLITE_INTEGER && column.getInt64() == (flag ? 1 : 0);
}

bool holdsBlob(const SQLite::Column& column, const std::string& bytes) {
  return column.getType() == SQLITE_BLOB && static_cast<std::size_t>(column.getBytes()) == bytes.size() &&
         (bytes.empty() || std::memcmp(column.getBlob(), bytes.data(), bytes.size()) == 0);
}

// How a stored row differs from what the upsert would write for a message.
enum class RowDifference { none, flagsOrPayload, columns };

bool holdsFlag(int type, std::int64_t value, bool flag) { return type == SQLITE_INTEGER && value == (flag ? 1 : 0); }

// The columns of a stored row read in full: one without a digest, or one the snapshot no longer carries.
enum RowColumn : int {
  receivedAtColumn,
  subjectColumn,
  senderDisplayNameColumn,
  senderAddressColumn,
  recipientSummaryColumn,
  snippetColumn,
  hasAttachmentsColumn,
  payloadColumn,
};

// Compares a stored row without a digest with the message, value by value and storage class by storage class,
// `receivedAt` the message's received time as text; `flags` is the row's index entry (read and starred flags).
RowDifference differenceOf(const SQLite::Statement& row, const IndexEntry& flags, const MessageSummary& message,
                           const std::string& receivedAt, std::string& payload, const SummaryPayloadEncoder& encoder) {
  if (!(holdsText(row.getColumn(subjectColumn), message.subject) &&
        holdsText(row.getColumn(senderDisplayNameColumn), message.senderDisplayName) &&
        holdsText(row.getColumn(senderAddressColumn), message.senderAddress) &&
        holdsText(row.getColumn(recipientSummaryColumn), message.recipientSummary) &&
        holdsText(row.getColumn(receivedAtColumn), receivedAt) &&
        holdsText(row.getColumn(snippetColumn), message.snippet) &&
        holdsFlag(row.getColumn(hasAttachmentsColumn), message.hasAttachments))) {
    return RowDifference::columns;
  }
  encoder.encode(message, payload);
  return holdsFlag(flags.isReadType, flags.isRead, message.isRead) &&
                 holdsFlag(flags.isStarredType, flags.isStarred, message.isStarred) &&
                 holdsBlob(row.getColumn(payloadColumn), payload)
             ? RowDifference::none
             : RowDifference::flagsOrPayload;
}

// Compares a stored row that has a digest with the message through the digests: a row whose digest is the
// message's holds its values; one whose digest is the message's with the row's flags differs in its flags (and so
// its payload) alone. The row's flags are this store's integers where it has a digest.
RowDifference differenceByDigest(const IndexEntry& row, const MessageSummary& message, std::int64_t digest) {
  if (row.digest == digest) {
    return RowDifference::none;
  }
  const bool storedRead = row.isRead != 0;
  const bool storedStarred = row.isStarred != 0;
  if ((storedRead != message.isRead || storedStarred != message.isStarred) &&
      summaryDigest(message, storedRead, storedStarred) == row.digest) {
    return RowDifference::flagsOrPayload;
  }
  return RowDifference::columns;
}

bool textBefore(const char* text, std::size_t size, const std::string& cutoff) {
  const int order = std::memcmp(text, cutoff.data(), std::min(size, cutoff.size()));
  return order < 0 || (order == 0 && size < cutoff.size());
}

// How "received_at < cutoff" judges a stored row's time (the cutoff bound as text): a number sorts before any
// text, a BLOB after it, NULL is never before. Nothing for a number or a BLOB, which this store never writes.
std::optional<bool> storedBefore(const SQLite::Column& receivedAt, const std::string& cutoff) {
  switch (receivedAt.getType()) {
    case SQLITE_NULL:
      return false;
    case SQLITE_TEXT:
      return textBefore(receivedAt.getText(), static_cast<std::size_t>(receivedAt.getBytes()), cutoff);
    default:
      return std::nullopt;
  }
}

// Whether `receivedAt` is before the cutoff as their database texts order (`cutoffText` the cutoff's), without
// writing the text where the two are more than a second apart.
bool receivedBefore(const Timestamp& receivedAt, const Timestamp& cutoff, const std::string& cutoffText) {
  const double apart = receivedAt.secondsSinceReferenceDate - cutoff.secondsSinceReferenceDate;
  if (apart > 1 || apart < -1) {
    return apart < 0;
  }
  const std::string text = receivedAt.databaseText();
  return textBefore(text.data(), text.size(), cutoffText);
}

// What the plan needs of each message of the snapshot besides its values, gathered in one pass: a summary is a
// few hundred bytes with its texts elsewhere on the heap, so every further pass over a large snapshot would read
// tens of megabytes again.
struct SnapshotFacts {
  std::vector<std::int64_t> digests;  // in snapshot order
  std::vector<Timestamp> receivedAt;  // in snapshot order
  std::vector<char> isRead;           // in snapshot order
  // By ascending UID, each message as its UID above its position in the snapshot: sorted as plain integers, since
  // the sync's snapshots come newest first and a sort looking up the messages would wander over them.
  std::vector<std::uint64_t> byUID;
};

std::int64_t uidOf(std::uint64_t keyed) { return static_cast<std::int64_t>(keyed >> 32); }
std::size_t positionOf(std::uint64_t keyed) { return static_cast<std::uint32_t>(keyed); }

// The texts of the messages lie scattered over the heap (a sync's summaries arrive in batches among other
// allocations): those of a message a few ahead are fetched while one is digested, which halves the pass's time.
SnapshotFacts factsOf(const std::vector<MessageSummary>& messages) {
  constexpr std::size_t ahead = 6;
  SnapshotFacts facts;
  facts.digests.resize(messages.size());
  facts.receivedAt.resize(messages.size());
  facts.isRead.resize(messages.size());
  facts.byUID.resize(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i + ahead < messages.size()) {
      const MessageSummary& coming = messages[i + ahead];
      __builtin_prefetch(coming.subject.data());
      __builtin_prefetch(coming.senderAddress.data());
      __builtin_prefetch(coming.snippet.data());
      if (coming.messageID) {
        __builtin_prefetch(coming.messageID->data());
      }
      if (coming.inReplyTo) {
        __builtin_prefetch(coming.inReplyTo->data());
      }
      __builtin_prefetch(coming.references.data());
    }
    const MessageSummary& message = messages[i];
    facts.digests[i] = summaryDigest(message);
    facts.receivedAt[i] = message.receivedAt;
    facts.isRead[i] = message.isRead ? 1 : 0;
    facts.byUID[i] = std::uint64_t{message.key.uid()} << 32 | static_cast<std::uint32_t>(i);
  }
  if (!std::is_sorted(facts.byUID.begin(), facts.byUID.end())) {
    std::sort(facts.byUID.begin(), facts.byUID.end());
  }
  return facts;
}

// Walks the mailbox's digest index under the snapshot's UIDVALIDITY in UID order beside the snapshot's messages in
// UID order. A large mailbox's rows are never read: only the few without a digest (written before digests, or
// changed by another write since) and those the snapshot no longer carries are looked up by their row id.
BulkPlan planBulk(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot, const SqlArguments& keyAndValidity,
                  const SummaryPayloadEncoder& encoder) {
  const auto& messages = snapshot.messages();
  const SnapshotFacts facts = factsOf(messages);
  const std::vector<std::int64_t>& digests = facts.digests;
  const std::vector<std::uint64_t>& byUID = facts.byUID;
  // The mailbox's digest index entries: the writer's copy, brought up to date, where it keeps one.
  std::vector<IndexEntry> read;
  SummaryIndexCache* cache = SummaryIndexCache::current(db);
  const std::vector<IndexEntry>& entries = cache ? cache->entries(keyAndValidity, messages.size())
                                                 : (read = readDigestIndex(db, keyAndValidity, messages.size()));

  BulkPlan plan;
  plan.stored.assign(messages.size(), 0);
  const std::string cutoff = snapshot.cutoff().databaseText();
  bool countsKnown = true;
  MailboxCounts counts;
  std::vector<char> unchanged(messages.size(), 0);
  // Per message whose flags or payload alone differ: its row, whether its read and starred flags differ, and
  // whether its row's link identifiers are its own already (the digest says so).
  struct FlagsAndPayload {
    std::int64_t rowID;
    bool readDiffers;
    bool starredDiffers;
    bool linksStored;
  };
  std::vector<std::optional<FlagsAndPayload>> flagsAndPayloadOf(messages.size());
  SQLite::Statement row(
      db,
      "SELECT received_at, subject, sender_display_name, sender_address, recipient_summary, snippet,\n"
      "       has_attachments, payload\nFROM message_summaries WHERE row_id = ?");
  auto readRow = [&row](std::int64_t rowID) {
    row.reset();
    row.bind(1, static_cast<int64_t>(rowID));
    row.executeStep();  // the index walk's own row, inside the same transaction
  };
  std::string payload;
  std::string receivedAt;
  const auto& window = snapshot.remoteUIDsInWindow();
  std::size_t next = 0;
  for (const IndexEntry& entry : entries) {
    const std::int64_t uid = entry.uid;
    while (next < byUID.size() && uidOf(byUID[next]) < uid) {
      ++next;  // a message with no stored row
    }
    if (next == byUID.size() || uidOf(byUID[next]) != uid) {
      readRow(entry.rowID);
      const auto before = storedBefore(row.getColumn(receivedAtColumn), cutoff);
      plan.prunesRows = plan.prunesRows || before.value_or(true);
      // Every message of the snapshot is inside its window, so only a row the snapshot does not carry can be
      // outside it.
      if (uid < 0 || uid > std::numeric_limits<std::uint32_t>::max() ||
          !window.count(static_cast<std::uint32_t>(uid))) {
        plan.outsideWindow.push_back(entry.rowID);
      } else if (!before) {
        countsKnown = false;
      } else if (!*before) {
        countsKnown = countsKnown && (entry.isReadType == SQLITE_INTEGER || entry.isReadType == SQLITE_NULL);
        ++counts.messages;
        counts.unread += entry.isReadType == SQLITE_INTEGER && entry.isRead == 0 ? 1 : 0;
      }
      continue;
    }
    const std::size_t i = positionOf(byUID[next++]);
    plan.stored[i] = 1;
    const MessageSummary& message = messages[i];
    RowDifference difference = RowDifference::columns;
    if (!entry.hasDigest) {
      readRow(entry.rowID);
      receivedAt = message.receivedAt.databaseText();
      difference = differenceOf(row, entry, message, receivedAt, payload, encoder);
      if (difference == RowDifference::none) {
        plan.digests.push_back({entry.rowID, digests[i]});
      }
    } else {
      difference = differenceByDigest(entry, message, digests[i]);
    }
    switch (difference) {
      case RowDifference::none:
        unchanged[i] = 1;
        break;
      case RowDifference::flagsOrPayload:
        flagsAndPayloadOf[i] =
            FlagsAndPayload{entry.rowID, !holdsFlag(entry.isReadType, entry.isRead, message.isRead),
                            !holdsFlag(entry.isStarredType, entry.isStarred, message.isStarred), entry.hasDigest};
        break;
      case RowDifference::columns:
        break;
    }
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // The cutoff's text and the message's text order alike where the times are whole seconds apart; only a
    // message within a second of the cutoff needs its text.
    bool beforeCutoff = false;
    if (!unchanged[i]) {
      RowToWrite& row = plan.rows.emplace_back(
          RowToWrite{&messages[i], messages[i].receivedAt.databaseText(), encoder.encode(messages[i]), digests[i]});
      if (const auto& flags = flagsAndPayloadOf[i]) {
        row.flagsAndPayloadOf = flags->rowID;
        row.readDiffers = flags->readDiffers;
        row.starredDiffers = flags->starredDiffers;
        row.linksStored = flags->linksStored;
      }
      beforeCutoff = textBefore(row.receivedAt.data(), row.receivedAt.size(), cutoff);
    } else {
      beforeCutoff = receivedBefore(facts.receivedAt[i], snapshot.cutoff(), cutoff);
    }
    if (beforeCutoff) {
      plan.prunesRows = true;
    } else {
      ++counts.messages;
      counts.unread += facts.isRead[i] ? 0 : 1;
    }
  }
  if (countsKnown) {
    plan.counts = counts;
  }
  return plan;
}

// The statement for `rows` summaries: the mailbox's four key values as ?1 to ?4, then per row its UID and columns.
std::string multiRowUpsertSQL(std::size_t rows) {
  std::string sql = upsertPrefix;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "\n    " : ",\n    ";
    sql += "(?1, ?2, ?3, ?4, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  }
  return sql + "\n" + upsertConflictClause + "\nRETURNING uid, row_id";
}

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string>& text) {
  if (text) {
    statement.bindNoCopy(index, *text);
  } else {
    statement.bind(index);
  }
}

// The statement updating the flags, payloads and digests of `rows` stored rows: per row its row id, read and starred
// flags, payload and digest; of the flags it writes only those asked for. Only the indexes of the columns written
// change, where an upsert rewrites every index of the row, and the full-text index is left alone. OR FAIL: a row
// that fails a constraint fails the whole write, which is rolled back, so the statement keeps no copy of the pages it
// changes to undo itself (a few thousand pages in a large mailbox).
std::string flagsAndPayloadUpdateSQL(std::size_t rows, bool read, bool starred) {
  std::string sql = "UPDATE OR FAIL message_summaries\nSET ";
  sql += read ? "is_read = v.column2, " : "";
  sql += starred ? "is_starred = v.column3, " : "";
  sql += "payload = v.column4, summary_digest = v.column5\nFROM (VALUES";
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "\n    (?, ?, ?, ?, ?)" : ",\n    (?, ?, ?, ?, ?)";
  }
  return sql + ") AS v\nWHERE message_summaries.row_id = v.column1";
}

// The statement giving `rows` stored rows their digests: per row its row id and digest (OR FAIL as above).
std::string digestUpdateSQL(std::size_t rows) {
  std::string sql = "UPDATE OR FAIL message_summaries\nSET summary_digest = v.column2\nFROM (VALUES";
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "\n    (?, ?)" : ",\n    (?, ?)";
  }
  return sql + ") AS v\nWHERE message_summaries.row_id = v.column1";
}

// Binds one row after the key: its UID and ten columns, the texts without copies (they outlive the statement's run).
int bindRow(SQLite::Statement& statement, int index, const RowToWrite& row) {
  const MessageSummary& message = *row.message;
  statement.bind(index++, static_cast<int64_t>(message.key.uid()));
  statement.bindNoCopy(index++, message.subject);
  bindOptionalText(statement, index++, message.senderDisplayName);
  statement.bindNoCopy(index++, message.senderAddress);
  bindOptionalText(statement, index++, message.recipientSummary);
  statement.bindNoCopy(index++, row.receivedAt);
  statement.bindNoCopy(index++, message.snippet);
  statement.bind(index++, message.isRead ? 1 : 0);
  statement.bind(index++, message.isStarred ? 1 : 0);
  statement.bind(index++, message.hasAttachments ? 1 : 0);
  statement.bindNoCopy(index++, row.payload.data(), static_cast<int>(row.payload.size()));
  statement.bind(index++, static_cast<int64_t>(row.digest));
  return index;
}

// Runs `statementFor(count)` over `items` in runs of `perStatement`, binding each run's items with `bind`; the
// statement of a full run is prepared once, and kept for the next writes where the writer keeps statements.
template <class Item, class MakeSQL, class Bind, class Row>
void inRuns(SQLite::Database& db, const std::vector<Item>& items, std::size_t perStatement, MakeSQL statementFor,
            Bind bind, Row onRow) {
  std::optional<PreparedStatements::Lease> full;
  for (std::size_t start = 0; start < items.size(); start += perStatement) {
    const std::size_t count = std::min(perStatement, items.size() - start);
    std::optional<SQLite::Statement> partial;
    SQLite::Statement* statement = nullptr;
    if (count == perStatement) {
      if (!full) {
        full.emplace(db, statementFor(perStatement));
      }
      statement = &**full;
    } else {
      statement = &partial.emplace(db, statementFor(count));
    }
    statement->reset();
    bind(*statement, start, count);
    while (statement->executeStep()) {
      onRow(*statement);
    }
  }
}

// A link identifier of a row to write, with the row's position among the plan's rows.
using LinkToken = std::pair<std::string, std::size_t>;

// The link identifiers of the rows whose links are not stored yet, sorted: new rows get their row ids in the order of
// the rows, so the index takes them in key order.
std::vector<LinkToken> linkTokensOf(const std::vector<RowToWrite>& rows) {
  std::vector<LinkToken> tokens;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].linksStored) {
      continue;
    }
    for (auto& token : MessageThreading::linkTokens(*rows[i].message)) {
      tokens.emplace_back(std::move(token), i);
    }
  }
  std::sort(tokens.begin(), tokens.end());
  return tokens;
}

// The new and changed messages, in snapshot order (new rows get their row ids in that order, as the row-by-row
// upserts give them), go out a few hundred per upsert: every statement that fires the full-text triggers makes the
// full-text index flush the terms it holds, so a statement per row would leave a segment per row to write and merge.
// Rows whose flags or payload alone changed are updated in those columns only, as many per statement. Their link
// identifiers follow (`prepared`, or worked out here), sorted, so that the index takes them in key order.
void writeInBulk(SQLite::Database& db, const BulkPlan& plan, const SqlArguments& keyAndValidity,
                 const std::vector<LinkToken>* prepared = nullptr) {
  std::vector<const RowToWrite*> upserted;
  std::vector<const RowToWrite*> flagsAndPayloads[2][2];  // by whether the read and the starred flag differ
  for (const auto& row : plan.rows) {
    (row.flagsAndPayloadOf ? flagsAndPayloads[row.readDiffers][row.starredDiffers] : upserted).push_back(&row);
  }
  std::unordered_map<std::uint32_t, std::int64_t> rowIDs;
  rowIDs.reserve(plan.rows.size());
  inRuns(
      db, upserted, rowsPerStatement(db, rowParameters, keyParameters), multiRowUpsertSQL,
      [&](SQLite::Statement& upsert, std::size_t start, std::size_t count) {
        bindArguments(upsert, keyAndValidity);
        int index = keyParameters + 1;
        for (std::size_t i = start; i < start + count; ++i) {
          index = bindRow(upsert, index, *upserted[i]);
        }
      },
      [&](SQLite::Statement& upsert) {
        rowIDs.emplace(static_cast<std::uint32_t>(upsert.getColumn(0).getInt64()), upsert.getColumn(1).getInt64());
      });
  for (const bool read : {false, true}) {
    for (const bool starred : {false, true}) {
      const auto& rows = flagsAndPayloads[read][starred];
      inRuns(
          db, rows, rowsPerStatement(db, 5, 0),
          [read, starred](std::size_t count) { return flagsAndPayloadUpdateSQL(count, read, starred); },
          [&](SQLite::Statement& update, std::size_t start, std::size_t count) {
            int index = 1;
            for (std::size_t i = start; i < start + count; ++i) {
              const RowToWrite& row = *rows[i];
              update.bind(index++, static_cast<int64_t>(*row.flagsAndPayloadOf));
              update.bind(index++, row.message->isRead ? 1 : 0);
              update.bind(index++, row.message->isStarred ? 1 : 0);
              update.bindNoCopy(index++, row.payload.data(), static_cast<int>(row.payload.size()));
              update.bind(index++, static_cast<int64_t>(row.digest));
              rowIDs.emplace(row.message->key.uid(), *row.flagsAndPayloadOf);
            }
          },
          [](SQLite::Statement&) {});
    }
  }
  inRuns(
      db, plan.digests, rowsPerStatement(db, 2, 0), digestUpdateSQL,
      [&](SQLite::Statement& update, std::size_t start, std::size_t count) {
        int index = 1;
        for (std::size_t i = start; i < start + count; ++i) {
          update.bind(index++, static_cast<int64_t>(plan.digests[i].rowID));
          update.bind(index++, static_cast<int64_t>(plan.digests[i].digest));
        }
      },
      [](SQLite::Statement&) {});

  std::vector<LinkToken> computed;
  const std::vector<LinkToken>& tokens = prepared ? *prepared : (computed = linkTokensOf(plan.rows));
  inRuns(
      db, tokens, rowsPerStatement(db, 2, 0),
      [](std::size_t count) {
        std::string sql = "INSERT OR IGNORE INTO message_thread_tokens (token, row_id) VALUES (?, ?)";
        for (std::size_t i = 1; i < count; ++i) {
          sql += ", (?, ?)";
        }
        return sql;
      },
      [&](SQLite::Statement& insert, std::size_t start, std::size_t count) {
        int index = 1;
        for (std::size_t i = start; i < start + count; ++i) {
          insert.bindNoCopy(index++, tokens[i].first);
          insert.bind(index++, static_cast<int64_t>(rowIDs.at(plan.rows[tokens[i].second].message->key.uid())));
        }
      },
      [](SQLite::Statement&) {});
}

// The stored rows the window no longer holds go unless received before the cutoff; so do the cached bodies of UIDs
// outside the window (few: bodies are fetched one by one).
void deleteOutsideWindow(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot, const BulkPlan& plan,
                         const SqlArguments& keyAndValidity) {
  if (!plan.outsideWindow.empty()) {
    SQLite::Statement remove(
        db, "DELETE FROM message_summaries WHERE row_id = ? AND (received_at >= ? OR received_at IS NULL)");
    const std::string cutoff = snapshot.cutoff().databaseText();
    for (std::int64_t rowID : plan.outsideWindow) {
      remove.reset();
      remove.bind(1, static_cast<int64_t>(rowID));
      remove.bindNoCopy(2, cutoff);
      remove.exec();
    }
  }
  const auto& window = snapshot.remoteUIDsInWindow();
  const std::string where = "WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ? AND uid_validity = ?";
  std::vector<std::int64_t> bodies = collectRows(db, "SELECT uid FROM message_body_cache " + where, keyAndValidity,
                                                 [](SQLite::Statement& row) { return row.getColumn(0).getInt64(); });
  std::erase_if(bodies, [&window](std::int64_t uid) {
    return uid >= 0 && uid <= std::numeric_limits<std::uint32_t>::max() &&
           window.count(static_cast<std::uint32_t>(uid));
  });
  if (bodies.empty()) {
    return;
  }
  SQLite::Statement remove(db, "DELETE FROM message_body_cache " + where + " AND uid = ?");
  bindArguments(remove, keyAndValidity);
  for (std::int64_t uid : bodies) {
    remove.reset();
    remove.bind(keyParameters + 1, static_cast<int64_t>(uid));
    remove.exec();
  }
}

}  // namespace

void checkSnapshotMessages(const MailboxKey& mailbox, std::uint32_t uidValidity,
                           const std::vector<MessageSummary>& messages, const std::set<std::uint32_t>* window) {
  if (uidValidity == 0) {
    throw MessageRepositoryError::invalidSnapshotUIDValidity(0);
  }
  std::unordered_set<std::uint32_t> seen;
  for (const auto& message : messages) {
    const std::uint32_t uid = message.key.uid();
    if (!seen.insert(uid).second) {
      throw MessageRepositoryError::duplicateMessageUIDInSnapshot(mailbox, uid);
    }
    if (!(message.key.mailbox() == mailbox) || message.key.uidValidity() != uidValidity) {
      throw MessageRepositoryError::messageIdentityMismatch(MessageKey(mailbox, uidValidity, uid), message.key);
    }
    if (window && !window->count(uid)) {
      throw MessageRepositoryError::messageOutsideSnapshotWindow(mailbox, uid);
    }
  }
}

MailboxReconciliationResult reconcileSnapshot(SQLite::Database& db, const MailboxRemoteSnapshot& snapshot,
                                              const AccountOperationToken& token,
                                              std::optional<std::uint64_t> currentGeneration,
                                              SnapshotRowWriting writing) {
  checkAccountFence(db, token, currentGeneration);
  const SqlArguments key = keyTriple(snapshot.mailboxKey());
  const SqlValue uidValidity = sqlValue(snapshot.uidValidity());
  const SqlArguments keyAndValidity = with(key, {uidValidity});
  MailboxReconciliationResult result;

  SQLite::Statement previous(
      db,
      "SELECT uid_validity, last_successful_sync_at\nFROM mailbox_state\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?");
  bindArguments(previous, key);
  if (previous.executeStep()) {
    result.hadPreviousSuccessfulReconciliation = !previous.getColumn(1).isNull();
    const auto storedValidity = readOptionalInteger(previous.getColumn(0));
    result.didChangeUIDValidity =
        storedValidity && *storedValidity != static_cast<std::int64_t>(snapshot.uidValidity());
  }
  previous.reset();

  const bool bulk = writing == SnapshotRowWriting::bulk;
  const SummaryPayloadEncoder encoder(snapshot.mailboxKey());
  std::optional<BulkPlan> plan;
  std::vector<const MessageSummary*> inserted;
  const auto& messages = snapshot.messages();
  if (bulk) {
    plan = planBulk(db, snapshot, keyAndValidity, encoder);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (!plan->stored[i] && messages[i].receivedAt >= snapshot.cutoff()) {
        inserted.push_back(&messages[i]);
      }
    }
  } else {
    const std::unordered_set<std::uint32_t> stored = storedUIDs(db, keyAndValidity);
    for (const auto& message : messages) {
      if (!stored.count(message.key.uid()) && message.receivedAt >= snapshot.cutoff()) {
        inserted.push_back(&message);
      }
    }
  }
  // Sorted as pointers: moving summaries about costs more than the sort itself.
  std::stable_sort(inserted.begin(), inserted.end(), [](const MessageSummary* a, const MessageSummary* b) {
    if (a->receivedAt != b->receivedAt) {
      return a->receivedAt < b->receivedAt;
    }
    return a->key.id() < b->key.id();
  });
  result.insertedMessages.reserve(inserted.size());
  for (const MessageSummary* message : inserted) {
    result.insertedMessages.push_back(*message);
  }

  if (holdsOtherUIDValidity(db, keyAndValidity)) {
    purgeMailboxRows(db, snapshot.mailboxKey());
    if (bulk) {
      plan = planBulk(db, snapshot, keyAndValidity, encoder);  // every message is written again
    }
  }

  if (bulk) {
    writeInBulk(db, *plan, keyAndValidity);
    deleteOutsideWindow(db, snapshot, *plan, keyAndValidity);
  } else {
    writeRowByRow(db, snapshot, keyAndValidity);
    deleteOutsideWindowByStatement(db, snapshot, keyAndValidity);
  }

  if (!bulk || plan->prunesRows) {
    pruneBefore(db, snapshot.mailboxKey(), snapshot.cutoff());
  }
  executeSql(
      db,
      "DELETE FROM message_body_cache\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n  AND NOT EXISTS (\n"
      "      SELECT 1 FROM message_summaries s\n      WHERE s.account_id = message_body_cache.account_id\n"
      "        AND s.namespace_kind = message_body_cache.namespace_kind\n"
      "        AND s.mailbox_path = message_body_cache.mailbox_path\n"
      "        AND s.uid_validity = message_body_cache.uid_validity\n"
      "        AND s.uid = message_body_cache.uid\n  )",
      key);

  const auto& window = snapshot.remoteUIDsInWindow();
  const SqlValue highest = window.empty() ? SqlValue(nullptr) : sqlValue(*window.rbegin());
  const SqlValue completed = sqlValue(snapshot.completedAt());
  const SqlValue cutoff = sqlValue(snapshot.cutoff());
  executeSql(
      db,
      "INSERT INTO mailbox_state\n    (account_id, namespace_kind, mailbox_path, uid_validity, highest_seen_uid,\n"
      "     last_reconciled_at, last_successful_sync_at, retention_cutoff,\n     last_seen_uid, updated_at)\n"
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
      "ON CONFLICT (account_id, namespace_kind, mailbox_path) DO UPDATE SET\n"
      "    uid_validity = excluded.uid_validity,\n"
      "    highest_seen_uid = MAX(COALESCE(highest_seen_uid, 0), excluded.highest_seen_uid),\n"
      "    last_reconciled_at = excluded.last_reconciled_at,\n"
      "    last_successful_sync_at = excluded.last_successful_sync_at,\n"
      "    retention_cutoff = excluded.retention_cutoff,\n"
      "    last_seen_uid = excluded.last_seen_uid,\n"
      "    updated_at = excluded.updated_at",
      with(key, {uidValidity, highest, completed, completed, cutoff, highest, completed}));

  // The cache holds the window only: its counts never replace counts the server reported, which stay the
  // mailbox's (local read marks move them) until the server reports again.
  if (fetchBool(db,
                "SELECT EXISTS (SELECT 1 FROM mailbox_catalog\n"
                "               WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\n"
                "                 AND count_source = 'serverStatus')",
                key)) {
    return result;
  }
  // Counted from the table unless the plan knows them: reading every row's read flag again is most of the time
  // of reconciling an unchanged mailbox.
  MailboxCounts counted;
  if (bulk && plan->counts) {
    counted = *plan->counts;
  } else {
    SQLite::Statement counting(
        db,
        "SELECT COUNT(*), COUNT(*) FILTER (WHERE is_read = 0) FROM message_summaries\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?");
    bindArguments(counting, key);
    counting.executeStep();
    counted = {counting.getColumn(0).getInt64(), counting.getColumn(1).getInt64()};
  }
  SqlArguments counts = {counted.messages, counted.unread, "reconciledCache"};
  counts.insert(counts.end(), key.begin(), key.end());
  executeSql(
      db,
      "UPDATE mailbox_catalog\nSET message_count = ?, unread_count = ?, count_source = ?\nWHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?",
      counts);
  return result;
}

struct PreparedSummaryRows {
  BulkPlan plan;
  std::vector<LinkToken> tokens;
};

std::shared_ptr<const PreparedSummaryRows> prepareSummaryRows(const MailboxKey& mailbox,
                                                              const std::vector<MessageSummary>& messages) {
  const SummaryPayloadEncoder encoder(mailbox);
  auto prepared = std::make_shared<PreparedSummaryRows>();
  auto& rows = prepared->plan.rows;
  rows.reserve(messages.size());
  for (const auto& message : messages) {
    rows.push_back({&message, message.receivedAt.databaseText(), encoder.encode(message), summaryDigest(message)});
  }
  prepared->tokens = linkTokensOf(rows);
  return prepared;
}

void upsertSnapshotMessages(SQLite::Database& db, const MailboxKey& mailbox, std::uint32_t uidValidity,
                            const PreparedSummaryRows& rows) {
  writeInBulk(db, rows.plan, with(keyTriple(mailbox), {sqlValue(uidValidity)}), &rows.tokens);
}

}  // namespace tolvanic
