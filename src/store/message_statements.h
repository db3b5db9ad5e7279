#pragma once

// Statement helpers shared by the message repository's operations (internal to the store).

#include "domain/account_operation_token.h"
#include "domain/mailbox_key.h"
#include "domain/message_key.h"
#include "store/sql.h"

#include <initializer_list>
#include <optional>

namespace tolvanic::message_statements {

// The account id, namespace name and raw path of a mailbox, bound in this order.
SqlArguments keyTriple(const MailboxKey& key);
// The key triple followed by UIDVALIDITY and UID.
SqlArguments keyFive(const MessageKey& key);
SqlArguments with(SqlArguments arguments, std::initializer_list<SqlValue> more);

// The fence inside a guarded write's transaction: the account row must still exist and a known generation must
// still be the token's. Throws MessageRepositoryError::operationTokenStale otherwise.
void checkAccountFence(SQLite::Database& db, const AccountOperationToken& token, std::optional<std::uint64_t> current);

// Whether the mailbox (`keyAndValidity`: its key triple and a UIDVALIDITY) holds summaries of another UIDVALIDITY:
// two probes of its index on either side of it, where "<>" would walk every row of the mailbox.
bool holdsOtherUIDValidity(SQLite::Database& db, const SqlArguments& keyAndValidity);

// Drops the mailbox's summaries received before `cutoff` with their bodies (summaries without a time stay).
void pruneBefore(SQLite::Database& db, const MailboxKey& mailbox, Timestamp cutoff);
// Drops the mailbox's summaries, bodies and sync state.
void purgeMailboxRows(SQLite::Database& db, const MailboxKey& mailbox);

}  // namespace tolvanic::message_statements
