/*
 * Sorts SQLite failures into kinds by result code and derives from the kind whether a retry may
 * help.
 */
#include "store/database_error.h"

#include <sqlite3.h>

namespace tolvanic {

// The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff
// gives 10, SQLITE_IOERR. The -1 used when there is no code becomes 255 and ends up as other.
DatabaseError DatabaseError::fromResultCode(int extendedResultCode, std::string message) {
  switch (extendedResultCode & 0xff) {  // the primary code
    case SQLITE_BUSY:
      return DatabaseError(Kind::busy, extendedResultCode, std::move(message));
    case SQLITE_LOCKED:
      return DatabaseError(Kind::locked, extendedResultCode, std::move(message));
    case SQLITE_FULL:
      return DatabaseError(Kind::full, extendedResultCode, std::move(message));
    case SQLITE_IOERR:
      return DatabaseError(Kind::ioFailure, extendedResultCode, std::move(message));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return DatabaseError(Kind::corrupt, extendedResultCode, std::move(message));
    default:
      return DatabaseError(Kind::other, extendedResultCode, std::move(message));
  }
}

// The switch has no default, so a compiler can warn when a new kind is not handled.
RetryClass DatabaseError::retryClass() const noexcept {
  switch (kind_) {
    case Kind::busy:
    case Kind::locked:
    case Kind::full:
    case Kind::ioFailure:
      return RetryClass::temporary;
    case Kind::corrupt:
    case Kind::other:
      return RetryClass::permanent;
  }
  return RetryClass::permanent;
}

void throwAsDatabaseError(const SQLite::Exception& error) {
  throw DatabaseError::fromResultCode(error.getExtendedErrorCode(), error.what());
}

}  // namespace tolvanic
