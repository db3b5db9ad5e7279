#pragma once

// The digest index entries of the mailboxes the writer reconciles, kept between reconciliations (internal to the
// store).

#include "store/sql.h"

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace tolvanic {

// One entry of a mailbox's digest index: a row's UID, row id, digest and flags. The flags keep their storage class,
// so that a flag stored as anything but an integer reads as differing; their values are 0, 1, or 2 for any other.
struct IndexEntry {
  std::int64_t uid = 0;
  std::int64_t rowID = 0;
  std::int64_t digest = 0;
  std::int8_t isRead = 0;
  std::int8_t isStarred = 0;
  std::int8_t isReadType = 0;
  std::int8_t isStarredType = 0;
  bool hasDigest = false;

  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// The mailbox's rows under one UIDVALIDITY (`keyAndValidity`: account, namespace, path, UIDVALIDITY) in UID order,
// read from the digest index in one pass.
std::vector<IndexEntry> readDigestIndex(SQLite::Database& db, const SqlArguments& keyAndValidity,
                                        std::size_t expected = 0);

// The writer's copies of the digest index entries of the mailboxes it reconciled: a later sync of a large mailbox
// then reads only the rows written since, where walking the index of every row took most of its time.
//
// A copy stays exact without trusting its callers: the connection reports every row of message_summaries that any
// of its statements (or their triggers) inserts, updates or deletes, and the next use reads those rows again, and
// those of the transaction in progress once more after it (a savepoint may undo them). A rollback, a commit by
// another connection or a schema change drops every copy; so does a long list of rows not yet read again, and the
// copies of the least recently used mailboxes go past a total size. Row ids never change (the full-text index and
// the link identifiers hold them too); a row replaced through its key or its row id is reported as the new one.
class SummaryIndexCache {
 public:
  explicit SummaryIndexCache(SQLite::Database& db);
  SummaryIndexCache(const SummaryIndexCache&) = delete;
  SummaryIndexCache& operator=(const SummaryIndexCache&) = delete;
  ~SummaryIndexCache();

  // The set the writer runs writes with on this thread for `db`, or nullptr.
  static SummaryIndexCache* current(SQLite::Database& db);

  // What readDigestIndex would read now, valid until the next call; inside the caller's transaction.
  const std::vector<IndexEntry>& entries(const SqlArguments& keyAndValidity, std::size_t expected = 0);

  // Stops listening to the connection, which is about to close.
  void detach();

  // Makes a cache the thread's own while it lives.
  using Use = ThreadCurrent<SummaryIndexCache>::Use;

  // Past these, copies go (least recently used first) and the list of written rows is dropped.
  static constexpr std::size_t maximumEntries = 1'000'000;
  static constexpr std::size_t maximumWrittenRows = 100'000;

 private:
  struct Copy {
    std::vector<IndexEntry> entries;
    std::uint64_t readUpTo = 0;  // the position in the written rows up to which `entries` holds them
    std::uint64_t lastUse = 0;
    std::int64_t largestRowID = 0;  // no entry has a larger row id
  };

  void dropAll();
  // Whether anything but this connection's own reported writes changed the database since the last call.
  bool changedBehindItsBack();
  // Brings `copy` up to date with the rows written since; false when reading the index anew is the better way.
  bool catchUp(Copy& copy, const SqlArguments& keyAndValidity);
  void evictBeyondLimit(const std::string& kept);
  void trimWrittenRows();

  SQLite::Database& db_;
  sqlite3* handle_;
  std::map<std::string, Copy> copies_;
  std::vector<IndexEntry> uncached_;  // a mailbox too large to keep
  // Row ids of message_summaries written since the position `writtenBase_` (filled by the connection's hook).
  std::vector<std::int64_t> writtenRows_;
  std::uint64_t writtenBase_ = 0;
  std::uint64_t committedUpTo_ = 0;  // the position at the last commit
  bool rolledBack_ = false;
  std::int64_t dataVersion_ = -1;
  std::int64_t schemaVersion_ = -1;
  std::uint64_t uses_ = 0;
};

}  // namespace tolvanic
