#pragma once

#include <filesystem>

namespace tolvanic {

// A fresh folder under /tmp, mode 0755 so that servers running as other users (dovecot, dovenull) can traverse it.
// Removed with everything inside when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tolvanic
