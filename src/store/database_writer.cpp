#include "store/database_writer.h"

#include <stdexcept>

namespace tolvanic {

DatabaseWriter::DatabaseWriter(std::unique_ptr<SQLite::Database> connection)
    : connection_(std::move(connection)), executor_("tolvanic-db"), queue_(executor_.executor()) {}

SQLite::Database& DatabaseWriter::connection() {
  if (!isWriterThread()) {
    throw std::logic_error("database connection used outside its writer thread");
  }
  return *connection_;
}

}  // namespace tolvanic
