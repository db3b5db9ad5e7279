#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace tolvanic {

// The one database connection of the process, owned by one writer thread. Every read and every write of every
// repository is a closure queued onto that thread; callers await it and resume on their own executor, so no event
// loop ever waits on SQLite and no two statements ever interleave.
//
// Contract: each queued access runs exactly once, in the order in which it reached the queue, and its result or
// its exception is delivered to the awaiting caller. A write closure runs inside one transaction that commits when
// the closure returns and rolls back when it throws.
class DatabaseWriter {
public:
    // Takes over a connection that the opening thread has finished with (after migrations) and starts the thread.
    static std::shared_ptr<DatabaseWriter> start(std::unique_ptr<SQLite::Database> connection);

    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    template <class F>
    auto read(F body) -> asio::awaitable<std::invoke_result_t<F&, SQLite::Database&>>
    {
        using Result = std::invoke_result_t<F&, SQLite::Database&>;
        return asio::co_spawn(
            core_->context.get_executor(),
            [core = core_, body = std::move(body)]() mutable -> asio::awaitable<Result> {
                co_return body(core->connectionOnWriterThread());
            },
            asio::use_awaitable);
    }

    template <class F>
    auto write(F body) -> asio::awaitable<std::invoke_result_t<F&, SQLite::Database&>>
    {
        using Result = std::invoke_result_t<F&, SQLite::Database&>;
        return asio::co_spawn(
            core_->context.get_executor(),
            [core = core_, body = std::move(body)]() mutable -> asio::awaitable<Result> {
                co_return core->inTransaction(body);
            },
            asio::use_awaitable);
    }

    // The closures are not coroutines of their own: co_spawn's awaitable is handed back directly, which keeps
    // exceptions from passing through an extra coroutine frame.

    // True on the writer thread itself.
    bool isWriterThread() const { return core_->isWriterThread(); }

private:
    // What the thread and the queued closures share; it outlives the writer object until the queue is drained.
    struct Core {
        asio::io_context context;
        std::unique_ptr<SQLite::Database> connection;
        std::thread::id threadID;

        bool isWriterThread() const { return std::this_thread::get_id() == threadID; }
        SQLite::Database& connectionOnWriterThread();

        template <class F>
        auto inTransaction(F& body) -> std::invoke_result_t<F&, SQLite::Database&>
        {
            auto& db = connectionOnWriterThread();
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
    };

    explicit DatabaseWriter(std::unique_ptr<SQLite::Database> connection);

    std::shared_ptr<Core> core_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace tolvanic
