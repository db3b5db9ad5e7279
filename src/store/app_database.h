#pragma once

#include "store/database_writer.h"

#include <filesystem>
#include <memory>

namespace tolvanic {

// The opened and migrated database. Copies share the one writer.
struct AppDatabase {
  std::shared_ptr<DatabaseWriter> writer;

  // The name of the database file inside the data folder.
  static constexpr const char* fileName = "tolvanic.sqlite";

  // Opens or creates the file (created owner-only, 0600), applies the pending migrations and starts the writer
  // with its read-only connections (the file is kept in write-ahead-log mode; commits are synced, but for those
  // holding only refetchable writes, see WriteDurability).
  // Blocking: the composition root calls it once at start-up, before any event loop runs. Throws the database's
  // error (DatabaseError) when the file cannot be opened or a migration fails.
  static AppDatabase open(const std::filesystem::path& path);
  // The same on a private in-memory database.
  static AppDatabase openInMemory();
};

}  // namespace tolvanic
