#include "store/summary_index_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <variant>

namespace tolvanic {
namespace {

std::int8_t flagValue(std::int64_t value) { return value == 0 || value == 1 ? static_cast<std::int8_t>(value) : 2; }

// An entry from a row holding uid, summary_digest, is_read and is_starred from column `first` on.
IndexEntry entryOf(const SQLite::Statement& row, int first, std::int64_t rowID) {
  IndexEntry entry;
  entry.uid = row.getColumn(first).getInt64();
  entry.rowID = rowID;
  const SQLite::Column digest = row.getColumn(first + 1);
  entry.hasDigest = !digest.isNull();
  entry.digest = digest.getInt64();
  const SQLite::Column isRead = row.getColumn(first + 2);
  entry.isReadType = static_cast<std::int8_t>(isRead.getType());
  entry.isRead = flagValue(isRead.getInt64());
  const SQLite::Column isStarred = row.getColumn(first + 3);
  entry.isStarredType = static_cast<std::int8_t>(isStarred.getType());
  entry.isStarred = flagValue(isStarred.getInt64());
  return entry;
}

// The entries and whether every UID is stored as an integer: only then does UID order as integers match the
// index's order, which a copy keeps when it inserts entries.
std::vector<IndexEntry> readEntries(SQLite::Database& db, const SqlArguments& keyAndValidity, std::size_t expected,
                                    bool& integerUIDs) {
  SQLite::Statement rows(db,
                         "SELECT uid, summary_digest, is_read, is_starred, row_id\n"
                         "FROM message_summaries INDEXED BY message_summaries_idx_mailbox_digest\n"
                         "WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ? AND uid_validity = ?\n"
                         "ORDER BY uid");
  bindArguments(rows, keyAndValidity);
  std::vector<IndexEntry> entries;
  entries.reserve(expected);
  integerUIDs = true;
  while (rows.executeStep()) {
    integerUIDs = integerUIDs && rows.getColumn(0).getType() == SQLITE_INTEGER;
    entries.push_back(entryOf(rows, 0, rows.getColumn(4).getInt64()));
  }
  return entries;
}

// A copy's name: the mailbox's key values and UIDVALIDITY, each with its kind and length.
std::string copyName(const SqlArguments& keyAndValidity) {
  std::string name;
  for (const auto& value : keyAndValidity) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      name += "t" + std::to_string(text->size()) + ":" + *text;
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
      name += "i" + std::to_string(*number) + ";";
    } else {
      name += "?" + std::to_string(value.index()) + ";";  // never a copy of its own: see entries()
    }
  }
  return name;
}

bool onlyTextsAndIntegers(const SqlArguments& values) {
  return std::all_of(values.begin(), values.end(), [](const SqlValue& value) {
    return std::holds_alternative<std::string>(value) || std::holds_alternative<std::int64_t>(value);
  });
}

std::int64_t pragmaValue(SQLite::Database& db, const char* sql) {
  SQLite::Statement pragma(db, sql);
  pragma.executeStep();
  return pragma.getColumn(0).getInt64();
}

}  // namespace

std::vector<IndexEntry> readDigestIndex(SQLite::Database& db, const SqlArguments& keyAndValidity,
                                        std::size_t expected) {
  bool integerUIDs = true;
  return readEntries(db, keyAndValidity, expected, integerUIDs);
}

SummaryIndexCache::SummaryIndexCache(SQLite::Database& db) : db_(db), handle_(db.getHandle()) {
  sqlite3_update_hook(
      handle_,
      [](void* self, int, const char* database, const char* table, sqlite3_int64 rowID) {
        if (std::strcmp(table, "message_summaries") != 0 || std::strcmp(database, "main") != 0) {
          return;
        }
        auto& cache = *static_cast<SummaryIndexCache*>(self);
        if (cache.copies_.empty() || cache.writtenRows_.size() >= maximumWrittenRows) {
          // Nothing needs them, or too many to read again: the copies made before are dropped on their next use.
          cache.writtenBase_ += cache.writtenRows_.size() + 1;
          cache.writtenRows_.clear();
          return;
        }
        cache.writtenRows_.push_back(rowID);
      },
      this);
  sqlite3_commit_hook(
      handle_,
      [](void* self) {
        auto& cache = *static_cast<SummaryIndexCache*>(self);
        cache.committedUpTo_ = cache.writtenBase_ + cache.writtenRows_.size();
        return 0;
      },
      this);
  // A commit that fails after its hook ran rolls back rows counted as committed.
  sqlite3_rollback_hook(
      handle_, [](void* self) { static_cast<SummaryIndexCache*>(self)->rolledBack_ = true; }, this);
}

