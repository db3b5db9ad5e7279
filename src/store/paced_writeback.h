#pragma once

// A SQLite file layer for the connection that copies the write-ahead log into the database (internal to the store).

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace tolvanic {

// Over the process's default file layer (the one in effect when it is made), under a name of its own that a
// connection opens with: every `stepBytes` written to a database file are handed to the disk and waited for before
// more are written. A log copy writes tens of megabytes of scattered pages and syncs them once at its end; left to
// that sync, the disk queues all of them at once, and a small commit's sync of the log beside it (on ext4 a commit
// of the file system's journal) waits behind the lot, for up to a second. In steps, a sync beside the copy waits
// for one step at most. The copy's own sync at its end still makes it durable; the steps only write earlier.
// It outlives every connection opened with it.
class PacedWritebackFiles {
 public:
  explicit PacedWritebackFiles(std::int64_t stepBytes);
  PacedWritebackFiles(const PacedWritebackFiles&) = delete;
  PacedWritebackFiles& operator=(const PacedWritebackFiles&) = delete;
  ~PacedWritebackFiles();

  const std::string& name() const { return name_; }
  // How many steps were handed to the disk so far.
  std::int64_t steps() const { return steps_.load(); }

 private:
  struct File;
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags);
  static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset);
  static int close(sqlite3_file* f);
  static const sqlite3_io_methods methods;

  std::int64_t stepBytes_;
  std::string name_;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs paced_{};
  std::atomic<std::int64_t> steps_{0};
};

}  // namespace tolvanic
