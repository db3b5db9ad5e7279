#include "store/app_database.h"

#include "store/migrations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace tolvanic {
namespace {

// SQLite gives its journal, write-ahead log and shared index the permissions of the database file, so creating the file owner-only covers both.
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

// Reads run on connections of their own so that a page never waits behind a write transaction.
constexpr int readerConnections = 2;
// A reader can meet a short lock while the log is checkpointed or recovered; it waits for that instead of failing.
constexpr int readerBusyTimeoutMilliseconds = 5000;

// The writer's page cache: a later sync of a large mailbox changes a few thousand pages scattered over the table and
// its indexes in one transaction, and walks an index of every message. SQLite's default of 2 MiB spilled those
// pages into the log before the commit and read them back, several times a reconciliation. The cache only grows as
// pages are used.
constexpr int writerCacheKibibytes = 64 * 1024;

// A step of the writes to the log and of the log copy's to the database file, synced before the next: a few
// milliseconds of a disk's writing.
constexpr std::int64_t writebackStepBytes = 1 << 20;

// Every row written through the full-text triggers saves the pages it changes in a statement journal; kept in a
// temporary file that costs a write system call per page, which made a 10,000-message reconciliation three times
// slower. Sorts for pages stay in memory too.
void keepTemporaryDataInMemory(SQLite::Database& connection) { connection.exec("PRAGMA temp_store = MEMORY"); }

void migrate(SQLite::Database& connection) {
  connection.exec("PRAGMA foreign_keys = ON");
  applySchemaMigrations(connection);
}

AppDatabase openCreated(const std::filesystem::path& path) {
  // The writer and the log copier write through it: a large transaction's log and a copy into the database file are
  // synced in steps on their way, so that a commit's sync after or beside them never waits for all of them.
  auto pacedFiles = std::make_unique<PacedWritebackFiles>(writebackStepBytes,
                                                          PacedWritebackFiles::databaseFile | PacedWritebackFiles::log);
  // Only the writer's thread uses the connection (the opening thread before it): SQLite need not lock it around
  // every call, which a walk over a large mailbox's index makes hundreds of thousands of times.
  auto connection = std::make_unique<SQLite::Database>(
      path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 0, pacedFiles->name());
  // Write-ahead logging lets readers go on while a write transaction is open; a commit still reaches the disk
  // before it is reported (synchronous FULL syncs the log on each commit), unless it holds only writes of what the
  // next sync fetches again (the writer lowers the level to NORMAL for those).
  const std::string journalMode = connection->execAndGet("PRAGMA journal_mode = WAL").getString();
  connection->exec("PRAGMA synchronous = FULL");
  keepTemporaryDataInMemory(*connection);
  connection->exec("PRAGMA cache_size = " + std::to_string(-writerCacheKibibytes));
  migrate(*connection);
  std::vector<std::unique_ptr<SQLite::Database>> readers;
  std::unique_ptr<SQLite::Database> logCopier;
  if (journalMode == "wal") {
    for (int i = 0; i < readerConnections; ++i) {
      readers.push_back(
          std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READONLY, readerBusyTimeoutMilliseconds));
      keepTemporaryDataInMemory(*readers.back());
    }
    // Copies the log on its own thread; it syncs the database file as the writer syncs the log.
    logCopier = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, 0,
                                                   pacedFiles->name());
    logCopier->exec("PRAGMA synchronous = FULL");
  }
  // Without the log (a file system that cannot share its index) readers would block on writes: they stay on the
  // writer's connection then.
  return AppDatabase{std::make_shared<DatabaseWriter>(std::move(connection), std::move(readers), std::move(logCopier),
                                                      std::move(pacedFiles))};
}

AppDatabase openInMemoryUnclassified() {
  auto connection = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  keepTemporaryDataInMemory(*connection);
  migrate(*connection);
  return AppDatabase{std::make_shared<DatabaseWriter>(std::move(connection))};
}

}  // namespace

AppDatabase AppDatabase::open(const std::filesystem::path& path) {
  createOwnerOnly(path);
  return classifyingDatabaseErrors([&] { return openCreated(path); });
}

AppDatabase AppDatabase::openInMemory() {
  return classifyingDatabaseErrors([] { return openInMemoryUnclassified(); });
}

}  // namespace tolvanic
