#include "common/text.h"
#include "domain/message_threading.h"
#include "store/message_repository.h"
#include "store/sql.h"
#include "store/thread_token_index.h"

#include <SQLiteCpp/Transaction.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tolvanic {
namespace {

// The 30 days a starred message stays listed when its mailbox keeps no retention cutoff.
constexpr double starredRetentionSeconds = 2592000;

const std::string normalizedAccountExpression =
    std::string("lower(trim(a.email_address, '") + sqlTrimCharacters + "'))";

const char* const pageSelect =
    "SELECT\n"
    "    s.payload AS payload,\n"
    "    s.account_id AS account_id,\n"
    "    s.namespace_kind AS namespace_kind,\n"
    "    s.mailbox_path AS mailbox_path,\n"
    "    s.uid_validity AS uid_validity,\n"
    "    s.uid AS uid,\n"
    "    a.id AS a_id,\n"
    "    a.email_address AS a_email,\n"
    "    a.display_name AS a_display_name\n"
    "FROM message_summaries s\n"
    "JOIN accounts a ON a.id = s.account_id\n";

std::uint32_t clampedUInt32(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

Uuid parseAccountID(const std::string& text) {
  auto id = Uuid::parse(text);
  if (!id) {
    throw MessageRepositoryError::corruptAccountMetadata(text);
  }
  return *id;
}

// A stored summary with its key replaced by the key columns of its row (columns 1 to 5 after the payload at 0).
MessageSummary summaryFromRow(SQLite::Statement& row, const Uuid& accountID) {
  auto summary = decodeJson<MessageSummary>(readBlob(row.getColumn(0)));
  const auto namespaceKind = fromRawText<MailboxNamespaceKind>(row.getColumn(2).getString());
  summary.key = MessageKey::fromStored(
      MailboxKey(accountID, namespaceKind.value_or(MailboxNamespaceKind::personal), row.getColumn(3).getString()),
      clampedUInt32(row.getColumn(4).getInt64()), clampedUInt32(row.getColumn(5).getInt64()));
  return summary;
}

AggregatedMessageItem itemFromRow(SQLite::Statement& row) {
  const std::string idText = row.getColumn(6).getString();
  const Uuid accountID = parseAccountID(idText);
  auto summary = summaryFromRow(row, accountID);
  return AggregatedMessageItem(std::move(summary), accountID, readOptionalText(row.getColumn(8)),
                               row.getColumn(7).getString());
}

struct PageStatement {
  std::string sql;
  SqlArguments arguments;
};

const char* const fullTextCondition = "s.row_id IN (SELECT rowid FROM message_search WHERE message_search MATCH ?)";
// The same membership test written so that it cannot drive the search: the rows are then walked in sort order
// (the received-time or mailbox index) and the match set, built once, is only asked whether it holds each row.
const char* const fullTextMembership = "+s.row_id IN (SELECT rowid FROM message_search WHERE message_search MATCH ?)";

// Whether a page of `fetchLimit` rows of a full-text search is found faster by walking the sort order and testing
// membership than by fetching every match and sorting them all. Sorting costs about 32 times more per match than
// the walk costs per row passed, and a walk passes about fetchLimit × rows / matches rows; the matches are
// counted only as far as the walk starts to pay.
bool walkSortOrderForMatches(SQLite::Database& db, const std::string& expression, std::int64_t fetchLimit) {
  const double rows =
      static_cast<double>(fetchInteger(db, "SELECT COALESCE(MAX(row_id), 0) FROM message_summaries").value_or(0));
  const auto enough = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(fetchLimit) * rows / 32)));
  const auto matches =
      fetchInteger(db, "SELECT COUNT(*) FROM (SELECT rowid FROM message_search WHERE message_search MATCH ? LIMIT ?)",
                   {expression, enough + 1});
  return matches.value_or(0) > enough;
}

// NUL bytes cut a text short in both full-text matching and LIKE; they can never be part of what is looked for.
std::string withoutNulBytes(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != '\0') {
      kept += c;
    }
  }
  return kept;
}

}  // namespace

