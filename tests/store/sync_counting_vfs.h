#pragma once

// A SQLite file layer over the default one that counts the syncs of write-ahead logs and of every other file, and
// can hold the syncs of every other file (the database's, which only a log copy makes) until they are released.
// While an instance lives it is the default file layer of the process, so connections opened the usual way go
// through it; the previous default comes back when it ends. One instance at a time.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace tolvanic {

class SyncCountingVfs {
 public:
  SyncCountingVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    counting_ = *real_;
    counting_.zName = "tolvanic-sync-counting";
    counting_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    counting_.pAppData = this;
    counting_.xOpen = &SyncCountingVfs::open;
    instance_ = this;
    sqlite3_vfs_register(&counting_, 1);
  }
  SyncCountingVfs(const SyncCountingVfs&) = delete;
  SyncCountingVfs& operator=(const SyncCountingVfs&) = delete;
  ~SyncCountingVfs() {
    sqlite3_vfs_unregister(&counting_);
    sqlite3_vfs_register(real_, 1);
    instance_ = nullptr;
  }

  int logSyncs() const { return logSyncs_.load(); }
  int otherSyncs() const { return otherSyncs_.load(); }
  void reset() {
    logSyncs_ = 0;
    otherSyncs_ = 0;
  }

  // From now on a sync of a file other than a log waits until releaseOtherSyncs().
  void holdOtherSyncs() {
    std::lock_guard lock(holdLock_);
    holding_ = true;
  }
  // Whether a sync came to wait within `limit`.
  bool awaitHeldSync(std::chrono::milliseconds limit) {
    std::unique_lock lock(holdLock_);
    return holdChanged_.wait_for(lock, limit, [this] { return held_ > 0; });
  }
  void releaseOtherSyncs() {
    {
      std::lock_guard lock(holdLock_);
      holding_ = false;
    }
    holdChanged_.notify_all();
  }

 private:
  // The real file lives right behind this header in the memory SQLite gives the layer.
  struct File {
    sqlite3_file base;
    bool isLog;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static File* file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
  static sqlite3_file* real(sqlite3_file* f) { return file(f)->real(); }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* self = static_cast<SyncCountingVfs*>(vfs->pAppData);
    File* wrapped = file(f);
    std::memset(wrapped, 0, sizeof(File));
    const int rc = self->real_->xOpen(self->real_, name, wrapped->real(), flags, outFlags);
    if (rc == SQLITE_OK) {
      wrapped->isLog = (flags & SQLITE_OPEN_WAL) != 0;
      wrapped->base.pMethods = &methods;
    }
    return rc;
  }

  static int sync(sqlite3_file* f, int flags) {
    (file(f)->isLog ? instance_->logSyncs_ : instance_->otherSyncs_).fetch_add(1);
    if (!file(f)->isLog) {
      instance_->waitWhileHolding();
    }
    return real(f)->pMethods->xSync(real(f), flags);
  }

  void waitWhileHolding() {
    std::unique_lock lock(holdLock_);
    if (!holding_) {
      return;
    }
    ++held_;
    holdChanged_.notify_all();
    holdChanged_.wait(lock, [this] { return !holding_; });
    --held_;
  }

  static constexpr sqlite3_io_methods methods = {
      3,
      [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
      [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
        return real(f)->pMethods->xRead(real(f), data, amount, offset);
      },
      [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        return real(f)->pMethods->xWrite(real(f), data, amount, offset);
      },
      [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
      &SyncCountingVfs::sync,
      [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
      [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
      [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
      [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
      [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
      [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
      [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
      [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
      },
      [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
      },
      [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
      [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); },
      [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return real(f)->pMethods->xFetch(real(f), offset, amount, out);
      },
      [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return real(f)->pMethods->xUnfetch(real(f), offset, page);
      },
  };

  static inline SyncCountingVfs* instance_ = nullptr;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs counting_{};
  std::atomic<int> logSyncs_{0};
  std::atomic<int> otherSyncs_{0};
  std::mutex holdLock_;
  std::condition_variable holdChanged_;
  bool holding_ = false;
  int held_ = 0;
};

}  // namespace tolvanic
