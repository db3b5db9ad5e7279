/*
 * Turns C++ values into bindable SQLite values, runs statements with them and reads columns back
 * by storage class. executeSql and fetchInteger prepare a statement for one use, bind it through
 * bindArguments and then step it; fetchBool rests on fetchInteger. A Lease instead borrows a
 * prepared statement from the set that the current thread holds for the same connection, or
 * prepares its own, and its user must bind the parameters before stepping.
 */
#include "store/sql.h"

#include <type_traits>

namespace tolvanic {

SqlValue sqlValue(const Uuid& id) { return id.text(); }
SqlValue sqlValue(Timestamp time) { return time.databaseText(); }
SqlValue sqlValue(bool value) { return std::int64_t{value ? 1 : 0}; }
SqlValue sqlValue(std::int64_t value) { return value; }
// Widening to 64 bits keeps the whole unsigned range: 4294967295 stays positive.
SqlValue sqlValue(std::uint32_t value) { return static_cast<std::int64_t>(value); }
SqlValue sqlValue(std::string text) { return text; }
SqlValue sqlValue(const char* text) { return std::string(text); }

void bindArguments(SQLite::Statement& statement, const SqlArguments& arguments, int firstIndex) {
  int index = firstIndex;
  for (const auto& argument : arguments) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            statement.bind(index);
          } else if constexpr (std::is_same_v<T, SqlBlob>) {
            // data() of an empty string is not null, so empty bytes are bound as a zero-length
            // BLOB and not as NULL.
            statement.bind(index, value.bytes.data(), static_cast<int>(value.bytes.size()));
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            statement.bind(index, static_cast<int64_t>(value));
          } else {
            statement.bind(index, value);
          }
        },
        argument);
    ++index;
  }
}

std::string sqlPlaceholders(std::size_t count) {
  std::string text;
  // A count of 0 gives an empty text, and SQLite takes the resulting "IN ()" as a list that
  // matches nothing.
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
  return text;
}

int executeSql(SQLite::Database& db, const std::string& sql, const SqlArguments& arguments) {
  SQLite::Statement statement(db, sql);
  bindArguments(statement, arguments);
  while (statement.executeStep()) {
  }
  return db.getChanges();
}

std::optional<std::int64_t> fetchInteger(SQLite::Database& db, const std::string& sql, const SqlArguments& arguments) {
  SQLite::Statement statement(db, sql);
  bindArguments(statement, arguments);
  if (!statement.executeStep()) {
    return std::nullopt;
  }
  return readOptionalInteger(statement.getColumn(0));
}

bool fetchBool(SQLite::Database& db, const std::string& sql, const SqlArguments& arguments) {
  auto value = fetchInteger(db, sql, arguments);
  return value && *value != 0;
}

std::optional<Timestamp> readTimestamp(const SQLite::Column& column) {
  if (column.isText()) {
    auto text = column.getString();
    auto time = Timestamp::fromDatabaseText(text);
    // Unparsable text throws, so it can't pass for the nullopt of a NULL column.
    if (!time) {
      throw SQLite::Exception("unreadable point in time in column " + std::string(column.getName()) + ": " + text);
    }
    return time;
  }
  if (column.isInteger()) {
    return Timestamp::fromDatabaseInteger(column.getInt64());
  }
  if (column.isFloat()) {
    return Timestamp::fromDatabaseReal(column.getDouble());
  }
  if (column.isNull()) {
    return std::nullopt;
  }
  // Only a BLOB gets here.
  throw SQLite::Exception("unreadable point in time in column " + std::string(column.getName()));
}

bool readBool(const SQLite::Column& column) { return column.getInt64() != 0; }

std::optional<std::string> readOptionalText(const SQLite::Column& column) {
  if (column.isNull()) {
    return std::nullopt;
  }
  return column.getString();
}

std::optional<std::int64_t> readOptionalInteger(const SQLite::Column& column) {
  if (column.isNull()) {
    return std::nullopt;
  }
  return column.getInt64();
}

std::string readBlob(const SQLite::Column& column) {
  if (column.isNull()) {
    throw SQLite::Exception("missing payload in column " + std::string(column.getName()));
  }
  // The pointer comes first because fetching it may convert the value and so change its size;
  // SQLite gives a null pointer for a zero-length BLOB.
  const void* data = column.getBlob();
  const int size = column.getBytes();
  if (data == nullptr || size <= 0) {
    return {};
  }
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

SqlValue readSqlValue(const SQLite::Column& column) {
  if (column.isInteger()) {
    return column.getInt64();
  }
  if (column.isFloat()) {
    return column.getDouble();
  }
  if (column.isText()) {
    return column.getString();
  }
  if (column.isBlob()) {
    const int size = column.getBytes();
    return SqlBlob{size > 0 ? std::string(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(size))
                            : std::string()};
  }
  return nullptr;
}

PreparedStatements* PreparedStatements::current(SQLite::Database& db) {
  auto* statements = ThreadCurrent<PreparedStatements>::get();
  // Prepared statements belong to one connection, so a set made for another one is not handed out.
  return statements && &statements->db_ == &db ? statements : nullptr;
}

SQLite::Statement& PreparedStatements::statement(const std::string& sql) {
  auto& slot = statements_[sql];
  // Preparing can throw after the empty slot was inserted; the null check then makes the next call
  // try again.
  if (!slot) slot = std::make_unique<SQLite::Statement>(db_, sql);
  return *slot;
}

// Leases of the same text from one set share a statement, and a second one resets it under the
// first, so they must not overlap.
PreparedStatements::Lease::Lease(SQLite::Database& db, const std::string& sql) {
  if (auto* kept = PreparedStatements::current(db)) {
    statement_ = &kept->statement(sql);
    statement_->tryReset();
  } else {
    statement_ = &own_.emplace(db, sql);
  }
}

PreparedStatements::Lease::~Lease() {
  if (own_) return;
  statement_->tryReset();  // its error is the last run's, which the caller has had already
  try {
    // A reset keeps the bindings, so they need clearing separately.
    statement_->clearBindings();
  } catch (...) {
    // Only a misuse fails here; the next lease binds every parameter anew anyway.
  }
}

}  // namespace tolvanic
