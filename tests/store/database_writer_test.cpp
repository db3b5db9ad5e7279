#include "store/app_database.h"
#include "store/sql.h"
#include "sync_counting_vfs.h"
#include "support/run_coroutine.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <filesystem>
#include <future>

#include <stdexcept>
#include <thread>

namespace tolvanic {
namespace {

std::int64_t rowCount(AppDatabase& database) {
  return awaitOn(database.writer->read(
      [](SQLite::Database& db) { return *fetchInteger(db, "SELECT COUNT(*) FROM proxy_profiles"); }));
}

asio::awaitable<void> insertProfile(std::shared_ptr<DatabaseWriter> writer, std::string id,
                                    WriteDurability durability = WriteDurability::synced) {
  auto insert = [id](SQLite::Database& db) {
    executeSql(
        db,
        "INSERT INTO proxy_profiles (id, name, source_kind, payload, updated_at) VALUES (?, 'n', 'manual', x'7B7D', '2024-01-01 00:00:00.000')",
        {id});
  };
  co_await writer->write(insert, durability);
}

TEST(DatabaseWriter, AccessRunsOnTheWriterThreadAndResumesTheCaller) {
  auto database = AppDatabase::openInMemory();
  asio::io_context context;
  std::thread::id insideAccess;
  std::thread::id afterAccess;
  awaitOn(context, [&]() -> asio::awaitable<void> {
    auto body = [&](SQLite::Database&) { insideAccess = std::this_thread::get_id(); };
    co_await database.writer->read(body);
    afterAccess = std::this_thread::get_id();
  });
  EXPECT_NE(insideAccess, std::this_thread::get_id());
  EXPECT_EQ(afterAccess, std::this_thread::get_id());
}

TEST(DatabaseWriter, WriteRollsBackWhenTheClosureThrows) {
  auto database = AppDatabase::openInMemory();
  auto failing = database.writer->write([](SQLite::Database& db) {
    executeSql(
        db,
        "INSERT INTO proxy_profiles (id, name, source_kind, payload, updated_at) VALUES ('A', 'n', 'manual', x'7B7D', '2024-01-01 00:00:00.000')");
    throw std::runtime_error("boom");
  });
  EXPECT_THROW(awaitOn(std::move(failing)), std::runtime_error);
  EXPECT_EQ(rowCount(database), 0);
}

TEST(DatabaseWriter, ManyCallersFromAPoolAllComplete) {
  auto database = AppDatabase::openInMemory();
  asio::thread_pool pool(4);
  std::vector<std::future<void>> done;
  for (int i = 0; i < 200; ++i) {
    done.push_back(startOn(pool, insertProfile(database.writer, "ID" + std::to_string(i))));
  }
  for (auto& each : done) {
    each.get();
  }
  pool.join();
  EXPECT_EQ(rowCount(database), 200);
}

// Inserts the profile "ID<n>"; the write throws after its insert when n is `failing`.
asio::awaitable<void> insertProfileFailingOn(std::shared_ptr<DatabaseWriter> writer, int n, int failing) {
  auto body = [n, failing](SQLite::Database& db) {
    executeSql(
        db,
        "INSERT INTO proxy_profiles (id, name, source_kind, payload, updated_at) VALUES (?, 'n', 'manual', x'7B7D', '2024-01-01 00:00:00.000')",
        {"ID" + std::to_string(n)});
    if (n == failing) {
      throw std::runtime_error("refused");
    }
  };
  co_await writer->write(body);
}

constexpr auto deadlockGuard = std::chrono::seconds(30);

// Holds the writer inside a write transaction (the profile row `id` inserted, not committed) until `release` is set.
struct HeldWrite {
  std::promise<void> entered;
  std::promise<void> release;
  std::future<void> done;

