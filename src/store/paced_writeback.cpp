#include "store/paced_writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <new>
#include <string>

namespace tolvanic {

// The real file lives right behind this header in the memory SQLite gives the layer.
struct PacedWritebackFiles::File {
  sqlite3_file base{};
  PacedWritebackFiles* owner = nullptr;
  // A descriptor of the layer's own for the steps' syncs of a log, which run beside the writes: the real layer's
  // file keeps state shared by its connections and is only for the thread SQLite calls the layer on.
  int fd = -1;
  std::int64_t unsynced = 0;  // bytes written since the last step or sync
  std::future<int> step;      // the step's sync in flight, if any: 0 or its errno

  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }

  // Waits for the step in flight, if any; false when its sync failed.
  bool finishStep() { return !step.valid() || step.get() == 0; }
  // The step's sync starts beside the writes that follow it.
  bool startStep() {
    if (!finishStep()) {
      return false;
    }
    auto synced = std::make_shared<std::promise<int>>();
    step = synced->get_future();
    owner->syncs_.post("store: log step sync",
                       [synced, fd = fd] { synced->set_value(::fdatasync(fd) == 0 ? 0 : errno); });
    return true;
  }
};

PacedWritebackFiles::PacedWritebackFiles(std::int64_t stepBytes, int kinds)
    : stepBytes_(stepBytes),
      kinds_(kinds),
      name_("tolvanic-paced-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
  real_ = sqlite3_vfs_find(nullptr);
  paced_ = *real_;
  paced_.zName = name_.c_str();
  paced_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
  paced_.pAppData = this;
  paced_.pNext = nullptr;
  paced_.xOpen = &PacedWritebackFiles::open;
  sqlite3_vfs_register(&paced_, 0);
}

PacedWritebackFiles::~PacedWritebackFiles() { sqlite3_vfs_unregister(&paced_); }

int PacedWritebackFiles::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  auto* self = static_cast<PacedWritebackFiles*>(vfs->pAppData);
  const bool paced = ((self->kinds_ & databaseFile) != 0 && (flags & SQLITE_OPEN_MAIN_DB) != 0) ||
                     ((self->kinds_ & log) != 0 && (flags & SQLITE_OPEN_WAL) != 0);
  if (!paced || name == nullptr) {
    return self->real_->xOpen(self->real_, name, f, flags, outFlags);
  }
  auto* file = new (f) File;
  const int rc = self->real_->xOpen(self->real_, name, file->real(), flags, outFlags);
  if (rc != SQLITE_OK) {
    if (file->real()->pMethods != nullptr) {
      file->real()->pMethods->xClose(file->real());
    }
    file->~File();
    return rc;
  }
  file->owner = self;
  // A log's steps are synced beside the writes. A database file's are synced through the real layer, on the thread
  // that writes them: closing any descriptor of a file drops every lock this process holds on it, those of the
  // other connections too, and the real layer keeps its descriptors open while a lock stands; a log has no locks.
  // Without a descriptor, each step is synced through the real layer.
  if ((flags & SQLITE_OPEN_WAL) != 0) file->fd = ::open(name, O_RDONLY | O_CLOEXEC);
  file->base.pMethods = &methods;
  return SQLITE_OK;
}

int PacedWritebackFiles::write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  auto* file = reinterpret_cast<File*>(f);
  if (file->step.valid() && file->step.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
      !file->finishStep()) {
    return SQLITE_IOERR_FSYNC;
  }
  const int rc = file->real()->pMethods->xWrite(file->real(), data, amount, offset);
  if (rc != SQLITE_OK) {
    return rc;
  }
  file->unsynced += amount;
  if (file->unsynced < file->owner->stepBytes_) {
    return SQLITE_OK;
  }
  // The whole file, whatever was written where: a log begun again from its start is synced like one that grows.
  file->owner->steps_.fetch_add(1);
  if (file->fd < 0) {
    return sync(f, SQLITE_SYNC_NORMAL);
  }
  file->unsynced = 0;
  return file->startStep() ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int PacedWritebackFiles::sync(sqlite3_file* f, int flags) {
  auto* file = reinterpret_cast<File*>(f);
  const bool stepSynced = file->finishStep();
  const int rc = file->real()->pMethods->xSync(file->real(), flags);
  if (rc != SQLITE_OK) {
    return rc;
  }
  file->unsynced = 0;
  return stepSynced ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int PacedWritebackFiles::close(sqlite3_file* f) {
  auto* file = reinterpret_cast<File*>(f);
  file->finishStep();  // its descriptor is in use until then
  if (file->fd >= 0) {
    ::close(file->fd);
  }
  const int rc = file->real()->pMethods->xClose(file->real());
  file->~File();
  return rc;
}

const sqlite3_io_methods PacedWritebackFiles::methods = {
    3,
    &PacedWritebackFiles::close,
    [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
      return File::real(f)->pMethods->xRead(File::real(f), data, amount, offset);
    },
    &PacedWritebackFiles::write,
    [](sqlite3_file* f, sqlite3_int64 size) { return File::real(f)->pMethods->xTruncate(File::real(f), size); },
    &PacedWritebackFiles::sync,
    [](sqlite3_file* f, sqlite3_int64* size) { return File::real(f)->pMethods->xFileSize(File::real(f), size); },
    [](sqlite3_file* f, int lock) { return File::real(f)->pMethods->xLock(File::real(f), lock); },
    [](sqlite3_file* f, int lock) { return File::real(f)->pMethods->xUnlock(File::real(f), lock); },
    [](sqlite3_file* f, int* out) { return File::real(f)->pMethods->xCheckReservedLock(File::real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return File::real(f)->pMethods->xFileControl(File::real(f), op, arg); },
    [](sqlite3_file* f) { return File::real(f)->pMethods->xSectorSize(File::real(f)); },
    [](sqlite3_file* f) { return File::real(f)->pMethods->xDeviceCharacteristics(File::real(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
      return File::real(f)->pMethods->xShmMap(File::real(f), region, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return File::real(f)->pMethods->xShmLock(File::real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { File::real(f)->pMethods->xShmBarrier(File::real(f)); },
    [](sqlite3_file* f, int deleteFlag) { return File::real(f)->pMethods->xShmUnmap(File::real(f), deleteFlag); },
    [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
      return File::real(f)->pMethods->xFetch(File::real(f), offset, amount, out);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
      return File::real(f)->pMethods->xUnfetch(File::real(f), offset, page);
    },
};

}  // namespace tolvanic
