#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// File checks and digests used to validate and install the browser runtime.
namespace tolvanic {

// The non-empty components between "/" separators.
std::vector<std::string_view> pathComponents(std::string_view path);

// Not empty, not absolute, not "." and without a ".." component: a path that stays inside the folder
// it is joined to (symbolic links aside; the installer checks those after unpacking).
bool isSafeRelativePath(std::string_view path);

// A regular file itself, not reached through a final symbolic link.
bool isRegularFile(const std::filesystem::path& path);

// A file the current user may execute (symbolic links followed).
bool isExecutableFile(const std::filesystem::path& path);

// Anything at all at the path (symbolic links followed).
bool pathExists(const std::filesystem::path& path);

// The signed browser application: a folder (not a link to one) holding each required file as a
// regular file.
bool isValidBrowserAppBundle(const std::filesystem::path& path);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFileText(const std::filesystem::path& path);

// An incremental SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* bytes, std::size_t size);
  // Feeds the file's bytes in 1 MiB chunks. Throws std::system_error when it cannot be opened or read.
  void updateWithFile(const std::filesystem::path& path);
  // Lower-case hexadecimal, two digits per byte. Ends the computation.
  std::string hexDigest();

 private:
  struct Context;
  Context* context_;
};

// SHA-256 of the file's bytes as 64 lower-case hexadecimal digits, read in 1 MiB chunks.
// Throws std::system_error when the file cannot be opened or read.
std::string fileSHA256Hex(const std::filesystem::path& path);

// The first "<major>.<minor>" in the text whose digit runs are not part of longer runs, e.g.
// "Python 3.12.4" gives (3, 12); nothing when there is none or a number does not fit.
std::optional<std::pair<std::int64_t, std::int64_t>> parsePythonVersion(std::string_view text);

}  // namespace tolvanic