SummaryIndexCache::~SummaryIndexCache() { detach(); }

void SummaryIndexCache::detach() {
  if (!handle_) {
    return;
  }
  sqlite3_update_hook(handle_, nullptr, nullptr);
  sqlite3_commit_hook(handle_, nullptr, nullptr);
  sqlite3_rollback_hook(handle_, nullptr, nullptr);
  handle_ = nullptr;
  dropAll();
}

SummaryIndexCache* SummaryIndexCache::current(SQLite::Database& db) {
  auto* cache = ThreadCurrent<SummaryIndexCache>::get();
  return cache && &cache->db_ == &db && cache->handle_ ? cache : nullptr;
}

void SummaryIndexCache::dropAll() {
  copies_.clear();
  writtenBase_ += writtenRows_.size();
  writtenRows_.clear();
  committedUpTo_ = writtenBase_;
  rolledBack_ = false;
}

bool SummaryIndexCache::changedBehindItsBack() {
  // data_version moves with every commit of another connection (never with this one's); schema_version with any
  // change of the schema, which could leave rows changed unseen (a dropped trigger, a rebuilt table).
  const std::int64_t dataVersion = pragmaValue(db_, "PRAGMA data_version");
  const std::int64_t schemaVersion = pragmaValue(db_, "PRAGMA schema_version");
  const bool changed = dataVersion != dataVersion_ || schemaVersion != schemaVersion_;
  dataVersion_ = dataVersion;
  schemaVersion_ = schemaVersion;
  return changed;
}

const std::vector<IndexEntry>& SummaryIndexCache::entries(const SqlArguments& keyAndValidity, std::size_t expected) {
  if (rolledBack_ || changedBehindItsBack()) {
    dropAll();
  }
  std::erase_if(copies_, [this](const auto& copy) { return copy.second.readUpTo < writtenBase_; });
  const std::size_t firstUnread = writtenBase_ + writtenRows_.size();
  const std::string name = copyName(keyAndValidity);
  auto found = onlyTextsAndIntegers(keyAndValidity) ? copies_.find(name) : copies_.end();
  if (found != copies_.end() && !catchUp(found->second, keyAndValidity)) {
    copies_.erase(found);
    found = copies_.end();
  }
  if (found == copies_.end()) {
    bool integerUIDs = true;
    std::vector<IndexEntry> read = readEntries(db_, keyAndValidity, expected, integerUIDs);
    if (!integerUIDs || !onlyTextsAndIntegers(keyAndValidity) || read.size() > maximumEntries) {
      uncached_ = std::move(read);
      trimWrittenRows();
      return uncached_;
    }
    std::int64_t largest = std::numeric_limits<std::int64_t>::min();
    for (const IndexEntry& entry : read) {
      largest = std::max(largest, entry.rowID);
    }
    found = copies_.emplace(name, Copy{std::move(read), 0, 0, largest}).first;
  }
  Copy& copy = found->second;
  // Rows written by the transaction in progress are read again next time: a savepoint may still undo them.
  copy.readUpTo = std::min<std::uint64_t>(committedUpTo_, firstUnread);
  copy.lastUse = ++uses_;
  evictBeyondLimit(name);
  trimWrittenRows();
  uncached_.clear();
  return copy.entries;
}

