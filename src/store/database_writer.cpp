#include "store/database_writer.h"

#include <future>
#include <stdexcept>

namespace tolvanic {

std::shared_ptr<DatabaseWriter> DatabaseWriter::start(std::unique_ptr<SQLite::Database> connection)
{
    return std::shared_ptr<DatabaseWriter>(new DatabaseWriter(std::move(connection)));
}

DatabaseWriter::DatabaseWriter(std::unique_ptr<SQLite::Database> connection)
    : core_(std::make_shared<Core>()), work_(asio::make_work_guard(core_->context))
{
    core_->connection = std::move(connection);
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([core = core_, &started] {
        core->threadID = std::this_thread::get_id();
        started.set_value();
        core->context.run();
    });
    ready.wait();
}

DatabaseWriter::~DatabaseWriter()
{
    // Accesses already queued still run and complete; the thread ends when the queue is empty.
    work_.reset();
    if (thread_.joinable()) {
        if (isWriterThread()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

SQLite::Database& DatabaseWriter::Core::connectionOnWriterThread()
{
    if (!isWriterThread()) {
        throw std::logic_error("database connection used outside its writer thread");
    }
    return *connection;
}

}  // namespace tolvanic
