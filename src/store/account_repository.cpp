/*
 * Carries out the account and proxy profile operations as SQL that the shared DatabaseWriter runs.
 * An operation first prepares its values, such as the normalized address, the JSON payload and the
 * time, and then hands the writer a closure that owns them. Loads rebuild objects from the payload
 * column alone; the columns beside it serve for lookup and ordering. Both account saves and the
 * restore end in persistAccount, and both tombstone-leaving deletions in purgeAccount. A restore
 * is a read followed by a separate write, so the write checks again that the copy is still there.
 */
#include "store/account_repository.h"

#include "domain/mail_account_ordering.h"
#include "store/sql.h"

#include <limits>

namespace tolvanic {
namespace {

// lower(trim(email_address, S)) with S holding a space, a tab, a carriage return and a line feed.
const std::string normalizedAddressColumn = std::string("lower(trim(email_address, '") + sqlTrimCharacters + "'))";

// The statement must select the payload blob as its first column; no other column is looked at.
template <class T>
std::vector<T> loadPayloads(SQLite::Database& db, const std::string& sql, const SqlArguments& arguments = {}) {
  return collectRows(db, sql, arguments,
                     [](SQLite::Statement& row) { return decodeJson<T>(readBlob(row.getColumn(0))); });
}

// Taking the vector by value lets the element be moved out instead of copied. An empty vector
// means no row matched and becomes nullopt.
template <class T>
std::optional<T> firstPayload(std::vector<T> values) {
  if (values.empty()) {
    return std::nullopt;
  }
  return std::move(values.front());
}

SqlValue storedGeneration(std::optional<std::uint64_t> generation) {
  if (!generation) {
    return nullptr;
  }
  // SQLite integers are signed 64-bit. Without this check 9223372036854775808 would be cast to
  // -9223372036854775808 and stored as a negative generation.
  if (*generation > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw std::out_of_range("final generation too large to store: " + std::to_string(*generation));
  }
  return static_cast<std::int64_t>(*generation);
}

// The account's row and every row cached under it.
void deleteAccountRows(SQLite::Database& db, const SqlValue& account) {
  // Table names cannot be bound as parameters, so they are joined in from this fixed list. The
  // account row goes last, an order that also holds under foreign key checks, which are switched
  // on when the database is opened.
  for (const char* table :
       {"message_summaries", "message_body_cache", "mailbox_state", "mailbox_catalog", "outbox_jobs"}) {
    executeSql(db, std::string("DELETE FROM ") + table + " WHERE account_id = ?", {account});
  }
  executeSql(db, "DELETE FROM accounts WHERE id = ?", {account});
}

}  // namespace

// what() gives only the name of the kind; the details are in id and text. The parameter named kind
// hides the member, so the base class can use it before the members are initialized.
AccountRepositoryError::AccountRepositoryError(Kind kind, Uuid id, std::string text)
    : std::runtime_error(kind == Kind::duplicateAccount         ? "duplicateAccount"
                         : kind == Kind::corruptAccountMetadata ? "corruptAccountMetadata"
                                                                : "removedAccountNotFound"),
      kind(kind),
      id(id),
      text(std::move(text)) {}

AccountRepositoryError AccountRepositoryError::duplicateAccount(Uuid existingID) {
  return AccountRepositoryError(Kind::duplicateAccount, existingID, {});
}

// The stored text did not parse as a Uuid, so id stays default-constructed and the raw text is
// carried instead.
AccountRepositoryError AccountRepositoryError::corruptAccountMetadata(std::string idText) {
  return AccountRepositoryError(Kind::corruptAccountMetadata, Uuid(), std::move(idText));
}

AccountRepositoryError AccountRepositoryError::removedAccountNotFound(Uuid id) {
  return AccountRepositoryError(Kind::removedAccountNotFound, id, {});
}

AccountRepository::AccountRepository(std::shared_ptr<DatabaseWriter> writer, Clock now)
    : writer_(std::move(writer)), now_(std::move(now)) {}

// Lookups depend on this having run at save time: SQLite's built-in lower() folds ASCII letters
// only. An address stored with a capital Ä would stay that way in the SQL comparison and never
// match a search for ä.
MailAccount AccountRepository::normalizedAccount(MailAccount account) {
  auto normalized = normalizedAccountAddress(account.emailAddress);
  if (normalized != account.emailAddress) {
    account.emailAddress = std::move(normalized);
  }
  return account;
}

asio::awaitable<void> AccountRepository::saveAccount(MailAccount account) {
  return persistAccount(std::move(account), std::nullopt);
}

asio::awaitable<void> AccountRepository::upsertAccount(MailAccount account) {
  return persistAccount(std::move(account), std::nullopt);
}

// Checks for a duplicate address, then for the removed copy if one is being restored, and only
// then changes rows. Each error raised here by the repository itself therefore comes before the
// first change.
asio::awaitable<void> AccountRepository::persistAccount(MailAccount account, std::optional<Uuid> removedAccountID) {
  const MailAccount normalized = normalizedAccount(std::move(account));
  std::string payload = dumpJson(Json(normalized));  // encoding fails before the database is touched
  const Timestamp now = now_();
  auto body = [normalized, payload = std::move(payload), removedAccountID, now](SQLite::Database& db) {
    // The account's own row is left out, so saving it again under the same address is no
    // duplicate. If several others share the address, the most recently updated is reported, with
    // ties going to the lowest id, the same choice findAccountByEmailAddress makes.
    SQLite::Statement duplicate(db, "SELECT id FROM accounts WHERE " + normalizedAddressColumn +
                                        " = ? AND id <> ? ORDER BY updated_at DESC, id ASC LIMIT 1");
    bindArguments(duplicate, {normalized.emailAddress, sqlValue(normalized.id)});
    if (duplicate.executeStep()) {
      const std::string existing = duplicate.getColumn(0).getString();
      if (auto existingID = Uuid::parse(existing)) {
        throw AccountRepositoryError::duplicateAccount(*existingID);
      }
      throw AccountRepositoryError::corruptAccountMetadata(existing);
    }
    // Another restore may have used up the copy since it was read. Deleting the copy in the same
    // closure that inserts the account keeps one copy from being restored twice.
    if (removedAccountID) {
      if (!fetchBool(db, "SELECT EXISTS(SELECT 1 FROM removed_mail_accounts WHERE id = ?)",
                     {sqlValue(*removedAccountID)})) {
        throw AccountRepositoryError::removedAccountNotFound(*removedAccountID);
      }
      executeSql(db, "DELETE FROM removed_mail_accounts WHERE id = ?", {sqlValue(*removedAccountID)});
    }
    // An existing row is updated in place. INSERT OR REPLACE would delete it first, which could
    // fail on or cascade to rows that refer to it.
    executeSql(db,
               "INSERT INTO accounts (id, email_address, display_name, payload, updated_at)\n"
               "VALUES (?, ?, ?, ?, ?)\n"
               "ON CONFLICT(id) DO UPDATE SET\n"
               "    email_address = excluded.email_address,\n"
               "    display_name = excluded.display_name,\n"
               "    payload = excluded.payload,\n"
               "    updated_at = excluded.updated_at",
               {sqlValue(normalized.id), normalized.emailAddress, sqlValue(normalized.displayName), SqlBlob{payload},
                sqlValue(now)});
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<void> AccountRepository::saveProxyProfile(ProxyProfile profile) {
  std::string payload = dumpJson(Json(profile));
  const Timestamp now = now_();
  // The name and source kind columns are filled from the same profile as the payload, so they
  // agree with it after each save.
  auto body = [id = profile.id, name = profile.name, kind = std::string(profile.source.caseName()),
               payload = std::move(payload), now](SQLite::Database& db) {
    executeSql(db,
               "INSERT INTO proxy_profiles (id, name, source_kind, payload, updated_at)\n"
               "VALUES (?, ?, ?, ?, ?)\n"
               "ON CONFLICT(id) DO UPDATE SET\n"
               "    name = excluded.name,\n"
               "    source_kind = excluded.source_kind,\n"
               "    payload = excluded.payload,\n"
               "    updated_at = excluded.updated_at",
               {sqlValue(id), name, kind, SqlBlob{payload}, sqlValue(now)});
  };
  co_await writer_->write(std::move(body));
}

// An id without a row changes nothing and is not reported to the caller.
asio::awaitable<void> AccountRepository::deleteProxyProfile(Uuid profileID) {
  auto body = [profileID](SQLite::Database& db) {
    executeSql(db, "DELETE FROM proxy_profiles WHERE id = ?", {sqlValue(profileID)});
  };
  co_await writer_->write(std::move(body));
}

asio::awaitable<std::vector<ProxyProfile>> AccountRepository::loadProxyProfiles() {
  auto body = [](SQLite::Database& db) {
    return loadPayloads<ProxyProfile>(db, "SELECT payload FROM proxy_profiles ORDER BY name ASC");
  };
  co_return co_await writer_->read(std::move(body));
}

// The order callers see is that of MailAccountOrdering; the SQL order only fixes the sequence that
// sort starts from.
asio::awaitable<std::vector<MailAccount>> AccountRepository::loadAccounts() {
  auto body = [](SQLite::Database& db) {
    return loadPayloads<MailAccount>(
        db, "SELECT payload FROM accounts ORDER BY " + normalizedAddressColumn + " ASC, id ASC");
  };
  auto accounts = co_await writer_->read(std::move(body));
  co_return MailAccountOrdering::sorted(std::move(accounts));
}

asio::awaitable<std::optional<MailAccount>> AccountRepository::findAccountByEmailAddress(std::string address) {
  auto body = [normalized = normalizedAccountAddress(address)](SQLite::Database& db) {
    return firstPayload(loadPayloads<MailAccount>(db,
                                                  "SELECT payload FROM accounts WHERE " + normalizedAddressColumn +
                                                      " = ? ORDER BY updated_at DESC, id ASC LIMIT 1",
                                                  {normalized}));
  };
  co_return co_await writer_->read(std::move(body));
}

// Looks only at live accounts: after removeAccount this gives nullopt, even though a restorable
// copy exists.
asio::awaitable<std::optional<MailAccount>> AccountRepository::loadAccount(Uuid id) {
  auto body = [id](SQLite::Database& db) {
    return firstPayload(
        loadPayloads<MailAccount>(db, "SELECT payload FROM accounts WHERE id = ? LIMIT 1", {sqlValue(id)}));
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<std::optional<ProxyProfile>> AccountRepository::loadProxyProfile(Uuid id) {
  auto body = [id](SQLite::Database& db) {
    return firstPayload(
        loadPayloads<ProxyProfile>(db, "SELECT payload FROM proxy_profiles WHERE id = ? LIMIT 1", {sqlValue(id)}));
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<bool> AccountRepository::setProxyProfileActiveNode(Uuid profileID,
                                                                   std::optional<std::string> nodeName) {
  const Timestamp now = now_();
  auto body = [profileID, nodeName = std::move(nodeName), now](SQLite::Database& db) {
    auto stored = firstPayload(loadPayloads<ProxyProfile>(db, "SELECT payload FROM proxy_profiles WHERE id = ? LIMIT 1",
                                                          {sqlValue(profileID)}));
    if (!stored) return false;
    // The closure is not mutable, so its captured name is const and is copied here.
    stored->activeNodeName = nodeName;
    const std::string payload = dumpJson(Json(*stored));
    // The name and source_kind columns can stay as they are, because only the active node changed
    // in the payload.
    executeSql(db, "UPDATE proxy_profiles SET payload = ?, updated_at = ? WHERE id = ?",
               {SqlBlob{payload}, sqlValue(now), sqlValue(profileID)});
    return true;
  };
  co_return co_await writer_->write(std::move(body));
}

asio::awaitable<void> AccountRepository::deleteAccount(Uuid id, std::optional<std::uint64_t> finalGeneration) {
  return purgeAccount(id, finalGeneration, false);
}

asio::awaitable<void> AccountRepository::removeAccount(Uuid id, std::optional<std::uint64_t> finalGeneration) {
  return purgeAccount(id, finalGeneration, true);
}

asio::awaitable<void> AccountRepository::purgeAccount(Uuid id, std::optional<std::uint64_t> finalGeneration,
                                                      bool keepCopy) {
  // As this is a coroutine, a generation that is too large throws when the operation is awaited,
  // not when it is called.
  const SqlValue generation = storedGeneration(finalGeneration);
  const Timestamp now = now_();
  auto body = [id, generation, now, keepCopy](SQLite::Database& db) {
    const SqlValue account = sqlValue(id);
    // The copy is selected from the accounts table, so it has to be made before the rows are
    // deleted. If the account has no row, the SELECT yields nothing and no copy is made.
    if (keepCopy) {
      executeSql(
          db,
          "INSERT OR REPLACE INTO removed_mail_accounts (id, payload, removed_at) SELECT id, payload, ? FROM accounts WHERE id = ?",
          {sqlValue(now), account});
    }
    deleteAccountRows(db, account);
    // Written even when no account row existed, so the id is marked as deleted either way.
    executeSql(
        db,
        "INSERT OR REPLACE INTO account_deletion_tombstones (account_id, final_generation, deleted_at) VALUES (?, ?, ?)",
        {account, generation, sqlValue(now)});
  };
  co_await writer_->write(std::move(body));
}

// Shares the row deletion with purgeAccount but leaves the tombstones and removed copies
// untouched.
asio::awaitable<void> AccountRepository::discardUncommittedAccount(Uuid id) {
  auto body = [id](SQLite::Database& db) { deleteAccountRows(db, sqlValue(id)); };
  co_await writer_->write(std::move(body));
}

asio::awaitable<std::vector<MailAccount>> AccountRepository::loadRemovedAccounts() {
  auto body = [](SQLite::Database& db) {
    return loadPayloads<MailAccount>(db, "SELECT payload FROM removed_mail_accounts ORDER BY removed_at DESC, id");
  };
  co_return co_await writer_->read(std::move(body));
}

asio::awaitable<MailAccount> AccountRepository::restoreRemovedAccount(Uuid removedID) {
  const auto removed = co_await loadRemovedAccounts();
  // Compares the id inside the payload, while persistAccount looks the copy up by its id column.
  // The two agree because a save writes both from the same account.
  auto found = std::find_if(removed.begin(), removed.end(), [&](const MailAccount& a) { return a.id == removedID; });
  if (found == removed.end()) {
    throw AccountRepositoryError::removedAccountNotFound(removedID);
  }
  MailAccount restored = *found;
  // The old id has a tombstone from its removal, so the account returns under a fresh one. If
  // another account has taken the address meanwhile, persistAccount throws duplicateAccount and
  // the copy remains for a later try.
  restored.id = Uuid::random();
  co_await persistAccount(restored, removedID);
  co_return restored;
}

}  // namespace tolvanic