std::string fullTextExpression(std::string_view searchText) {
  std::vector<std::string> pieces;
  std::string current;
  std::int32_t offset = 0;
  const auto length = static_cast<std::int32_t>(searchText.size());
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 codePoint = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(searchText.data()), offset, length, codePoint);
    if (codePoint >= 0 && isUnicodeWhiteSpace(static_cast<char32_t>(codePoint))) {
      if (!current.empty()) {
        pieces.push_back(std::move(current));
        current.clear();
      }
      continue;
    }
    current.append(searchText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
  }
  if (!current.empty()) {
    pieces.push_back(std::move(current));
  }
  std::string expression;
  for (const auto& piece : pieces) {
    if (!expression.empty()) {
      expression += ' ';
    }
    expression += '"';
    for (char c : piece) {
      expression += c;
      if (c == '"') {
        expression += '"';
      }
    }
    expression += '"';
  }
  return expression;
}

std::string likePattern(std::string_view searchText) {
  std::string pattern = "%";
  for (char c : fullLower(searchText)) {
    if (c == '\\' || c == '%' || c == '_') {
      pattern += '\\';
    }
    pattern += c;
  }
  return pattern + "%";
}

asio::awaitable<MessagePage> MessageRepository::queryMessages(MessageQuery query) {
  auto interval = performanceRecorder_.beginInterval(StoreOperationKind::queryMessages);
  std::optional<MessagePage> page;
  try {
    page = co_await runMessageQuery(std::move(query));
  } catch (...) {
    interval.end(-1);
    throw;
  }
  interval.end(static_cast<std::int64_t>(page->items.size()));
  co_return std::move(*page);
}

asio::awaitable<MessagePage> MessageRepository::runMessageQuery(MessageQuery query) {
  PageData data;
  const std::optional<std::string> searchText =
      query.searchText ? std::optional<std::string>(withoutNulBytes(*query.searchText)) : std::nullopt;
  if (searchText && fullTextExpression(*searchText).empty()) {
    // Nothing but NUL bytes and white space is left to look for: nothing matches.
  } else if (!searchText) {
    std::string noSearchArgument;  // named (g++ 12 rule, async/actor.h)
    data = co_await readPage(query, SearchMode::none, std::move(noSearchArgument));
  } else {
    bool answered = false;
    if (!ftsUnavailable_.load()) {
      try {
        data = co_await readPage(query, SearchMode::fullText, fullTextExpression(*searchText));
        answered = true;
      } catch (...) {
        // Whatever broke the full-text read, the LIKE search answers from now on.
        ftsUnavailable_.store(true);
      }
    }
    if (!answered) {
      data = co_await readPage(query, SearchMode::pattern, likePattern(*searchText));
    }
  }
  std::optional<MessageCursor> next;
  if (data.extraRowCount >= 1 && !data.items.empty()) {
    next = MessageCursor::forItem(data.items.back());
  }
  co_return MessagePage(std::move(data.items), std::move(next));
}

