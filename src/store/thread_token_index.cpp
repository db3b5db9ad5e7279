/*
 * Stores one table row per link token of a summary and later walks the table breadth first, from
 * tokens to rows and from those rows to further tokens, until a round brings no new token. Tokens
 * and rows already met are remembered across rounds, so links that run in circles still end.
 */
#include "store/thread_token_index.h"

#include "domain/message_threading.h"
#include "store/sql.h"

#include <algorithm>
#include <unordered_set>

namespace tolvanic {
namespace {

// Tokens per look-up statement, well inside SQLite's limit of bound arguments.
constexpr std::size_t tokensPerStatement = 400;

}  // namespace

ThreadTokenIndex::ThreadTokenIndex(SQLite::Database& db)
    : insert_(db, "INSERT OR IGNORE INTO message_thread_tokens (token, row_id) VALUES (?, ?)") {}

void ThreadTokenIndex::add(std::int64_t rowID, const MessageSummary& summary) {
  for (const auto& token : MessageThreading::linkTokens(summary)) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert_.reset();
    insert_.bind(1, token);
    insert_.bind(2, static_cast<int64_t>(rowID));
    insert_.exec();
  }
}

std::vector<std::int64_t> ThreadTokenIndex::linkedRows(SQLite::Database& db, const Uuid& accountID,
                                                       const std::vector<std::string>& tokens) {
  std::unordered_set<std::string> seenTokens(tokens.begin(), tokens.end());
  std::vector<std::string> frontier(seenTokens.begin(), seenTokens.end());
  std::unordered_set<std::int64_t> seenRows;
  std::vector<std::int64_t> rows;
  const SqlValue account = sqlValue(accountID);
  while (!frontier.empty()) {
    std::vector<std::int64_t> found;
    for (std::size_t start = 0; start < frontier.size(); start += tokensPerStatement) {
      // The last slice may be short: 900 tokens go as 400, 400 and 100.
      const std::size_t count = std::min(tokensPerStatement, frontier.size() - start);
      SqlArguments arguments{account};
      arguments.insert(arguments.end(), frontier.begin() + static_cast<std::ptrdiff_t>(start),
                       frontier.begin() + static_cast<std::ptrdiff_t>(start + count));
      // "+" keeps the account condition a filter: the tokens drive the search, not the account's every row.
      const auto matched = collectRows(
          db,
          "SELECT DISTINCT t.row_id FROM message_thread_tokens t\nJOIN message_summaries s ON s.row_id = t.row_id\n"
          "WHERE +s.account_id = ? AND t.token IN (" +
              sqlPlaceholders(count) + ")",
          arguments, [](SQLite::Statement& row) { return row.getColumn(0).getInt64(); });
      for (std::int64_t rowID : matched) {
        // DISTINCT covers one statement only; another slice or a later round can return the same
        // row again.
        if (seenRows.insert(rowID).second) {
          found.push_back(rowID);
          rows.push_back(rowID);
        }
      }
    }
    frontier.clear();
    SQLite::Statement tokensOfRow(db, "SELECT token FROM message_thread_tokens WHERE row_id = ?");
    for (std::int64_t rowID : found) {
      tokensOfRow.reset();
      tokensOfRow.bind(1, static_cast<int64_t>(rowID));
      while (tokensOfRow.executeStep()) {
        std::string token = tokensOfRow.getColumn(0).getString();
        // With rows A{x, y} and B{y, z}, starting at x finds A, then y finds B, then z finds
        // nothing new and the walk ends.
        if (seenTokens.insert(token).second) {
          frontier.push_back(std::move(token));
        }
      }
    }
  }
  return rows;
}

}  // namespace tolvanic
