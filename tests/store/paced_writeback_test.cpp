#include "store/paced_writeback.h"
#include "store/sql.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace tolvanic {
namespace {

// Enough rows of a size for many steps of the files.
constexpr int rows = 40;
constexpr int rowBytes = 200000;

// Pacing the database file only, a commit through the layer writes only the log, untouched; copying the log then
// writes the database file in steps, and the file reads back whole through the default layer.
TEST(PacedWritebackFiles, TheLogCopyWritesTheDatabaseFileInStepsAndLosesNothing) {
  constexpr std::int64_t step = 256 * 1024;
  TempDir folder;
  const auto path = (folder.path() / "paced.sqlite").string();
  PacedWritebackFiles files(step, PacedWritebackFiles::databaseFile);
  {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, files.name());
    db.execAndGet("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA wal_autocheckpoint = 0");
    db.exec("CREATE TABLE blobs (id INTEGER PRIMARY KEY, payload BLOB)");
    db.exec("BEGIN");
    for (int i = 0; i < rows; ++i) {
      executeSql(db, "INSERT INTO blobs (payload) VALUES (randomblob(?))", {std::int64_t{rowBytes}});
    }
    db.exec("COMMIT");
    EXPECT_EQ(files.steps(), 0) << "the log's writes were paced";
    db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_GE(files.steps(), std::int64_t{rows} * rowBytes / step - 1);
  }
  SQLite::Database reopened(path, SQLite::OPEN_READONLY);
  EXPECT_EQ(*fetchInteger(reopened, "SELECT COUNT(*) FROM blobs WHERE length(payload) = 200000"), rows);
  EXPECT_EQ(reopened.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

void insertBlobs(SQLite::Database& db, int count, int bytes) {
  db.exec("BEGIN");
  for (int i = 0; i < count; ++i) {
    executeSql(db, "INSERT INTO blobs (payload) VALUES (randomblob(?))", {std::int64_t{bytes}});
  }
  db.exec("COMMIT");
}

// A transaction of megabytes syncs its log in steps as it writes it, also when it is not synced at its commit and
// when the log begins again from its start after a copy; a small one syncs nothing before its commit; and every row
// reads back.
TEST(PacedWritebackFiles, ALargeTransactionSyncsItsLogInStepsAndLosesNothing) {
  constexpr std::int64_t step = 256 * 1024;
  TempDir folder;
  const auto path = folder.path() / "paced.sqlite";
  PacedWritebackFiles files(step, PacedWritebackFiles::log);
  {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, files.name());
    db.execAndGet("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA wal_autocheckpoint = 0");
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec("CREATE TABLE blobs (id INTEGER PRIMARY KEY, payload BLOB)");
    insertBlobs(db, 1, 1000);
    EXPECT_EQ(files.steps(), 0) << "a small transaction's log was synced in steps";

    insertBlobs(db, rows, rowBytes);
    EXPECT_GE(files.steps(), std::int64_t{rows} * rowBytes / step - 1);
    const auto logBytes = std::filesystem::file_size(folder.path() / "paced.sqlite-wal");

    // Copied whole, the log is written again from its start by the next transaction.
    db.execAndGet("PRAGMA wal_checkpoint(PASSIVE)");
    db.exec("PRAGMA synchronous = FULL");
    const auto stepsBefore = files.steps();
    insertBlobs(db, rows / 2, rowBytes);
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "paced.sqlite-wal"), logBytes) << "the log was not reset";
    EXPECT_GE(files.steps() - stepsBefore, std::int64_t{rows / 2} * rowBytes / step - 1);

    // Synced at its commit, the log counts its next step from there.
    const auto stepsAfterCommit = files.steps();
    insertBlobs(db, 1, 1000);
    EXPECT_EQ(files.steps(), stepsAfterCommit);
  }
  SQLite::Database reopened(path.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(*fetchInteger(reopened, "SELECT COUNT(*) FROM blobs WHERE length(payload) = 200000"), rows + rows / 2);
  EXPECT_EQ(*fetchInteger(reopened, "SELECT COUNT(*) FROM blobs"), rows + rows / 2 + 2);
  EXPECT_EQ(reopened.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// Unsynced at its commit, a large transaction's log is closed with its last step's sync still under way: the close
// waits for it, and every row reads back from the log another connection kept from being copied.
TEST(PacedWritebackFiles, ALogClosedAsItsLastStepSyncsLosesNothing) {
  constexpr std::int64_t step = 64 * 1024;
  TempDir folder;
  const auto path = (folder.path() / "paced.sqlite").string();
  PacedWritebackFiles files(step, PacedWritebackFiles::databaseFile | PacedWritebackFiles::log);
  SQLite::Database keeper(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  keeper.execAndGet("PRAGMA journal_mode = WAL");
  keeper.exec("CREATE TABLE blobs (id INTEGER PRIMARY KEY, payload BLOB)");
  for (int round = 0; round < 3; ++round) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE, 0, files.name());
    db.exec("PRAGMA wal_autocheckpoint = 0");
    db.exec("PRAGMA synchronous = OFF");
    insertBlobs(db, rows, rowBytes);
  }
  EXPECT_GE(files.steps(), 3 * std::int64_t{rows} * rowBytes / step - 3);
  EXPECT_EQ(*fetchInteger(keeper, "SELECT COUNT(*) FROM blobs WHERE length(payload) = 200000"), 3 * rows);
  EXPECT_EQ(keeper.execAndGet("PRAGMA integrity_check").getString(), "ok");
  {
    SQLite::Database db(path, SQLite::OPEN_READWRITE, 0, files.name());
    db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  SQLite::Database reopened(path, SQLite::OPEN_READONLY);
  EXPECT_EQ(*fetchInteger(reopened, "SELECT COUNT(*) FROM blobs WHERE length(payload) = 200000"), 3 * rows);
  EXPECT_EQ(reopened.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// A connection through the layer that opens and closes a database file leaves the locks of the process's other
// connections on it standing: closing any descriptor of a file drops every lock the process holds on it.
TEST(PacedWritebackFiles, ClosingAPacedConnectionLeavesTheOtherConnectionsLocks) {
  TempDir folder;
  const auto path = (folder.path() / "paced.sqlite").string();
  SQLite::Database holder(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  holder.exec("CREATE TABLE blobs (id INTEGER PRIMARY KEY, payload BLOB)");
  holder.exec("BEGIN");
  ASSERT_EQ(*fetchInteger(holder, "SELECT COUNT(*) FROM blobs"), 0);  // a read lock, held until the transaction ends
  PacedWritebackFiles files(256 * 1024, PacedWritebackFiles::databaseFile | PacedWritebackFiles::log);
  {
    SQLite::Database paced(path, SQLite::OPEN_READONLY, 0, files.name());
    EXPECT_EQ(*fetchInteger(paced, "SELECT COUNT(*) FROM blobs"), 0);
  }
  // Another process asks whether it could write-lock the range a reader locks.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000002;  // where readers lock
    lock.l_len = 510;
    const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder's read lock was dropped";
  holder.exec("COMMIT");
}

}  // namespace
}  // namespace tolvanic
