#pragma once

#include "async/detail/waiters.h"
#include "async/offload.h"
#include "async/serial_executor.h"
#include "store/database_error.h"
#include "store/paced_writeback.h"
#include "store/sql.h"
#include "store/summary_index_cache.h"

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvanic {

// How far a write's commit has gone when its caller resumes.
enum class WriteDurability {
  // Synced to the disk: the write survives a power loss. Everything that cannot be had again: accounts, settings,
  // outbox jobs, the user's changes.
  synced,
  // Handed to the operating system, not synced: the write survives the process being killed; a power loss leaves
  // the database consistent but may undo the latest such commits. Only for what the next sync fetches from the
  // server again (the mail cache). A database without write-ahead logging syncs these too.
  refetchable,
};

// What a write is among the writes around it, which decides how the writer treats the pages of its commit.
enum class WritePattern {
  // Any write: once the write-ahead log of its commit has grown to a few megabytes (SQLite's automatic checkpoint
  // size), the log is copied into the database; the writer's page cache keeps what it read and wrote, up to its size.
  ordinary,
  // One of a stream of writes of new rows that a write of the other kind ends (a first sync's batches, ended by its
  // reconciliation), whose commits hold nothing else: the log is copied when the stream ends (or grows far larger),
  // so that pages the next batches change again are copied once and the stream waits for no copy and no sync of
  // the database file; and the cache keeps only a few batches' pages, which is all that appending rows touches
  // again, instead of growing by every page written.
  appendingStream,
};

// The one writing connection of the process, owned by one writer thread, and a few read-only connections beside it.
// Every write of every repository is a closure queued onto the writer thread; every read is a closure run on a
// reader connection (on the writer's own connection when there are none, as for an in-memory database). Callers
// await the access and resume on their own executor, so no event loop ever waits on SQLite.
//
// Contract:
// - Writes run one at a time, in the order in which they reached the queue. A write's closure behaves as its own
//   transaction: its statements take effect together when it returns and not at all when it throws (its error is
//   delivered to its caller). Writes that are queued together share one commit; a caller resumes only after the
//   commit that holds its write has reached the disk, and a failed commit fails every write it held. When one write
//   of such a batch throws, the others are rolled back with it and run again, in order, without it: a write closure
//   must only touch the database (it may run more than once; only its last run counts).
// - "Reached the disk" holds for synced writes (the default). A batch of refetchable writes only commits, without
//   syncing the log (synchronous NORMAL under write-ahead logging); a batch holding any synced write syncs, and
//   syncing the log makes every earlier commit durable with it, so a synced write never depends on an unsynced one.
// - A read sees the database as the last commit left it and never waits for a write transaction in progress; a
//   read issued after a write completed sees that write.
// - A write's closure is destroyed after its caller resumed, on the log copier's thread when there is one, so the
//   next write never waits for what a large one held (a reconciliation's snapshot) to be freed.
// - Every SQLite error reaches the caller as DatabaseError (store/database_error.h).
// - Destroying the writer lets queued accesses finish first.
// - close() does the same and closes the connections, the writer's own last: with write-ahead logging the last
//   connection to close folds the log into the database file and removes the log and its index, so a closed
//   database is one file. It is called once nothing accesses the database any more (at exit, after the services
//   stopped); an access after it throws std::logic_error.
//
// Callers bind the closure to a named variable before awaiting (`auto body = ...; co_await writer->read(body);`),
// as the g++ 12 rule of async/actor.h asks.
class DatabaseWriter {
 public:
  explicit DatabaseWriter(std::unique_ptr<SQLite::Database> connection);
  // `readers` are read-only connections to the same file (in write-ahead-log mode, so reading never blocks).
  // `logCopier`, a writable connection to the same file, copies the log into the database on a thread of its own,
  // so that the next write never waits for that copy (that thread also frees finished writes); without it the
  // writer copies the log itself. `pacedFiles`, the file layer that `connection` and `logCopier` were opened with if
  // any, is kept until both close.
  DatabaseWriter(std::unique_ptr<SQLite::Database> connection, std::vector<std::unique_ptr<SQLite::Database>> readers,
                 std::unique_ptr<SQLite::Database> logCopier = nullptr,
                 std::unique_ptr<PacedWritebackFiles> pacedFiles = nullptr);
  DatabaseWriter(const DatabaseWriter&) = delete;
  DatabaseWriter& operator=(const DatabaseWriter&) = delete;
  ~DatabaseWriter();

  // Lets queued accesses finish, then closes every connection. Idempotent; not to be called from an access.
  void close();

  template <class F>
  auto read(F body) -> asio::awaitable<std::invoke_result_t<F&, SQLite::Database&>> {
    throwIfClosed();
    if (readers_.empty()) {
      return offload(queue_, [this, body = std::move(body)]() mutable {
        return classifyingDatabaseErrors([&]() -> decltype(auto) { return body(connection()); });
      });
    }
    Reader& reader = leastBusyReader();
    return offload(reader.queue, [&reader, body = std::move(body)]() mutable {
      const BusyMark mark(reader);
      return classifyingDatabaseErrors([&]() -> decltype(auto) { return body(*reader.connection); });
    });
  }

  template <class F>
  auto write(F body, WriteDurability durability = WriteDurability::synced,
             WritePattern pattern = WritePattern::ordinary)
      -> asio::awaitable<std::invoke_result_t<F&, SQLite::Database&>> {
    throwIfClosed();
    using R = std::invoke_result_t<F&, SQLite::Database&>;
    using Value = detail::OffloadValue<R>;
    auto initiation = [this, durability, pattern](auto handler, F body) {
      struct Slot {
        F body;
        detail::PendingCompletion<std::exception_ptr, Value> completion;
        std::exception_ptr error;
        Value value;
      };
      auto slot = std::make_shared<Slot>(Slot{std::move(body),
                                              detail::PendingCompletion<std::exception_ptr, Value>(std::move(handler)),
                                              nullptr, std::nullopt});
      auto run = [slot](SQLite::Database& db) {
        slot->error = nullptr;  // a write may run again after another write of its batch failed
        auto body = [&slot, &db]() -> R { return classifyingDatabaseErrors([&]() -> R { return slot->body(db); }); };
        slot->value = detail::runCatching<R>(body, slot->error);
        return slot->error == nullptr;
      };
      auto finish = [slot](std::exception_ptr commitError) {
        if (slot->error) {
          slot->completion.complete(slot->error, std::nullopt);
        } else if (commitError) {
          slot->completion.complete(commitError, std::nullopt);
        } else {
          slot->completion.complete(nullptr, std::move(slot->value));
        }
      };
      enqueueWrite(QueuedWrite{std::move(run), std::move(finish), durability, pattern});
    };
    auto outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Value)>(
        initiation, asio::use_awaitable, std::move(body));
    if constexpr (!std::is_void_v<R>) {
      co_return std::move(*outcome);
    }
  }

  // Completes once every log copy that commits before this call asked for has run (for tests and benchmarks that
  // measure the file or time what follows a copy).
  asio::awaitable<void> logCopied();

  bool isWriterThread() const { return executor_.isCurrentThread(); }
  // How many read-only connections serve reads (0: reads run on the writer's connection).
  std::size_t readerCount() const { return readers_.size(); }

 private:
  struct QueuedWrite {
    std::function<bool(SQLite::Database&)> run;      // true when the closure returned, false when it threw
    std::function<void(std::exception_ptr)> finish;  // resumes the caller: its own error, else the commit's, else ok
    WriteDurability durability = WriteDurability::synced;
    WritePattern pattern = WritePattern::ordinary;
  };

  struct Reader {
    explicit Reader(std::unique_ptr<SQLite::Database> db);
    std::unique_ptr<SQLite::Database> connection;
    SerialExecutor executor;  // destroyed before the connection: it runs what is queued first
    SerialExecutor::executor_type queue;
    std::atomic<int> busy{0};
  };

  struct BusyMark {
    explicit BusyMark(Reader& reader) : reader(reader) {}
    ~BusyMark() { reader.busy.fetch_sub(1); }
    Reader& reader;
  };

  SQLite::Database& connection();
  void throwIfClosed() const;
  Reader& leastBusyReader();
  void enqueueWrite(QueuedWrite write);
  // On the writer thread: runs every queued write inside one transaction, commits, then resumes their callers.
  void drainWrites();
  // On the writer thread, after a commit's callers resumed: has the log copied into the database once it has grown
  // to SQLite's automatic checkpoint size, which this replaces, or, after a commit of a stream (`streaming`), to the
  // stream's far larger size. The copy runs on the log copier's thread when there is one: a passive copy there
  // never holds the writer's lock, so the writes after it commit while it runs.
  void checkpointLargeLog(SQLite::Database& db, bool streaming);
  static void copyLog(SQLite::Database& db);
  // On the writer thread, after their callers resumed: hands the writes of a batch to the log copier's thread,
  // where their closures and whatever they hold are destroyed; the writer goes on to the next batch.
  void freeOffTheWriterPath(std::vector<QueuedWrite> finished);
  // On the writer thread, before a batch's transaction: syncs its commit unless every write of it is refetchable,
  // and gives the cache the size the batch's pattern asks for.
  void chooseCommitSync(SQLite::Database& db, const std::vector<QueuedWrite>& batch);
  void chooseCacheSize(SQLite::Database& db, bool streaming);

  static constexpr int checkpointLogPages = 1000;
  // A first sync of 10,000 messages logs about 8,000 pages (32 MB).
  static constexpr int streamCheckpointLogPages = 25000;
  // A stream's batch writes a few hundred pages, and a few batches may share a commit.
  static constexpr int streamCacheKibibytes = 8 * 1024;

  std::unique_ptr<PacedWritebackFiles> pacedFiles_;  // outlives the writer's and the copier's connections
  std::unique_ptr<SQLite::Database> connection_;
  PreparedStatements statements_;  // the connection's, finalized before it closes (writer thread only)
  SummaryIndexCache indexCache_;   // listens to the connection until it closes (writer thread only)
  SerialExecutor executor_;        // destroyed before the connection: it runs what is queued first
  // Kept as a member: offload holds its executor argument by reference until the awaiting caller resumes.
  SerialExecutor::executor_type queue_;
  std::mutex pendingLock_;
  std::vector<QueuedWrite> pending_;
  bool drainPosted_ = false;
  int logPages_ = 0;  // pages in the write-ahead log after the last commit (writer thread only)
  // The connection's own synchronous level, kept for synced commits, and the level in effect (writer thread only).
  // Refetchable batches lower it to NORMAL only under write-ahead logging, where that keeps the database consistent.
  int syncedLevel_ = 0;
  int levelInEffect_ = 0;
  bool logged_ = false;
  // The connection's own cache size (the pragma's value), and whether the smaller one of a stream is in effect.
  int cacheSize_ = 0;
  std::int64_t cacheKibibytes_ = 0;
  bool streamCache_ = false;
  // The log copier's connection and thread (none for a database without a log), and whether a copy is queued
  // there and not begun (writer thread and copier thread).
  std::unique_ptr<SQLite::Database> logCopier_;
  std::unique_ptr<SerialExecutor> copierExecutor_;
  std::atomic<bool> copyQueued_{false};
  std::vector<std::unique_ptr<Reader>> readers_;  // destroyed first: the writer's connection closes last
  std::atomic<bool> closed_{false};
};

}  // namespace tolvanic
