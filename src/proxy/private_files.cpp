/*
 * Creates folders and files that only their owner can use, replaces files in one step and reads
 * the end of a log. Modes are set explicitly on folders and descriptors, so items that already
 * existed are tightened as well.
 */
#include "proxy/private_files.h"

#include "common/text.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"

namespace tolvanic {
namespace fs = std::filesystem;

void ensurePrivateDirectory(const fs::path& path) {
  std::vector<fs::path> missing;
  // Collects missing folders from the deepest up: for a/b/c with only a present, c and then b,
  // which the reverse loop creates as b, then c.
  for (fs::path p = path; !p.empty() && !fs::exists(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another thread or process may have created the folder since the
    // check.
    if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      throw fs::filesystem_error("mkdir", *it, std::error_code(errno, std::generic_category()));
  }
  if (!fs::is_directory(path))
    throw fs::filesystem_error("not a directory", path, std::make_error_code(std::errc::not_a_directory));
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

void writePrivateFileAtomically(const fs::path& path, std::string_view text) {
  // The temporary file sits in the same folder because rename cannot cross file systems.
  std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(pattern.data());  // mkstemp creates the file 0600
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkstemp " + pattern);
  auto fail = [&](const char* what) {
    // close and unlink may overwrite errno, so it is saved first.
    int error = errno;
    close(fd);
    unlink(pattern.c_str());
    throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
  };
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    written += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that a crash does not leave the new name on
  // incomplete contents.
  if (fsync(fd) != 0) fail("fsync");
  if (close(fd) != 0) {
    int error = errno;
    unlink(pattern.c_str());
    throw std::system_error(error, std::generic_category(), "close " + path.string());
  }
  if (rename(pattern.c_str(), path.c_str()) != 0) {
    int error = errno;
    unlink(pattern.c_str());
    throw std::system_error(error, std::generic_category(), "rename " + path.string());
  }
}

int createPrivateFile(const fs::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // The mode given to open applies only to a new file; this also covers one that existed.
  if (fchmod(fd, 0600) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::string readFileTail(const fs::path& path, std::size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
  // With size 1000 and maxBytes 300 reading starts at 700; a shorter file is read from 0.
  std::size_t start = size > maxBytes ? size - maxBytes : 0;
  in.seekg(static_cast<std::streamoff>(start));
  std::string bytes(size - start, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return replacingInvalidUtf8(bytes);
}

}  // namespace tolvanic
