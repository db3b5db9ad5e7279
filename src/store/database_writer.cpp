#include "store/database_writer.h"

#include <asio/post.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <stdexcept>

namespace tolvanic {

DatabaseWriter::Reader::Reader(std::unique_ptr<SQLite::Database> db)
    : connection(std::move(db)), executor("tolvanic-dbread"), queue(executor.executor()) {}

DatabaseWriter::DatabaseWriter(std::unique_ptr<SQLite::Database> connection)
    : DatabaseWriter(std::move(connection), {}) {}

DatabaseWriter::DatabaseWriter(std::unique_ptr<SQLite::Database> connection,
                               std::vector<std::unique_ptr<SQLite::Database>> readers,
                               std::unique_ptr<SQLite::Database> logCopier,
                               std::unique_ptr<PacedWritebackFiles> pacedFiles)
    : pacedFiles_(std::move(pacedFiles)),
      connection_(std::move(connection)),
      statements_(*connection_),
      indexCache_(*connection_),
      executor_("tolvanic-db"),
      queue_(executor_.executor()) {
  // The log is copied back into the database after the callers of a commit have resumed, not inside the commit
  // (SQLite's automatic checkpoint): a 10,000-message reconciliation would otherwise wait for its 10 MB being
  // written a second time and synced.
  sqlite3_wal_hook(
      connection_->getHandle(),
      [](void* self, sqlite3*, const char*, int pages) {
        static_cast<DatabaseWriter*>(self)->logPages_ = pages;
        return SQLITE_OK;
      },
      this);
  for (auto& reader : readers) {
    readers_.push_back(std::make_unique<Reader>(std::move(reader)));
  }
  if (logCopier) {
    logCopier_ = std::move(logCopier);
    copierExecutor_ = std::make_unique<SerialExecutor>("tolvanic-dblog");
  }
  logged_ = connection_->execAndGet("PRAGMA journal_mode").getString() == "wal";
  syncedLevel_ = connection_->execAndGet("PRAGMA synchronous").getInt();
  levelInEffect_ = syncedLevel_;
  // Negative: kibibytes; positive: pages.
  cacheSize_ = connection_->execAndGet("PRAGMA cache_size").getInt();
  cacheKibibytes_ = cacheSize_ < 0 ? -static_cast<std::int64_t>(cacheSize_)
                                   : static_cast<std::int64_t>(cacheSize_) *
                                         connection_->execAndGet("PRAGMA page_size").getInt64() / 1024;
}

DatabaseWriter::~DatabaseWriter() {
  // Queued accesses finish while everything they touch is still alive; the writer's last, since it queues copies.
  for (auto& reader : readers_) {
    reader->executor.stop();
  }
  executor_.stop();
  if (copierExecutor_) {
    copierExecutor_->stop();
  }
}

void DatabaseWriter::close() {
  if (closed_.exchange(true)) return;
  for (auto& reader : readers_) {
    reader->executor.stop();
  }
  executor_.stop();
  if (copierExecutor_) {
    copierExecutor_->stop();
  }
  readers_.clear();
  logCopier_.reset();
  statements_.clear();
  indexCache_.detach();
  connection_.reset();
  pacedFiles_.reset();
}

void DatabaseWriter::throwIfClosed() const {
  if (closed_.load()) {
    throw std::logic_error("database used after it was closed");
  }
}

SQLite::Database& DatabaseWriter::connection() {
  if (!isWriterThread()) {
    throw std::logic_error("database connection used outside its writer thread");
  }
  return *connection_;
}

DatabaseWriter::Reader& DatabaseWriter::leastBusyReader() {
  Reader* chosen = readers_.front().get();
  for (auto& reader : readers_) {
    if (reader->busy.load() < chosen->busy.load()) {
      chosen = reader.get();
    }
  }
  chosen->busy.fetch_add(1);
  return *chosen;
}

void DatabaseWriter::enqueueWrite(QueuedWrite write) {
  std::lock_guard lock(pendingLock_);
  pending_.push_back(std::move(write));
  if (!drainPosted_) {
    drainPosted_ = true;
    asio::post(queue_, [this] { drainWrites(); });
  }
}

void DatabaseWriter::checkpointLargeLog(SQLite::Database& db, bool streaming) {
  if (logPages_ < (streaming ? streamCheckpointLogPages : checkpointLogPages)) {
    return;
  }
  logPages_ = 0;
  if (!copierExecutor_) {
    copyLog(db);
    return;
  }
  // One queued copy serves every commit before it begins.
  if (copyQueued_.exchange(true)) {
    return;
  }
  copierExecutor_->post("database log copy", [this] {
    copyQueued_ = false;
    copyLog(*logCopier_);
  });
}

void DatabaseWriter::copyLog(SQLite::Database& db) {
  // Passive: readers and the writer go on; a frame a reader still needs stays in the log for the next checkpoint.
  // A failure leaves the log as it was, to be copied next time.
  sqlite3_wal_checkpoint_v2(db.getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

asio::awaitable<void> DatabaseWriter::logCopied() {
  throwIfClosed();
  // A write behind every queued one has its checkpoint, if any, queued on the copier before the copier's turn below.
  auto nothing = [](SQLite::Database&) {};
  co_await write(nothing);
  if (copierExecutor_) {
    auto turn = [] {};
    co_await copierExecutor_->run(turn);
  }
}

void DatabaseWriter::chooseCommitSync(SQLite::Database& db, const std::vector<QueuedWrite>& batch) {
  constexpr int normal = 1;
  const bool refetchable = logged_ && std::all_of(batch.begin(), batch.end(), [](const QueuedWrite& write) {
                             return write.durability == WriteDurability::refetchable;
                           });
  const int level = refetchable ? std::min(normal, syncedLevel_) : syncedLevel_;
  if (level != levelInEffect_) {
    db.exec("PRAGMA synchronous = " + std::to_string(level));
    levelInEffect_ = level;
  }
}

void DatabaseWriter::chooseCacheSize(SQLite::Database& db, bool streaming) {
  // Only ever smaller than the connection's own size; SQLite drops the cached pages beyond a new size at once.
  const bool smaller = streaming && cacheKibibytes_ > streamCacheKibibytes;
  if (smaller == streamCache_) {
    return;
  }
  db.exec("PRAGMA cache_size = " + std::to_string(smaller ? -streamCacheKibibytes : cacheSize_));
  streamCache_ = smaller;
}

void DatabaseWriter::drainWrites() {
  std::vector<QueuedWrite> batch;
  {
    std::lock_guard lock(pendingLock_);
    batch.swap(pending_);
    drainPosted_ = false;
  }
  auto& db = connection();
  const bool streaming = std::all_of(batch.begin(), batch.end(), [](const QueuedWrite& write) {
    return write.pattern == WritePattern::appendingStream;
  });
  const PreparedStatements::Use keptStatements(statements_);
  const SummaryIndexCache::Use keptIndexes(indexCache_);
  // No savepoint per write: one makes SQLite copy every page a write changes (ten times slower for a large
  // reconciliation). When a write throws, the transaction is rolled back instead, that write reports its error and
  // the others run again in a transaction of their own; they have reported nothing yet.
  std::optional<std::size_t> failed;
  std::exception_ptr batchError;
  try {
    classifyingDatabaseErrors([&] {
      chooseCommitSync(db, batch);
      chooseCacheSize(db, streaming);
      db.exec("BEGIN");
      for (std::size_t i = 0; i < batch.size() && !failed; ++i) {
        if (!batch[i].run(db)) {
          failed = i;
        }
      }
      if (!failed) {
        db.exec("COMMIT");
      }
    });
  } catch (...) {
    batchError = std::current_exception();
  }
  if (failed || batchError) {
    if (!sqlite3_get_autocommit(db.getHandle())) {
      try {
        db.exec("ROLLBACK");
      } catch (...) {
        // The connection reports its own state on its next use; the callers get the error that ended the batch.
      }
    }
  }
  if (!failed) {
    for (auto& write : batch) {
      write.finish(batchError);
    }
    checkpointLargeLog(db, streaming);
    freeOffTheWriterPath(std::move(batch));
    return;
  }
  QueuedWrite failing = std::move(batch[*failed]);
  batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(*failed));
  if (!batch.empty()) {
    std::lock_guard lock(pendingLock_);
    pending_.insert(pending_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    if (!drainPosted_) {
      drainPosted_ = true;
      asio::post(queue_, [this] { drainWrites(); });
    }
  }
  failing.finish(nullptr);
  batch.clear();
  batch.push_back(std::move(failing));
  freeOffTheWriterPath(std::move(batch));
}

void DatabaseWriter::freeOffTheWriterPath(std::vector<QueuedWrite> finished) {
  if (!copierExecutor_) {
    return;
  }
  // A reconciliation's closure holds its whole snapshot: freeing 200,000 summaries here would hold up the write its
  // caller starts next by a tenth of a second.
  auto done = std::make_shared<std::vector<QueuedWrite>>(std::move(finished));
  copierExecutor_->post("freeing finished database writes", [done] { done->clear(); });
}

}  // namespace tolvanic
