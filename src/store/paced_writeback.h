#pragma once

// A SQLite file layer for the store's writing connections: the write-ahead log and the database file are synced
// in steps as they are written (internal to the store).

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "async/serial_executor.h"

namespace tolvanic {

// Over the process's default file layer (the one in effect when it is made), under a name of its own that a
// connection opens with: every `stepBytes` written to a file of the paced kinds are synced. A log's steps are synced on
// a thread of the layer's own while the next are written (a step's sync waits for the one before it, and so do the
// file's own syncs and its close); a database file's by the thread that writes it. A failed step's sync fails the
// file's next write or sync.
// A log copy writes tens of megabytes of scattered pages to the database file and syncs them once at its end; a
// large transaction that is not synced at its commit leaves as much of the log unsynced. A sync makes the disk write
// out its own cache, which holds everything written since the last sync of any file: left to a later sync, a small
// commit's sync of the log beside or after them waits for the lot, 50 to 200 milliseconds for 25 to 130 megabytes,
// even when the pages were handed to the disk on their way. In steps, such a sync waits for one step at most.
// The syncs of the connections stay where they were; the steps only make writes durable earlier. It outlives every
// connection opened with it.
class PacedWritebackFiles {
 public:
  // The kinds of file it paces; every other file is the real layer's own, untouched.
  enum Kind : int {
    databaseFile = 1,
    log = 2,  // the write-ahead log
  };

  PacedWritebackFiles(std::int64_t stepBytes, int kinds);
  PacedWritebackFiles(const PacedWritebackFiles&) = delete;
  PacedWritebackFiles& operator=(const PacedWritebackFiles&) = delete;
  ~PacedWritebackFiles();

  const std::string& name() const { return name_; }
  // How many steps were synced so far.
  std::int64_t steps() const { return steps_.load(); }

 private:
  struct File;
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags);
  static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset);
  static int sync(sqlite3_file* f, int flags);
  static int close(sqlite3_file* f);
  static const sqlite3_io_methods methods;

  std::int64_t stepBytes_;
  int kinds_;
  std::string name_;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs paced_{};
  std::atomic<std::int64_t> steps_{0};
  SerialExecutor syncs_{"tolvanic-dbstep"};  // the logs' step syncs, beside their writes
};

}  // namespace tolvanic
