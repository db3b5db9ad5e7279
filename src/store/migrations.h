#pragma once

#include <SQLiteCpp/Database.h>

#include <string>
#include <string_view>
#include <vector>

namespace tolvanic {

// The named schema migrations in their fixed order. The list only ever grows at its end.
const std::vector<std::string>& schemaMigrationNames();

// Applies, in order, every migration not yet recorded as applied, each in its own transaction. With `lastName`,
// stops after the migration of that name (tests build older schemas this way). Throws the failing statement's error;
// migrations already applied stay applied.
void applySchemaMigrations(SQLite::Database& db, std::string_view lastName = {});

// Names recorded as applied, in the order they were applied.
std::vector<std::string> appliedSchemaMigrations(SQLite::Database& db);

}  // namespace tolvanic
