/*
 * Keeps the mailbox_catalog table in step with the mailbox lists it is handed and reads it back as
 * descriptors. Each write hands writer_ a lambda that starts with checkTombstone and then changes
 * rows. Replace and merge validate the list first, share upsertDescriptor and finish with
 * electCanonicalMailboxes, which rebuilds the flag that loadCanonicalMailbox looks up. Catalogue
 * rows are read through readCatalogRow, and whole catalogues get their order from sortCatalog,
 * since their queries have no ORDER BY.
 */
#include "store/mailbox_repository.h"

#include "common/text.h"
#include "store/sql.h"

#include <algorithm>
#include <map>
#include <set>

namespace tolvanic {
namespace {

// Position matters: readCatalogRow reads columns 0 to 16 by index and upsertDescriptor binds 17
// values in this same order. A column added, removed or moved has to change in both, along with
// the placeholders and the DO UPDATE list.
const char* const catalogColumns =
    "account_id, namespace_kind, mailbox_path, display_name, role, role_source, raw_attributes, "
    "hierarchy_delimiter, parent_path, is_selectable, is_canonical_for_role, message_count, unread_count, "
    "count_source, last_discovered_at, last_status_at, is_stale";

// The order in which a loaded catalogue lists roles.
int catalogRolePosition(MailboxRole role) {
  // The index in this table is the sort rank: inbox is 0, trash 7 and custom 8. For a role missing
  // from it std::find returns the end, which gives rank 9, after custom.
  static constexpr MailboxRole order[] = {MailboxRole::inbox,  MailboxRole::flagged, MailboxRole::sent,
                                          MailboxRole::drafts, MailboxRole::archive, MailboxRole::allMail,
                                          MailboxRole::junk,   MailboxRole::trash,   MailboxRole::custom};
  return static_cast<int>(std::find(std::begin(order), std::end(order), role) - std::begin(order));
}

// By role, the canonical mailbox of a role first, then by path.
void sortCatalog(std::vector<MailboxDescriptor>& descriptors) {
  // Each test decides only when the one before it ties. Two sent mailboxes, for example, tie on
  // rank 2, so the canonical one goes first even if its path sorts later.
  std::stable_sort(descriptors.begin(), descriptors.end(), [](const MailboxDescriptor& a, const MailboxDescriptor& b) {
    const int roleA = catalogRolePosition(a.role);
    const int roleB = catalogRolePosition(b.role);
    if (roleA != roleB) {
      return roleA < roleB;
    }
    if (a.isCanonicalForRole != b.isCanonicalForRole) {
      return a.isCanonicalForRole;
    }
    return textLess(a.key.rawMailboxPath(), b.key.rawMailboxPath());
  });
}

// Text that names no case of E becomes the fallback instead of an error, so a row with an
// unfamiliar role still loads, as custom. Account ids and raw attributes are read more strictly
// and throw corruptCatalogRow.
template <class E>
E readEnum(const std::string& text, E fallback) {
  return fromRawText<E>(text).value_or(fallback);
}

// Accepts only a JSON array whose elements are strings; [] gives an empty list, while {} or [1]
// throws. A DecodingError is turned into corruptCatalogRow, so callers meet one error for bad
// syntax and bad shape.
std::vector<std::string> readRawAttributes(const std::string& text) {
  try {
    const Json value = parseJson(text);
    if (!value.is_array()) {
      throw MailboxRepositoryError::corruptCatalogRow();
    }
    std::vector<std::string> attributes;
    for (const auto& element : value) {
      if (!element.is_string()) {
        throw MailboxRepositoryError::corruptCatalogRow();
      }
      attributes.push_back(element.get<std::string>());
    }
    return attributes;
  } catch (const DecodingError&) {
    throw MailboxRepositoryError::corruptCatalogRow();
  }
}

MailboxDescriptor readCatalogRow(SQLite::Statement& row) {
  const auto accountID = Uuid::parse(row.getColumn(0).getString());
  if (!accountID) {
    throw MailboxRepositoryError::corruptCatalogRow();
  }
  MailboxDescriptor descriptor;
  descriptor.key = MailboxKey(*accountID, readEnum(row.getColumn(1).getString(), MailboxNamespaceKind::personal),
                              row.getColumn(2).getString());
  descriptor.displayName = row.getColumn(3).getString();
  descriptor.role = readEnum(row.getColumn(4).getString(), MailboxRole::custom);
  descriptor.roleSource = readEnum(row.getColumn(5).getString(), MailboxRoleSource::none);
  descriptor.rawAttributes = readRawAttributes(row.getColumn(6).getString());
  descriptor.hierarchyDelimiter = readOptionalText(row.getColumn(7));
  descriptor.parentPath = readOptionalText(row.getColumn(8));
  descriptor.isSelectable = readBool(row.getColumn(9));
  descriptor.isCanonicalForRole = readBool(row.getColumn(10));
  descriptor.messageCount = readOptionalInteger(row.getColumn(11));
  descriptor.unreadCount = readOptionalInteger(row.getColumn(12));
  descriptor.countSource = readEnum(row.getColumn(13).getString(), MailboxCountSource::unknown);
  descriptor.lastDiscoveredAt = readTimestamp(row.getColumn(14));
  descriptor.lastStatusAt = readTimestamp(row.getColumn(15));
  descriptor.isStale = readBool(row.getColumn(16));
  return descriptor;
}

// Runs before the write is handed over, so a refused snapshot changes no row. Paths are compared
// as exact strings: INBOX and Inbox count as two mailboxes, while INBOX twice throws. Without that
// check the second entry would overwrite the first through the upsert's conflict clause.
void validateSnapshot(const Uuid& accountID, const std::vector<MailboxDescriptor>& descriptors) {
  std::set<std::string> seen;
  for (const auto& descriptor : descriptors) {
    if (descriptor.key.accountID() != accountID) {
      throw MailboxRepositoryError::accountMismatch(accountID, descriptor.key.accountID());
    }
    if (descriptor.key.namespaceKind() != MailboxNamespaceKind::personal) {
      throw MailboxRepositoryError::nonPersonalNamespace(descriptor.key.namespaceKind());
    }
    if (!seen.insert(descriptor.key.rawMailboxPath()).second) {
      throw MailboxRepositoryError::duplicateMailboxPathInSnapshot(descriptor.key.rawMailboxPath());
    }
  }
}

// Must be called in the same write body as the change it guards, ahead of that change; checked in
// a separate call, a tombstone could appear between the two.
void checkTombstone(SQLite::Database& db, const Uuid& accountID) {
  if (fetchBool(db, "SELECT EXISTS(SELECT 1 FROM account_deletion_tombstones WHERE account_id = ?)",
                {sqlValue(accountID)})) {
    throw MailboxRepositoryError::accountDeleted(accountID);
  }
}

// Inserts a mailbox or overwrites the one with the same account, namespace and path; SQLite
// accepts that conflict target only if a unique index or primary key covers those columns. Every
// other column is replaced, so an empty messageCount does not keep a stored one. discoveredAt is
// stored in place of descriptor.lastDiscoveredAt, and the canonical flag written here is
// provisional until electCanonicalMailboxes runs.
void upsertDescriptor(SQLite::Database& db, const MailboxDescriptor& descriptor, Timestamp discoveredAt) {
  static const std::string sql = std::string("INSERT INTO mailbox_catalog (") + catalogColumns +
                                 ")\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                                 "ON CONFLICT (account_id, namespace_kind, mailbox_path) DO UPDATE SET\n"
                                 "    display_name = excluded.display_name,\n"
                                 "    role = excluded.role,\n"
                                 "    role_source = excluded.role_source,\n"
                                 "    raw_attributes = excluded.raw_attributes,\n"
                                 "    hierarchy_delimiter = excluded.hierarchy_delimiter,\n"
                                 "    parent_path = excluded.parent_path,\n"
                                 "    is_selectable = excluded.is_selectable,\n"
                                 "    is_canonical_for_role = excluded.is_canonical_for_role,\n"
                                 "    message_count = excluded.message_count,\n"
                                 "    unread_count = excluded.unread_count,\n"
                                 "    count_source = excluded.count_source,\n"
                                 "    last_discovered_at = excluded.last_discovered_at,\n"
                                 "    last_status_at = excluded.last_status_at,\n"
                                 "    is_stale = excluded.is_stale";
  const auto& key = descriptor.key;
  executeSql(
      db, sql,
      {sqlValue(key.accountID()), std::string(rawText(key.namespaceKind())), key.rawMailboxPath(),
       descriptor.displayName, std::string(rawText(descriptor.role)), std::string(rawText(descriptor.roleSource)),
       dumpJson(Json(descriptor.rawAttributes)), sqlValue(descriptor.hierarchyDelimiter),
       sqlValue(descriptor.parentPath), sqlValue(descriptor.isSelectable), sqlValue(descriptor.isCanonicalForRole),
       sqlValue(descriptor.messageCount), sqlValue(descriptor.unreadCount),
       std::string(rawText(descriptor.countSource)), sqlValue(discoveredAt), sqlValue(descriptor.lastStatusAt),
       sqlValue(descriptor.isStale)});
}

// Per role (except custom) the one mailbox that stands for it: the best role source, then the smallest path.
void electCanonicalMailboxes(SQLite::Database& db, const Uuid& accountID, MailboxNamespaceKind namespaceKind) {
  struct Candidate {
    std::string path;
    MailboxRole role;
    MailboxRoleSource source;
  };
  const SqlValue account = sqlValue(accountID);
  const std::string namespaceName(rawText(namespaceKind));
  std::vector<Candidate> candidates;
  // The ranking is done in memory, where the declaration order of MailboxRoleSource and textLess
  // are available. An unknown role reads as custom and so drops out; an unknown source reads as
  // none, the weakest.
  SQLite::Statement rows(
      db, "SELECT mailbox_path, role, role_source FROM mailbox_catalog WHERE account_id = ? AND namespace_kind = ?");
  bindArguments(rows, {account, namespaceName});
  while (rows.executeStep()) {
    candidates.push_back({rows.getColumn(0).getString(), readEnum(rows.getColumn(1).getString(), MailboxRole::custom),
                          readEnum(rows.getColumn(2).getString(), MailboxRoleSource::none)});
  }
  // Clearing the whole namespace first takes the flag from mailboxes that lost the election,
  // changed role or arrived with it set by their descriptor. A role without candidates then ends
  // with no canonical mailbox, and custom ones stay at 0.
  executeSql(db, "UPDATE mailbox_catalog SET is_canonical_for_role = 0 WHERE account_id = ? AND namespace_kind = ?",
             {account, namespaceName});
  for (MailboxRole role : allCases<MailboxRole>()) {
    if (role == MailboxRole::custom) {
      continue;
    }
    // Points into candidates, which must not grow while this is in use. Example: Sent with
    // nameFallback is met first and leads, then Sent Items with specialUse replaces it, as
    // specialUse compares lower. Had both the same source, textLess on the paths would decide.
    const Candidate* winner = nullptr;
    for (const auto& candidate : candidates) {
      if (candidate.role != role) {
        continue;
      }
      // MailboxRoleSource is declared best first: specialUse, nameFallback, none.
      if (winner == nullptr || candidate.source < winner->source ||
          (candidate.source == winner->source && textLess(candidate.path, winner->path))) {
        winner = &candidate;
      }
    }
    if (winner != nullptr) {
      executeSql(
          db,
          "UPDATE mailbox_catalog SET is_canonical_for_role = 1 WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ? AND role = ?",
          {account, namespaceName, winner->path, std::string(rawText(role))});
    }
  }
}

}  // namespace

// The base is built before the members, so the message comes from a lambda called on the spot with
// the kind parameter. what() therefore returns just the kind's name, and the details sit in the
// fields the factories fill in. A new Kind needs its own case here.
MailboxRepositoryError::MailboxRepositoryError(Kind kind)
    : std::runtime_error([kind] {
        switch (kind) {
          case Kind::accountMismatch:
            return "accountMismatch";
          case Kind::nonPersonalNamespace:
            return "nonPersonalNamespace";
          case Kind::duplicateMailboxPathInSnapshot:
            return "duplicateMailboxPathInSnapshot";
          case Kind::accountDeleted:
            return "accountDeleted";
          case Kind::partialSnapshotRejectedForCompleteReplace:
            return "partialSnapshotRejectedForCompleteReplace";
          case Kind::corruptCatalogRow:
            return "corruptCatalogRow";
        }
        return "";
      }()),
      kind(kind) {}

MailboxRepositoryError MailboxRepositoryError::accountMismatch(Uuid expected, Uuid actual) {
  MailboxRepositoryError error(Kind::accountMismatch);
  error.expected = expected;
  error.actual = actual;
  return error;
}

MailboxRepositoryError MailboxRepositoryError::nonPersonalNamespace(MailboxNamespaceKind kind) {
  MailboxRepositoryError error(Kind::nonPersonalNamespace);
  error.namespaceKind = kind;
  return error;
}

MailboxRepositoryError MailboxRepositoryError::duplicateMailboxPathInSnapshot(std::string path) {
  MailboxRepositoryError error(Kind::duplicateMailboxPathInSnapshot);
  error.path = std::move(path);
  return error;
}

MailboxRepositoryError MailboxRepositoryError::accountDeleted(Uuid accountID) {
  MailboxRepositoryError error(Kind::accountDeleted);
  error.expected = accountID;
  return error;
}

MailboxRepositoryError MailboxRepositoryError::partialSnapshotRejectedForCompleteReplace() {
  return MailboxRepositoryError(Kind::partialSnapshotRejectedForCompleteReplace);
}

MailboxRepositoryError MailboxRepositoryError::corruptCatalogRow() {
  return MailboxRepositoryError(Kind::corruptCatalogRow);
}

MailboxRepository::MailboxRepository(std::shared_ptr<DatabaseWriter> writer, Clock now)
    : writer_(std::move(writer)), now_(std::move(now)) {}

asio::awaitable<std::vector<MailboxDescriptor>> MailboxRepository::loadMailboxCatalog(Uuid accountID) {
  auto body = [accountID](SQLite::Database& db) {
    return collectRows(db,
                       std::string("SELECT ") + catalogColumns +
                           "\nFROM mailbox_catalog\nWHERE account_id = ? AND namespace_kind IN (?)",
                       {sqlValue(accountID), "personal"}, readCatalogRow);
  };
  auto descriptors = co_await writer_->read(std::move(body));
  sortCatalog(descriptors);
  co_return descriptors;
}

asio::awaitable<std::map<Uuid, std::vector<MailboxDescriptor>>> MailboxRepository::loadMailboxCatalogs(
    std::vector<Uuid> accountIDs) {
  std::map<Uuid, std::vector<MailboxDescriptor>> catalogs;
  // Indexing the map creates an empty list for each requested account, so one without stored
  // mailboxes still gets an entry. Repeated ids merge: for A, B, A the map holds 2 keys, and the
  // query gets 2 account placeholders and 3 arguments in all.
  for (const auto& accountID : accountIDs) catalogs[accountID];
  if (catalogs.empty()) co_return catalogs;
  SqlArguments arguments;
  for (const auto& [accountID, none] : catalogs) arguments.push_back(sqlValue(accountID));
  // Must come last, since the namespace placeholder follows the account placeholders in the SQL.
  arguments.emplace_back("personal");
  auto body = [count = catalogs.size(), arguments = std::move(arguments)](SQLite::Database& db) {
    return collectRows(db,
                       std::string("SELECT ") + catalogColumns + "\nFROM mailbox_catalog\nWHERE account_id IN (" +
                           sqlPlaceholders(count) + ") AND namespace_kind IN (?)",
                       arguments, readCatalogRow);
  };
  auto descriptors = co_await writer_->read(std::move(body));
  for (auto& descriptor : descriptors) {
    // Rows of all accounts come back in one list and are dealt out by the account in their key.
    // Using find instead of operator[] means a row cannot add an account that was not requested.
    const auto entry = catalogs.find(descriptor.key.accountID());
    if (entry != catalogs.end()) entry->second.push_back(std::move(descriptor));
  }
  for (auto& [accountID, catalog] : catalogs) sortCatalog(catalog);
  co_return catalogs;
}

// Relies on the flag left by the last election instead of ranking again, so a role without a
// winner gives nullopt.
asio::awaitable<std::optional<MailboxDescriptor>> MailboxRepository::loadCanonicalMailbox(
    Uuid accountID, MailboxRole role, MailboxNamespaceKind namespaceKind) {
  // The return type is spelled out because std::nullopt and a MailboxDescriptor would otherwise
  // deduce two different types.
  auto body = [accountID, role, namespaceKind](SQLite::Database& db) -> std::optional<MailboxDescriptor> {
    SQLite::Statement rows(
        db, std::string("SELECT ") + catalogColumns +
                "\nFROM mailbox_catalog\n"
                "WHERE account_id = ? AND namespace_kind = ? AND role = ? AND is_canonical_for_role = 1\n"
                "LIMIT 1");
    bindArguments(rows, {sqlValue(accountID), std::string(rawText(namespaceKind)), std::string(rawText(role))});
    if (!rows.executeStep()) {
      return std::nullopt;
    }
    return readCatalogRow(rows);
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<std::vector<MailboxSyncStateDiagnostics>> MailboxRepository::loadMailboxSyncDiagnostics(
    Uuid accountID) {
  auto body = [accountID](SQLite::Database& db) {
    return collectRows(db,
                       "SELECT account_id, namespace_kind, mailbox_path, uid_validity,\n"
                       "highest_seen_uid, last_reconciled_at, last_successful_sync_at\n"
                       "FROM mailbox_state\n"
                       "WHERE account_id = ?\n"
                       "ORDER BY namespace_kind, mailbox_path",
                       {sqlValue(accountID)}, [](SQLite::Statement& row) {
                         MailboxSyncStateDiagnostics state;
                         state.accountID = Uuid::parse(row.getColumn(0).getString()).value_or(Uuid::random());
                         state.namespaceKind = readEnum(row.getColumn(1).getString(), MailboxNamespaceKind::personal);
                         state.mailboxPath = row.getColumn(2).getString();
                         // Read as 64 bits before narrowing: a value such as 3000000000 fits the
                         // unsigned 32-bit field but exceeds the 2147483647 that a signed 32-bit
                         // read could hold.
                         state.uidValidity = static_cast<std::uint32_t>(row.getColumn(3).getInt64());
                         if (auto highest = readOptionalInteger(row.getColumn(4))) {
                           state.highestSeenUID = static_cast<std::uint32_t>(*highest);
                         }
                         state.lastReconciledAt = readTimestamp(row.getColumn(5));
                         state.lastSuccessfulSyncAt = readTimestamp(row.getColumn(6));
                         return state;
                       });
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<void> MailboxRepository::replaceMailboxCatalog(Uuid accountID,
                                                               std::vector<MailboxDescriptor> descriptors,
                                                               bool isCompleteBaseList, Timestamp discoveredAt) {
  // Stored mailboxes absent from the list are deleted further down, so a partial list would wipe
  // ones that still exist. asio starts a coroutine's body only when it is awaited, so this error
  // surfaces at co_await, not at the call.
  if (!isCompleteBaseList) {
    throw MailboxRepositoryError::partialSnapshotRejectedForCompleteReplace();
  }
  // Has to come before descriptors is moved into the lambda below.
  validateSnapshot(accountID, descriptors);
  auto body = [accountID, descriptors = std::move(descriptors), discoveredAt](SQLite::Database& db) {
    checkTombstone(db, accountID);
    std::set<std::string> listed;
    for (const auto& descriptor : descriptors) {
      upsertDescriptor(db, descriptor, discoveredAt);
      listed.insert(descriptor.key.rawMailboxPath());
    }
    const SqlValue account = sqlValue(accountID);
    std::vector<std::string> stored;
    // Read after the upserts, so it returns old and new paths alike. With INBOX and Old stored and
    // INBOX and Work listed, stored holds INBOX, Old and Work, and only Old is missing from
    // listed. An empty complete list removes every personal mailbox. Collecting the paths first
    // avoids deleting rows while the SELECT is still stepping over the same table.
    SQLite::Statement rows(db, "SELECT mailbox_path FROM mailbox_catalog WHERE account_id = ? AND namespace_kind = ?");
    bindArguments(rows, {account, "personal"});
    while (rows.executeStep()) {
      stored.push_back(rows.getColumn(0).getString());
    }
    for (const auto& path : stored) {
      if (listed.count(path)) {
        continue;
      }
      // A mailbox that left the server takes its cached messages, bodies and sync state with it.
      for (const char* table : {"mailbox_catalog", "message_summaries", "message_body_cache", "mailbox_state"}) {
        // SQL parameters cannot stand for table names, so the name is joined in from the fixed
        // list above while the values stay bound. A table added to that list needs the same three
        // key columns.
        executeSql(
            db,
            std::string("DELETE FROM ") + table + " WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?",
            {account, "personal", path});
      }
    }
    // Has to follow the deletions as well as the upserts: earlier, a mailbox about to be deleted
    // could win and leave its role without a canonical mailbox.
    electCanonicalMailboxes(db, accountID, MailboxNamespaceKind::personal);
  };
  co_await writer_->write(std::move(body));
}

// Adds or updates the listed mailboxes and deletes none, so a partial list is accepted. Unlisted
// mailboxes still stand in the election: merging a specialUse archive takes the flag from a stored
// archive known only by nameFallback.
asio::awaitable<void> MailboxRepository::mergeMailboxCatalog(Uuid accountID, std::vector<MailboxDescriptor> descriptors,
                                                             Timestamp discoveredAt) {
  validateSnapshot(accountID, descriptors);
  auto body = [accountID, descriptors = std::move(descriptors), discoveredAt](SQLite::Database& db) {
    checkTombstone(db, accountID);
    for (const auto& descriptor : descriptors) {
      upsertDescriptor(db, descriptor, discoveredAt);
    }
    electCanonicalMailboxes(db, accountID, MailboxNamespaceKind::personal);
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<void> MailboxRepository::updateMailboxCounts(MailboxKey key, std::optional<std::int64_t> messageCount,
                                                             std::optional<std::int64_t> unreadCount,
                                                             MailboxCountSource countSource) {
  // Taken before the write is handed over, so last_status_at marks when the update began, not when
  // the row changed.
  const Timestamp now = now_();
  auto body = [key, messageCount, unreadCount, countSource, now](SQLite::Database& db) {
    checkTombstone(db, key.accountID());
    // Both counts are overwritten, and an empty optional replaces the old value instead of keeping
    // it. A key with no stored row matches nothing: the update ends without an error and creates
    // no mailbox.
    executeSql(
        db,
        "UPDATE mailbox_catalog SET message_count = ?, unread_count = ?, count_source = ?, last_status_at = ? WHERE account_id = ? AND namespace_kind = ? AND mailbox_path = ?",
        {sqlValue(messageCount), sqlValue(unreadCount), std::string(rawText(countSource)), sqlValue(now),
         sqlValue(key.accountID()), std::string(rawText(key.namespaceKind())), key.rawMailboxPath()});
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<void> MailboxRepository::markMailboxCatalogStale(Uuid accountID, MailboxNamespaceKind namespaceKind) {
  auto body = [accountID, namespaceKind](SQLite::Database& db) {
    checkTombstone(db, accountID);
    // Marks rows without removing them. Within this class the flag next changes in
    // upsertDescriptor, which writes the descriptor's own isStale, so a later list clears it only
    // for the mailboxes it names with isStale false.
    executeSql(db, "UPDATE mailbox_catalog SET is_stale = 1 WHERE account_id = ? AND namespace_kind = ?",
               {sqlValue(accountID), std::string(rawText(namespaceKind))});
  };
  co_await writer_->write(std::move(body));
}

}  // namespace tolvanic
