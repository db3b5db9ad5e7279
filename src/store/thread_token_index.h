#pragma once

#include "common/uuid.h"
#include "domain/message_summary.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvanic {

// The link identifiers of every stored summary (message_thread_tokens), so that the conversation of one message is
// found from the rows that share its identifiers instead of by threading the whole account. The index may hold a
// token a row no longer carries (a rewrite that changed a payload's identifiers adds the new ones), never lacks one
// it carries; rows leave it with their summary (a delete trigger).
class ThreadTokenIndex {
 public:
  // Prepares the insert once, for the writes of one transaction.
  explicit ThreadTokenIndex(SQLite::Database& db);

  void add(std::int64_t rowID, const MessageSummary& summary);

  // The rows of the account linked to `tokens` through any chain of shared tokens: a superset of the conversation's
  // other messages (the threading of these rows decides the conversation).
  static std::vector<std::int64_t> linkedRows(SQLite::Database& db, const Uuid& accountID,
                                              const std::vector<std::string>& tokens);

 private:
  SQLite::Statement insert_;
};

}  // namespace tolvanic
