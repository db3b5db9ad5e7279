#include "store/database_writer.h"

#include <asio/post.hpp>

#include <sqlite3.h>

#include <stdexcept>

namespace tolvanic {

DatabaseWriter::Reader::Reader(std::unique_ptr<SQLite::Database> db)
    : connection(std::move(db)), executor("tolvanic-dbread"), queue(executor.executor()) {}

DatabaseWriter::DatabaseWriter(std::unique_ptr<SQLite::Database> connection)
    : DatabaseWriter(std::move(connection), {}) {}

DatabaseWriter::DatabaseWriter(std::unique_ptr<SQLite::Database> connection,
                               std::vector<std::unique_ptr<SQLite::Database>> readers)
    : connection_(std::move(connection)), executor_("tolvanic-db"), queue_(executor_.executor()) {
  for (auto& reader : readers) {
    readers_.push_back(std::make_unique<Reader>(std::move(reader)));
  }
}

DatabaseWriter::~DatabaseWriter() {
  // Queued accesses finish while everything they touch is still alive.
  for (auto& reader : readers_) {
    reader->executor.stop();
  }
  executor_.stop();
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

void DatabaseWriter::drainWrites() {
  std::vector<QueuedWrite> batch;
  {
    std::lock_guard lock(pendingLock_);
    batch.swap(pending_);
    drainPosted_ = false;
  }
  auto& db = connection();
  std::exception_ptr batchError;
  std::size_t ran = 0;
  try {
    db.exec("BEGIN");
    while (ran < batch.size()) {
      db.exec("SAVEPOINT queued_write");
      if (batch[ran++].run(db)) {
        db.exec("RELEASE queued_write");
        continue;
      }
      if (sqlite3_get_autocommit(db.getHandle())) {
        // The failure took the whole transaction with it (a full disk, an I/O error): the writes before it in
        // this batch are gone too, so none of them may report success. The ones after it have not run yet.
        throw std::runtime_error("database transaction rolled back by a failed write");
      }
      db.exec("ROLLBACK TO queued_write");
      db.exec("RELEASE queued_write");
    }
    db.exec("COMMIT");
  } catch (...) {
    batchError = std::current_exception();
    if (!sqlite3_get_autocommit(db.getHandle())) {
      try {
        db.exec("ROLLBACK");
      } catch (...) {
        // The connection reports its own state on the next access; the callers get the first error.
      }
    }
  }
  if (ran > 0 && ran < batch.size()) {
    // Not run: back to the front of the queue, in their order, for a transaction of their own.
    std::lock_guard lock(pendingLock_);
    pending_.insert(pending_.begin(), std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(ran)),
                    std::make_move_iterator(batch.end()));
    if (!drainPosted_) {
      drainPosted_ = true;
      asio::post(queue_, [this] { drainWrites(); });
    }
    batch.resize(ran);
  }
  for (auto& write : batch) {
    write.finish(batchError);
  }
}

}  // namespace tolvanic