  explicit HeldWrite(AppDatabase& database, std::string id = "HELD",
                     WriteDurability durability = WriteDurability::synced) {
    auto body = [this, id](SQLite::Database& db) {
      executeSql(
          db,
          "INSERT INTO proxy_profiles (id, name, source_kind, payload, updated_at) VALUES (?, 'n', 'manual', x'7B7D', '2024-01-01 00:00:00.000')",
          {id});
      entered.set_value();
      release.get_future().wait();
    };
    done = std::async(std::launch::async,
                      [&database, body, durability] { awaitOn(database.writer->write(body, durability)); });
    entered.get_future().wait();
  }
};

TEST(DatabaseWriter, ReadCompletesWhileAWriteTransactionIsOpen) {
  TempDir folder;
  auto database = AppDatabase::open(folder.path() / AppDatabase::fileName);
  ASSERT_GE(database.writer->readerCount(), 1u);
  HeldWrite held(database);
  auto read = std::async(std::launch::async, [&database] { return rowCount(database); });
  const bool readFinished = read.wait_for(deadlockGuard) == std::future_status::ready;
  held.release.set_value();
  held.done.get();
  ASSERT_TRUE(readFinished) << "the read waited for the write transaction";
  EXPECT_EQ(read.get(), 0);  // the uncommitted row is not seen
  EXPECT_EQ(rowCount(database), 1);
}

// 8 MB of profile rows in one write: past an ordinary checkpoint's size.
void insertLargeProfiles(SQLite::Database& db) {
  for (int i = 0; i < 40; ++i) {
    executeSql(
        db,
        "INSERT INTO proxy_profiles (id, name, source_kind, payload, updated_at) VALUES (?, 'n', 'manual', zeroblob(200000), '2024-01-01 00:00:00.000')",
        {"P" + std::to_string(i)});
  }
}

// The log is copied back into the database file once a commit grew it past a checkpoint's size.
TEST(DatabaseWriter, ALargeCommitIsCopiedFromTheLogIntoTheDatabaseFile) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  auto database = AppDatabase::open(path);
  const auto sizeBefore = std::filesystem::file_size(path);
  awaitOn(database.writer->write(insertLargeProfiles));
  awaitOn(database.writer->logCopied());
  EXPECT_GT(std::filesystem::file_size(path), sizeBefore + 40 * 200000);
}

// The copy runs beside the writes that follow it: a write started while the copy is held inside (at its sync of the
// database file) commits, and the copy completes once let go.
TEST(DatabaseWriter, AWriteNeverWaitsForTheLogCopyOfACommitBeforeIt) {
  SyncCountingVfs vfs;
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  auto database = AppDatabase::open(path);
  const auto sizeBefore = std::filesystem::file_size(path);
  vfs.holdOtherSyncs();
  awaitOn(database.writer->write(insertLargeProfiles));
  ASSERT_TRUE(vfs.awaitHeldSync(deadlockGuard)) << "no log copy began";
  auto next = std::async(std::launch::async, [&database] { awaitOn(insertProfile(database.writer, "NEXT")); });
  const bool committed = next.wait_for(deadlockGuard) == std::future_status::ready;
  vfs.releaseOtherSyncs();
  next.get();
  ASSERT_TRUE(committed) << "the write waited for the log copy";
  awaitOn(database.writer->logCopied());
  EXPECT_GT(std::filesystem::file_size(path), sizeBefore + 40 * 200000);
  EXPECT_EQ(rowCount(database), 41);
}

// What a write's closure held is freed beside the writes that follow it: a write started while the closure before
// it is held in its destruction commits, and the destruction completes once let go.
TEST(DatabaseWriter, AWriteNeverWaitsForWhatTheWriteBeforeItHeldToBeFreed) {
  TempDir folder;
  auto database = AppDatabase::open(folder.path() / AppDatabase::fileName);
  std::promise<void> destroying;
  std::promise<void> release;
  struct HeldInDestruction {
    std::promise<void>& destroying;
    std::shared_future<void> released;
    ~HeldInDestruction() {
      destroying.set_value();
      released.wait_for(deadlockGuard);
    }
  };
  auto held = std::make_shared<HeldInDestruction>(destroying, release.get_future().share());
  auto first = [held = std::move(held)](SQLite::Database& db) {
    executeSql(
        db,
        "INSERT INTO proxy_profiles (id, name, source_kind, payload, updated_at) VALUES ('FIRST', 'n', 'manual', x'7B7D', '2024-01-01 00:00:00.000')");
  };
  awaitOn(database.writer->write(std::move(first)));
  ASSERT_EQ(destroying.get_future().wait_for(deadlockGuard), std::future_status::ready) << "the closure was kept";
  auto next = std::async(std::launch::async, [&database] { awaitOn(insertProfile(database.writer, "NEXT")); });
  const bool committed = next.wait_for(deadlockGuard) == std::future_status::ready;
  release.set_value();
  next.get();
  ASSERT_TRUE(committed) << "the write waited for the closure before it to be freed";
  EXPECT_EQ(rowCount(database), 2);
}

// A stream of appending writes leaves the log uncopied however large it grows, until a write of another kind ends
// the stream; while the stream runs the writer caches less than the connection's own size, which is back for the
// write that ends it.
TEST(DatabaseWriter, AStreamOfAppendingWritesIsCopiedFromTheLogOnceAnOrdinaryWriteEndsIt) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  auto database = AppDatabase::open(path);
  const auto sizeBefore = std::filesystem::file_size(path);
  auto cacheKibibytes = [](SQLite::Database& db) { return -*fetchInteger(db, "PRAGMA cache_size"); };
  const auto ownCache = awaitOn(database.writer->write(cacheKibibytes));
  // Four writes of 2 MB each: every second one would pass an ordinary checkpoint's size.
  std::vector<std::int64_t> streamCaches;
  for (int batch = 0; batch < 4; ++batch) {
    auto append = [batch, &streamCaches, &cacheKibibytes](SQLite::Database& db) {
      for (int i = 0; i < 10; ++i) {
        executeSql(
            db,
            "INSERT INTO proxy_profiles (id, name, source_kind, payload, updated_at) VALUES (?, 'n', 'manual', zeroblob(200000), '2024-01-01 00:00:00.000')",
            {"P" + std::to_string(batch) + "-" + std::to_string(i)});
      }
      streamCaches.push_back(cacheKibibytes(db));
    };
    awaitOn(database.writer->write(append, WriteDurability::refetchable, WritePattern::appendingStream));
  }
  EXPECT_LT(std::filesystem::file_size(path), sizeBefore + 200000);
  for (const auto cache : streamCaches) {
    EXPECT_LT(cache, ownCache);
  }
  awaitOn(insertProfile(database.writer, "after"));
  EXPECT_EQ(awaitOn(database.writer->write(cacheKibibytes)), ownCache);
  awaitOn(database.writer->logCopied());
  EXPECT_GT(std::filesystem::file_size(path), sizeBefore + 40 * 200000);
  EXPECT_EQ(rowCount(database), 41);
}

