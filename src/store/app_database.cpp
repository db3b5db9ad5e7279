#include "store/app_database.h"

#include "store/migrations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tolvanic {
namespace {

// SQLite gives its journal the permissions of the database file, so creating the file owner-only covers both.
void createOwnerOnly(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
  }
}

AppDatabase migrated(std::unique_ptr<SQLite::Database> connection) {
  connection->exec("PRAGMA foreign_keys = ON");
  applySchemaMigrations(*connection);
  return AppDatabase{std::make_shared<DatabaseWriter>(std::move(connection))};
}

}  // namespace

AppDatabase AppDatabase::open(const std::filesystem::path& path) {
  createOwnerOnly(path);
  return migrated(std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
}

AppDatabase AppDatabase::openInMemory() {
  return migrated(std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE));
}

}  // namespace tolvanic
