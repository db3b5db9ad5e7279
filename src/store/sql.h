#pragma once

#include "common/timestamp.h"
#include "common/uuid.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tolvanic {

// JSON payload bytes, bound as a BLOB.
struct SqlBlob {
  std::string bytes;

  friend bool operator==(const SqlBlob&, const SqlBlob&) = default;
};

// One positional argument of a statement. Every value reaches SQLite through a binding, never through the text.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, SqlBlob>;
using SqlArguments = std::vector<SqlValue>;

// Storage conventions: identifiers as upper-case UUID text, points in time as UTC text, Booleans as 0 or 1.
SqlValue sqlValue(const Uuid& id);
SqlValue sqlValue(Timestamp time);
SqlValue sqlValue(bool value);
SqlValue sqlValue(std::int64_t value);
SqlValue sqlValue(std::uint32_t value);
SqlValue sqlValue(std::string text);
SqlValue sqlValue(const char* text);
template <class T>
SqlValue sqlValue(const std::optional<T>& value) {
  return value ? sqlValue(*value) : SqlValue(nullptr);
}

// Binds the arguments in order, the first to the parameter `firstIndex` (the others keep what they were bound to).
void bindArguments(SQLite::Statement& statement, const SqlArguments& arguments, int firstIndex = 1);

// "?,?,?": `count` parameters for an "IN (...)" list whose values are bound.
std::string sqlPlaceholders(std::size_t count);

// Runs one statement to its end; returns the number of rows it changed.
int executeSql(SQLite::Database& db, const std::string& sql, const SqlArguments& arguments = {});
// The first column of the first row, when there is one (a NULL value gives none).
std::optional<std::int64_t> fetchInteger(SQLite::Database& db, const std::string& sql,
                                         const SqlArguments& arguments = {});
// "SELECT EXISTS(...)" style checks: no row or NULL counts as false.
bool fetchBool(SQLite::Database& db, const std::string& sql, const SqlArguments& arguments = {});

// Runs a query and maps every row through `read` (called with the statement positioned on the row).
template <class Read>
auto collectRows(SQLite::Database& db, const std::string& sql, const SqlArguments& arguments, Read read)
    -> std::vector<std::invoke_result_t<Read&, SQLite::Statement&>> {
  SQLite::Statement rows(db, sql);
  bindArguments(rows, arguments);
  std::vector<std::invoke_result_t<Read&, SQLite::Statement&>> values;
  while (rows.executeStep()) {
    values.push_back(read(rows));
  }
  return values;
}

// A per-connection helper of the writer that store functions find on the writer's thread while it runs writes:
// `Use` makes a value the thread's own while it lives (restoring the one before), `get` gives it or nullptr.
template <typename T>
class ThreadCurrent {
 public:
  static T* get() { return current_; }

  class Use {
   public:
    explicit Use(T& value) : previous_(current_) { current_ = &value; }
    ~Use() { current_ = previous_; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    T* previous_;
  };

 private:
  static inline thread_local T* current_ = nullptr;
};

// Large statements kept prepared for the writer's connection from one write to the next: a 500-row upsert takes
// about as long to prepare as to run. The writer makes its set the thread's own while it runs writes; elsewhere
// (readers, tests calling the store's functions on a bare connection) `current` gives none and callers prepare anew.
class PreparedStatements {
 public:
  explicit PreparedStatements(SQLite::Database& db) : db_(db) {}
  PreparedStatements(const PreparedStatements&) = delete;
  PreparedStatements& operator=(const PreparedStatements&) = delete;

  // The set the writer runs writes with on this thread for `db`, or nullptr.
  static PreparedStatements* current(SQLite::Database& db);
  // The statement of `sql`, prepared on first use; reset and its bindings cleared by the caller after each run (see
  // Lease).
  SQLite::Statement& statement(const std::string& sql);
  void clear() { statements_.clear(); }

  // Makes a set the thread's own while it lives.
  using Use = ThreadCurrent<PreparedStatements>::Use;

  // A statement of the set, or one of its own where there is no set; either way reset and without bindings when the
  // lease ends, so no pointer into a caller's texts outlives it.
  class Lease {
   public:
    Lease(SQLite::Database& db, const std::string& sql);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SQLite::Statement& operator*() { return *statement_; }
    SQLite::Statement* operator->() { return statement_; }

   private:
    std::optional<SQLite::Statement> own_;
    SQLite::Statement* statement_ = nullptr;
  };

 private:
  SQLite::Database& db_;
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
};

// Column readers of the storage conventions.
std::optional<Timestamp> readTimestamp(const SQLite::Column& column);
bool readBool(const SQLite::Column& column);
std::optional<std::string> readOptionalText(const SQLite::Column& column);
std::optional<std::int64_t> readOptionalInteger(const SQLite::Column& column);
std::string readBlob(const SQLite::Column& column);
// A column's value as it is stored (its storage class kept), comparable with the value that would be bound.
SqlValue readSqlValue(const SQLite::Column& column);

// The four characters that the store's SQL trims: space, tab, carriage return, line feed.
inline constexpr const char* sqlTrimCharacters = " \t\r\n";

}  // namespace tolvanic
