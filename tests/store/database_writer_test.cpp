#include "store/app_database.h"
#include "store/sql.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <future>

#include <stdexcept>
#include <thread>

namespace tolvanic {
namespace {

std::int64_t rowCount(AppDatabase& database) {
  return awaitOn(database.writer->read(
      [](SQLite::Database& db) { return *fetchInteger(db, "SELECT COUNT(*) FROM proxy_profiles"); }));
}

asio::awaitable<void> insertProfile(std::shared_ptr<DatabaseWriter> writer, std::string id) {
  auto insert = [id](SQLite::Database& db) {
    executeSql(
        db,
        "INSERT INTO proxy_profiles (id, name, source_kind, payload, updated_at) VALUES (?, 'n', 'manual', x'7B7D', '2024-01-01 00:00:00.000')",
        {id});
  };
  co_await writer->write(insert);
}

TEST(DatabaseWriter, AccessRunsOnTheWriterThreadAndResumesTheCaller) {
  auto database = AppDatabase::openInMemory();
  asio::io_context context;
  std::thread::id insideAccess;
  std::thread::id afterAccess;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        auto body = [&](SQLite::Database&) { insideAccess = std::this_thread::get_id(); };
        co_await database.writer->read(body);
        afterAccess = std::this_thread::get_id();
      },
      asio::detached);
  context.run();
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
    done.push_back(asio::co_spawn(pool, insertProfile(database.writer, "ID" + std::to_string(i)), asio::use_future));
  }
  for (auto& each : done) {
    each.get();
  }
  pool.join();
  EXPECT_EQ(rowCount(database), 200);
}

}  // namespace
}  // namespace tolvanic