// Writes queued behind a busy writer share one transaction; one of them failing rolls back only itself.
TEST(DatabaseWriter, QueuedWritesCommitTogetherAndAFailureStaysItsOwn) {
  TempDir folder;
  auto database = AppDatabase::open(folder.path() / AppDatabase::fileName);
  asio::io_context context;
  std::vector<std::exception_ptr> outcomes(6);
  std::vector<bool> finished(6, false);
  {
    HeldWrite held(database);
    for (int i = 0; i < 6; ++i) {
      auto write = insertProfileFailingOn(database.writer, i, 3);
      asio::co_spawn(context, std::move(write), [&, i](std::exception_ptr error) {
        outcomes[i] = error;
        finished[i] = true;
      });
    }
    context.poll();  // every write has reached the queue behind the held one
    held.release.set_value();
    held.done.get();
  }
  context.run();
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(finished[i]) << i;
    EXPECT_EQ(outcomes[i] != nullptr, i == 3) << i;
  }
  auto ids = awaitOn(database.writer->read([](SQLite::Database& db) {
    return collectRows(db, "SELECT group_concat(id, ',') FROM (SELECT id FROM proxy_profiles ORDER BY id)", {},
                       [](SQLite::Statement& row) { return row.getColumn(0).getString(); });
  }));
  EXPECT_EQ(ids, std::vector<std::string>{"HELD,ID0,ID1,ID2,ID4,ID5"});
}