bool SummaryIndexCache::catchUp(Copy& copy, const SqlArguments& keyAndValidity) {
  if (copy.readUpTo < writtenBase_) {
    return false;
  }
  std::vector<std::int64_t> written(writtenRows_.begin() + static_cast<std::ptrdiff_t>(copy.readUpTo - writtenBase_),
                                    writtenRows_.end());
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  std::vector<IndexEntry>& entries = copy.entries;
  if (written.size() > entries.size() / 4 + 256) {
    return false;  // reading the whole index costs less than reading that many rows one by one
  }
  PreparedStatements::Lease row(
      db_,
      "SELECT uid, summary_digest, is_read, is_starred,\n"
      "       account_id = ? AND namespace_kind = ? AND mailbox_path = ? AND uid_validity = ?\n"
      "FROM message_summaries WHERE row_id = ?");
  bindArguments(*row, keyAndValidity);
  const int rowIDParameter = static_cast<int>(keyAndValidity.size()) + 1;
  auto byUID = [](const IndexEntry& entry, std::int64_t uid) { return entry.uid < uid; };
  std::vector<IndexEntry> added;
  // Row ids that some entry may still hold under another UID, or no longer in the mailbox: with the UID the row
  // has in the mailbox now, if any.
  std::unordered_map<std::int64_t, std::optional<std::int64_t>> moved;
  for (const std::int64_t rowID : written) {
    row->reset();
    row->bind(rowIDParameter, static_cast<int64_t>(rowID));
    if (!row->executeStep() || row->getColumn(4).getInt64() == 0) {
      moved.emplace(rowID, std::nullopt);
      continue;
    }
    if (row->getColumn(0).getType() != SQLITE_INTEGER) {
      return false;
    }
    const IndexEntry entry = entryOf(*row, 0, rowID);
    const auto at = std::lower_bound(entries.begin(), entries.end(), entry.uid, byUID);
    if (at != entries.end() && at->uid == entry.uid) {
      if (at->rowID != rowID) {
        moved.emplace(rowID, entry.uid);  // its UID changed, or it replaced the row that had it
      }
      *at = entry;
      // A row new to the copy that took another's place: a later change of its UID must find it as held.
      copy.largestRowID = std::max(copy.largestRowID, rowID);
    } else {
      if (rowID <= copy.largestRowID) {
        moved.emplace(rowID, entry.uid);
      }
      added.push_back(entry);
    }
  }
  if (!moved.empty()) {
    std::erase_if(entries, [&moved](const IndexEntry& entry) {
      const auto found = moved.find(entry.rowID);
      return found != moved.end() && found->second != entry.uid;
    });
  }
  if (!added.empty()) {
    for (const IndexEntry& entry : added) {
      copy.largestRowID = std::max(copy.largestRowID, entry.rowID);
    }
    std::sort(added.begin(), added.end(), [](const IndexEntry& a, const IndexEntry& b) { return a.uid < b.uid; });
    const auto middle = static_cast<std::ptrdiff_t>(entries.size());
    entries.insert(entries.end(), added.begin(), added.end());
    std::inplace_merge(entries.begin(), entries.begin() + middle, entries.end(),
                       [](const IndexEntry& a, const IndexEntry& b) { return a.uid < b.uid; });
  }
  return true;
}

void SummaryIndexCache::evictBeyondLimit(const std::string& kept) {
  std::size_t total = 0;
  for (const auto& [name, copy] : copies_) {
    total += copy.entries.size();
  }
  while (total > maximumEntries && copies_.size() > 1) {
    auto oldest = copies_.end();
    for (auto it = copies_.begin(); it != copies_.end(); ++it) {
      if (it->first != kept && (oldest == copies_.end() || it->second.lastUse < oldest->second.lastUse)) {
        oldest = it;
      }
    }
    total -= oldest->second.entries.size();
    copies_.erase(oldest);
  }
}

void SummaryIndexCache::trimWrittenRows() {
  if (copies_.empty()) {
    writtenBase_ += writtenRows_.size();
    writtenRows_.clear();
    return;
  }
  std::uint64_t needed = writtenBase_ + writtenRows_.size();
  for (const auto& [name, copy] : copies_) {
    needed = std::min(needed, copy.readUpTo);
  }
  if (needed > writtenBase_) {
    writtenRows_.erase(writtenRows_.begin(), writtenRows_.begin() + static_cast<std::ptrdiff_t>(needed - writtenBase_));
    writtenBase_ = needed;
  }
}

}  // namespace tolvanic
