#include "store/paced_writeback.h"
#include "store/sql.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

namespace tolvanic {
namespace {

// A commit through the layer writes only the log, untouched; copying the log then writes the database file in steps,
// and the file reads back whole through the default layer.
TEST(PacedWritebackFiles, TheLogCopyWritesTheDatabaseFileInStepsAndLosesNothing) {
  constexpr std::int64_t step = 256 * 1024;
  constexpr int rows = 40;
  constexpr int rowBytes = 200000;
  TempDir folder;
  const auto path = (folder.path() / "paced.sqlite").string();
  PacedWritebackFiles files(step);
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

}  // namespace
}  // namespace tolvanic
