#pragma once

#include "async/offload.h"
#include "async/serial_executor.h"

#include <asio/awaitable.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace tolvanic {

// The one database connection of the process, owned by one writer thread. Every read and every write of every
// repository is a closure queued onto that thread; callers await it and resume on their own executor, so no event
// loop ever waits on SQLite and no two statements ever interleave.
//
// Contract: each queued access runs exactly once, in the order in which it reached the queue, and its result or
// its exception is delivered to the awaiting caller. A write closure runs inside one transaction that commits when
// the closure returns and rolls back when it throws. Destroying the writer lets queued accesses finish first.
//
// Callers bind the closure to a named variable before awaiting (`auto body = ...; co_await writer->read(body);`),
// as the g++ 12 rule of async/actor.h asks.
class DatabaseWriter {
 public:
  explicit DatabaseWriter(std::unique_ptr<SQLite::Database> connection);
  DatabaseWriter(const DatabaseWriter&) = delete;
  DatabaseWriter& operator=(const DatabaseWriter&) = delete;

  template <class F>
  auto read(F body) -> asio::awaitable<std::invoke_result_t<F&, SQLite::Database&>> {
    return offload(queue_, [this, body = std::move(body)]() mutable { return body(connection()); });
  }

  template <class F>
  auto write(F body) -> asio::awaitable<std::invoke_result_t<F&, SQLite::Database&>> {
    return offload(queue_, [this, body = std::move(body)]() mutable { return inTransaction(body); });
  }

  bool isWriterThread() const { return executor_.isCurrentThread(); }

 private:
  SQLite::Database& connection();

  template <class F>
  auto inTransaction(F& body) -> std::invoke_result_t<F&, SQLite::Database&> {
    auto& db = connection();
    SQLite::Transaction transaction(db);
    if constexpr (std::is_void_v<std::invoke_result_t<F&, SQLite::Database&>>) {
      body(db);
      transaction.commit();
    } else {
      auto result = body(db);
      transaction.commit();
      return result;
    }
  }

  std::unique_ptr<SQLite::Database> connection_;
  SerialExecutor executor_;  // destroyed before the connection: it runs what is queued first
  // Kept as a member: offload holds its executor argument by reference until the awaiting caller resumes.
  SerialExecutor::executor_type queue_;
};

}  // namespace tolvanic
