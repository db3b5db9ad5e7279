#include "store/paced_writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace tolvanic {

// The real file lives right behind this header in the memory SQLite gives the layer.
struct PacedWritebackFiles::File {
  sqlite3_file base;
  PacedWritebackFiles* owner;
  int fd;               // a descriptor of its own for the writeback: the real layer keeps its own to itself
  std::int64_t unsent;  // bytes written since the last step, between `first` and `end`
  std::int64_t first;
  std::int64_t end;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }
};

PacedWritebackFiles::PacedWritebackFiles(std::int64_t stepBytes)
    : stepBytes_(stepBytes), name_("tolvanic-paced-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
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
  if ((flags & SQLITE_OPEN_MAIN_DB) == 0 || name == nullptr) {
    // Logs, journals and temporary files are the real layer's own, untouched.
    return self->real_->xOpen(self->real_, name, f, flags, outFlags);
  }
  auto* file = reinterpret_cast<File*>(f);
  std::memset(file, 0, sizeof(File));
  const int rc = self->real_->xOpen(self->real_, name, file->real(), flags, outFlags);
  if (rc != SQLITE_OK) {
    if (file->real()->pMethods != nullptr) {
      file->real()->pMethods->xClose(file->real());
    }
    return rc;
  }
  file->owner = self;
  file->fd = ::open(name, O_RDONLY | O_CLOEXEC);  // without it, writes go to the disk as the real layer sends them
  file->first = std::numeric_limits<std::int64_t>::max();
  file->base.pMethods = &methods;
  return SQLITE_OK;
}

int PacedWritebackFiles::write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  auto* file = reinterpret_cast<File*>(f);
  const int rc = file->real()->pMethods->xWrite(file->real(), data, amount, offset);
  if (rc != SQLITE_OK || file->fd < 0) {
    return rc;
  }
  file->unsent += amount;
  file->first = std::min<std::int64_t>(file->first, offset);
  file->end = std::max<std::int64_t>(file->end, offset + amount);
  if (file->unsent >= file->owner->stepBytes_) {
    // Waits for what is already on its way, sends this step and waits for it: never more than a step queued. No
    // flush of the disk's cache: the sync at the copy's end does that once for every step.
    ::sync_file_range(file->fd, file->first, file->end - file->first,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    file->owner->steps_.fetch_add(1);
    file->unsent = 0;
    file->first = std::numeric_limits<std::int64_t>::max();
    file->end = 0;
  }
  return SQLITE_OK;
}

int PacedWritebackFiles::close(sqlite3_file* f) {
  auto* file = reinterpret_cast<File*>(f);
  if (file->fd >= 0) {
    ::close(file->fd);
  }
  return file->real()->pMethods->xClose(file->real());
}

const sqlite3_io_methods PacedWritebackFiles::methods = {
    3,
    &PacedWritebackFiles::close,
    [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
      return File::real(f)->pMethods->xRead(File::real(f), data, amount, offset);
    },
    &PacedWritebackFiles::write,
    [](sqlite3_file* f, sqlite3_int64 size) { return File::real(f)->pMethods->xTruncate(File::real(f), size); },
    [](sqlite3_file* f, int flags) { return File::real(f)->pMethods->xSync(File::real(f), flags); },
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