asio::awaitable<MessageRepository::PageData> MessageRepository::readPage(MessageQuery query, SearchMode mode,
                                                                         std::string searchArgument) {
  PageStatement statement{pageSelect, {}};
  std::vector<std::string> conditions;
  const auto& target = query.target.value();
  std::string targetJoin;
  if (const auto* physical = std::get_if<MailboxTarget::Physical>(&target)) {
    conditions.insert(conditions.end(), {"s.account_id = ?", "s.namespace_kind = ?", "s.mailbox_path = ?"});
    statement.arguments.push_back(sqlValue(physical->key.accountID()));
    statement.arguments.push_back(std::string(rawText(physical->key.namespaceKind())));
    statement.arguments.push_back(physical->key.rawMailboxPath());
  } else if (const auto* aggregate = std::get_if<MailboxTarget::Aggregate>(&target)) {
    // The mailboxes of the role are those the stored list marks canonical for it. An account whose list holds no
    // inbox (its first listing never got written) still has its INBOX, whose cached messages are shown all the same.
    const std::string inboxWithoutList =
        aggregate->role != AggregatableMailboxRole::inbox
            ? std::string()
            : " UNION SELECT m.account_id, m.namespace_kind, m.mailbox_path FROM mailbox_state m"
              " WHERE m.mailbox_path = 'INBOX' AND NOT EXISTS (SELECT 1 FROM mailbox_catalog k"
              " WHERE k.account_id = m.account_id AND k.namespace_kind = m.namespace_kind AND k.role = 'inbox'"
              " AND k.is_canonical_for_role = 1)";
    targetJoin =
        "JOIN (SELECT account_id, namespace_kind, mailbox_path FROM mailbox_catalog"
        " WHERE role = ? AND is_canonical_for_role = 1" +
        inboxWithoutList +
        ") c ON c.account_id = s.account_id AND c.namespace_kind = s.namespace_kind AND c.mailbox_path = s.mailbox_path";
    statement.arguments.push_back(std::string(rawText(aggregate->role)));
  } else {
    targetJoin =
        "LEFT JOIN mailbox_state vs ON vs.account_id = s.account_id AND vs.namespace_kind = s.namespace_kind "
        "AND vs.mailbox_path = s.mailbox_path";
    conditions.insert(conditions.end(), {"s.received_at >= COALESCE(vs.retention_cutoff, ?)", "s.is_starred = 1"});
    statement.arguments.push_back(sqlValue(now_().advanced(-starredRetentionSeconds)));
  }
  if (const auto& account = query.scope.accountID()) {
    conditions.push_back("s.account_id = ?");
    statement.arguments.push_back(sqlValue(*account));
  }
  if (query.filter.unreadOnly) {
    conditions.push_back("s.is_read = 0");
  }
  if (query.filter.starredOnly) {
    conditions.push_back("s.is_starred = 1");
  }
  if (query.filter.hasAttachmentsOnly) {
    conditions.push_back("s.has_attachments = 1");
  }
  if (mode == SearchMode::pattern) {
    std::string group = "(";
    for (const char* column :
         {"s.subject", "s.sender_display_name", "s.sender_address", "s.recipient_summary", "s.snippet"}) {
      if (group.size() > 1) {
        group += " OR ";
      }
      group += std::string("COALESCE(lower(") + column + "), '') LIKE ? ESCAPE '\\'";
      statement.arguments.push_back(searchArgument);
    }
    conditions.push_back(group + ")");
  } else if (mode == SearchMode::fullText) {
    conditions.push_back(fullTextCondition);
    statement.arguments.push_back(searchArgument);
  }
  const bool newestFirst = query.sort == MessageSort::newestFirst;
  const std::string sortKeys =
      "s.received_at, " + normalizedAccountExpression + ", s.mailbox_path, s.uid_validity, s.uid";
  if (const auto& cursor = query.cursor) {
    conditions.push_back("(" + sortKeys + ") " + (newestFirst ? "<" : ">") + " (?, ?, ?, ?, ?)");
    for (SqlValue value : {sqlValue(cursor->receivedAt), SqlValue(cursor->normalizedAccountAddress),
                           SqlValue(cursor->rawMailboxPath), sqlValue(cursor->uidValidity), sqlValue(cursor->uid)}) {
      statement.arguments.push_back(std::move(value));
    }
  }
  const char* direction = newestFirst ? " DESC" : " ASC";
  const std::int64_t limit = query.limit;
  auto finish = [&](PageStatement page, const std::vector<std::string>& where, const std::string& order) {
    page.sql += targetJoin + "\n";
    for (std::size_t i = 0; i < where.size(); ++i) {
      page.sql += (i == 0 ? "WHERE " : " AND ") + where[i];
    }
    page.sql += "\nORDER BY " + order + "\nLIMIT ?";
    return page;
  };
  // Within one mailbox the account and the path are fixed, so the order is that of the received time, the UID
  // validity and the UID. Under one UID validity, the mailbox index holds the rows in that order: the page walks
  // it and reads only the payloads it shows, instead of sorting every row of the mailbox with its payload.
  std::optional<PageStatement> oneValidity;
  std::optional<MailboxKey> physicalKey;
  if (const auto* physical = std::get_if<MailboxTarget::Physical>(&target)) {
    physicalKey = physical->key;
    auto where = conditions;
    PageStatement page{statement.sql, statement.arguments};
    // Unread or starred rows only: the account's index of those rows, in time order, is walked instead, so that a
    // mailbox holding few of them is not walked whole.
    const char* filterIndex = query.filter.unreadOnly    ? "message_summaries_idx_unread"
                              : query.filter.starredOnly ? "message_summaries_idx_starred"
                                                         : nullptr;
    if (filterIndex && mode == SearchMode::none) {
      const std::string table = "FROM message_summaries s\n";
      page.sql.replace(page.sql.find(table), table.size(),
                       "FROM message_summaries s INDEXED BY " + std::string(filterIndex) + "\n");
    }
    if (const auto& cursor = query.cursor) {
      // Implied by the cursor condition; written apart so that the walk starts at the cursor.
      where.push_back(std::string("s.received_at ") + (newestFirst ? "<=" : ">=") + " ?");
      page.arguments.push_back(sqlValue(cursor->receivedAt));
    }
    where.push_back("s.uid_validity = ?");
    oneValidity = finish(std::move(page), where, std::string("s.received_at") + direction + ", s.uid" + direction);
  }
  statement = finish(std::move(statement), conditions,
                     std::string("s.received_at") + direction + ", " + normalizedAccountExpression + direction +
                         ", s.mailbox_path" + direction + ", s.uid_validity" + direction + ", s.uid" + direction);
  statement.arguments.push_back(limit + 1);

  auto body = [statement = std::move(statement), oneValidity = std::move(oneValidity), physicalKey, limit, mode,
               searchArgument](SQLite::Database& db) {
    PageData data;
    std::string sql = statement.sql;
    SqlArguments arguments = statement.arguments;
    // The UID validities and the page are read from one snapshot of the database.
    std::optional<SQLite::Transaction> snapshot;
    if (physicalKey) {
      snapshot.emplace(db);
      const SqlArguments mailbox{sqlValue(physicalKey->accountID()), std::string(rawText(physicalKey->namespaceKind())),
                                 physicalKey->rawMailboxPath()};
      const std::string validities =
          "SELECT uid_validity FROM message_summaries\n"
          "WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?\nORDER BY uid_validity";
      const auto lowest = fetchInteger(db, validities + " ASC LIMIT 1", mailbox);
      if (!lowest) {
        return data;
      }
      if (lowest == fetchInteger(db, validities + " DESC LIMIT 1", mailbox)) {
        sql = oneValidity->sql;
        arguments = oneValidity->arguments;
        arguments.push_back(*lowest);
        arguments.push_back(limit + 1);
      }
    }
    if (mode == SearchMode::fullText && walkSortOrderForMatches(db, searchArgument, limit + 1)) {
      sql.replace(sql.find(fullTextCondition), std::strlen(fullTextCondition), fullTextMembership);
    }
    SQLite::Statement rows(db, sql);
    bindArguments(rows, arguments);
    std::int64_t count = 0;
    while (rows.executeStep()) {
      if (++count <= limit) {
        data.items.push_back(itemFromRow(rows));
      }
    }
    data.extraRowCount = std::max<std::int64_t>(0, count - limit);
    return data;
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<std::optional<AggregatedMessageItem>> MessageRepository::messageItem(MessageKey key) {
  auto body = [key](SQLite::Database& db) -> std::optional<AggregatedMessageItem> {
    SQLite::Statement row(db, std::string(pageSelect) +
                                  "WHERE s.account_id = ? AND s.namespace_kind = ? AND s.mailbox_path = ?\n"
                                  "AND s.uid_validity = ? AND s.uid = ?");
    bindArguments(row, {sqlValue(key.mailbox().accountID()), std::string(rawText(key.mailbox().namespaceKind())),
                        key.mailbox().rawMailboxPath(), sqlValue(key.uidValidity()), sqlValue(key.uid())});
    if (!row.executeStep()) {
      return std::nullopt;
    }
    return itemFromRow(row);
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<std::vector<MessageSummary>> MessageRepository::conversationMessages(MessageSummary selected) {
  // Only the rows linked to the selected message through shared identifiers are read, in the order in which the
  // whole account would be; threading them gives the conversation that threading the account would.
  auto body = [account = selected.key.mailbox().accountID(),
               tokens = MessageThreading::linkTokens(selected)](SQLite::Database& db) {
    std::vector<MessageSummary> summaries;
    const auto rows = ThreadTokenIndex::linkedRows(db, account, tokens);
    if (rows.empty()) {
      return summaries;
    }
    // Row ids are integers read from the database, written out as decimal literals; "+" keeps the account
    // condition from driving the search.
    std::string rowList;
    for (std::int64_t row : rows) {
      rowList += (rowList.empty() ? "" : ", ") + std::to_string(row);
    }
    return collectRows(db,
                       "SELECT payload, account_id, namespace_kind, mailbox_path, uid_validity, uid\n"
                       "FROM message_summaries\n"
                       "WHERE +account_id = ? AND row_id IN (" +
                           rowList +
                           ")\n"
                           "ORDER BY received_at ASC, mailbox_path ASC, uid_validity ASC, uid ASC",
                       {sqlValue(account)}, [](SQLite::Statement& row) {
                         return summaryFromRow(row, parseAccountID(row.getColumn(1).getString()));
                       });
  };
  auto summaries = co_await writer_->read(std::move(body));
  co_return MessageThreading::conversationMessages(selected, summaries);
}

}  // namespace tolvanic
