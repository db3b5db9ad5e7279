#pragma once
// What a list of queries returns, as text for comparing two databases: each query's SQL on a line of its own, then
// one line per row, its columns each followed by "|", NULL written as NULL. Header-only: only tests that link the
// store include it.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <initializer_list>
#include <string>

namespace tolvanic {

inline std::string sqlRowsText(SQLite::Database& db, std::initializer_list<const char*> queries) {
  std::string text;
  for (const char* sql : queries) {
    text += std::string("-- ") + sql + "\n";
    SQLite::Statement rows(db, sql);
    while (rows.executeStep()) {
      for (int i = 0; i < rows.getColumnCount(); ++i) {
        const auto column = rows.getColumn(i);
        text += column.isNull() ? std::string("NULL") : column.getString();
        text += "|";
      }
      text += "\n";
    }
  }
  return text;
}

}  // namespace tolvanic
