#pragma once
// The store's error for every failure of SQLite: what it was, by SQLite's result code.

#include <SQLiteCpp/Exception.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "domain/classified_error.h"

namespace tolvanic {

// Every failure of a database access reaches the caller as this error; what() is SQLite's own message. Its failure
// class is always persistenceFailure; a busy, locked or full database, or a failing disk, may pass, so those are
// temporary, everything else (a corrupt file, a refused statement, an unreadable column) is permanent.
class DatabaseError : public std::runtime_error, public ClassifiedError {
 public:
  enum class Kind {
    busy,       // another connection holds the lock (SQLITE_BUSY)
    locked,     // a table is locked within this connection's cache (SQLITE_LOCKED)
    full,       // the disk or the file's size limit is reached (SQLITE_FULL)
    ioFailure,  // the disk failed to read or write (SQLITE_IOERR)
    corrupt,    // the file is damaged or not a database (SQLITE_CORRUPT, SQLITE_NOTADB)
    other,      // any other refusal, or a value the store could not read
  };

  // From SQLite's extended result code (or -1 when there is none) and message.
  static DatabaseError fromResultCode(int extendedResultCode, std::string message);

  Kind kind() const { return kind_; }
  int extendedResultCode() const { return extendedResultCode_; }

  MailboxOperationFailure failureClass() const noexcept override { return MailboxOperationFailure::persistenceFailure; }
  RetryClass retryClass() const noexcept override;

 private:
  DatabaseError(Kind kind, int extendedResultCode, std::string message)
      : std::runtime_error(std::move(message)), kind_(kind), extendedResultCode_(extendedResultCode) {}

  Kind kind_;
  int extendedResultCode_;
};

// Runs `body`; an SQLite error it throws leaves as DatabaseError. Every access of DatabaseWriter and the opening of
// the database run through it.
[[noreturn]] void throwAsDatabaseError(const SQLite::Exception& error);

template <class F>
decltype(auto) classifyingDatabaseErrors(F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (const SQLite::Exception& error) {
    throwAsDatabaseError(error);
  }
}

}  // namespace tolvanic