// A batch of refetchable writes commits without syncing the log; a batch holding any synced write syncs it (and
// with it every unsynced commit before), whatever came before it.
TEST(DatabaseWriter, OnlyBatchesOfRefetchableWritesCommitWithoutSyncingTheLog) {
  SyncCountingVfs vfs;
  TempDir folder;
  auto database = AppDatabase::open(folder.path() / AppDatabase::fileName);
  constexpr auto refetchable = WriteDurability::refetchable;
  constexpr auto synced = WriteDurability::synced;
  const struct {
    const char* name;
    std::vector<WriteDurability> batch;
    bool syncsTheLog;
  } cases[] = {
      {"refetchable", {refetchable}, false},
      {"synced after an unsynced commit", {synced}, true},
      {"two refetchable", {refetchable, refetchable}, false},
      {"refetchable around a synced one", {refetchable, synced, refetchable}, true},
      {"refetchable after a synced one", {refetchable}, false},
  };
  int written = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vfs.reset();
    asio::io_context context;
    {
      // The held write commits on its own, unsynced; the case's writes queue behind it and share the next commit.
      HeldWrite held(database, "HELD" + std::to_string(written++), refetchable);
      for (WriteDurability durability : c.batch) {
        asio::co_spawn(context, insertProfile(database.writer, "ID" + std::to_string(written++), durability),
                       asio::detached);
      }
      context.poll();
      held.release.set_value();
      held.done.get();
    }
    context.run();
    EXPECT_EQ(vfs.logSyncs() > 0, c.syncsTheLog);
  }
  EXPECT_EQ(rowCount(database), written);
}

// Without write-ahead logging a commit's syncs are what keep the file whole: a refetchable write syncs as a synced
// one does.
TEST(DatabaseWriter, WithoutALogRefetchableWritesAreSyncedAsOthers) {
  SyncCountingVfs vfs;
  TempDir folder;
  auto connection = std::make_unique<SQLite::Database>((folder.path() / "plain.sqlite").string(),
                                                       SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  connection->exec("PRAGMA journal_mode = DELETE");
  connection->exec("PRAGMA synchronous = FULL");
  connection->exec("CREATE TABLE t (x)");
  auto writer = std::make_shared<DatabaseWriter>(std::move(connection));
  auto syncsOf = [&](WriteDurability durability) {
    vfs.reset();
    awaitOn(writer->write([](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (1)"); }, durability));
    return vfs.otherSyncs();
  };
  const int synced = syncsOf(WriteDurability::synced);
  EXPECT_GT(synced, 0);
  EXPECT_EQ(syncsOf(WriteDurability::refetchable), synced);
}

// A closed database is one file: the log and its index are folded in and removed, what was written stays, and an
// access after the close fails at once instead of waiting for a thread that is gone.
TEST(DatabaseWriter, CloseFoldsTheLogIntoTheFileAndRefusesLaterAccess) {
  TempDir folder;
  const auto path = folder.path() / AppDatabase::fileName;
  const auto log = std::filesystem::path(path.string() + "-wal");
  const auto index = std::filesystem::path(path.string() + "-shm");
  auto database = AppDatabase::open(path);
  awaitOn(insertProfile(database.writer, "KEPT"));
  ASSERT_EQ(rowCount(database), 1);
  ASSERT_TRUE(std::filesystem::exists(log));
  database.writer->close();
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_FALSE(std::filesystem::exists(index));
  database.writer->close();  // a second close changes nothing
  EXPECT_THROW(rowCount(database), std::logic_error);
  EXPECT_THROW(awaitOn(insertProfile(database.writer, "LATE")), std::logic_error);
  SQLite::Database reopened(path.string(), SQLite::OPEN_READWRITE);
  EXPECT_EQ(*fetchInteger(reopened, "SELECT COUNT(*) FROM proxy_profiles WHERE id = 'KEPT'"), 1);
}

}  // namespace
}  // namespace tolvanic
