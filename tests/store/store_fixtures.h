#pragma once

#include "common/uuid.h"
#include "domain/mail_account.h"
#include "store/app_database.h"
#include "store/sql.h"
#include "support/run_coroutine.h"
#include "support/temp_dir.h"

#include <string>

namespace tolvanic {

// A migrated database in a real file of a temporary folder.
struct StoreFixture {
  TempDir folder;
  AppDatabase database = AppDatabase::open(folder.path() / AppDatabase::fileName);

  std::int64_t count(const std::string& sql, const SqlArguments& arguments = {}) {
    auto body = [sql, arguments](SQLite::Database& db) { return fetchInteger(db, sql, arguments).value_or(-1); };
    return awaitOn(database.writer->read(body));
  }

  std::string text(const std::string& sql, const SqlArguments& arguments = {}) {
    auto body = [sql, arguments](SQLite::Database& db) {
      SQLite::Statement row(db, sql);
      bindArguments(row, arguments);
      return row.executeStep() ? row.getColumn(0).getString() : std::string("<no row>");
    };
    return awaitOn(database.writer->read(body));
  }

  void execute(const std::string& sql, const SqlArguments& arguments = {}) {
    auto body = [sql, arguments](SQLite::Database& db) { executeSql(db, sql, arguments); };
    awaitOn(database.writer->write(body));
  }
};

inline Uuid uuidNumber(int n) {
  Uuid::Bytes bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  bytes[6] = 0x40;
  return Uuid(bytes);
}

inline MailAccount sampleAccount(Uuid id, std::string address) {
  MailAccount account;
  account.id = id;
  account.emailAddress = std::move(address);
  account.credentialReference = "cred-" + id.text();
  account.authentication = MailAuthentication::password();
  account.incoming = MailServerConfig{"imap.test", 993, MailConnectionSecurity::implicitTLS};
  account.outgoing = MailServerConfig{"smtp.test", 465, MailConnectionSecurity::implicitTLS};
  return account;
}

}  // namespace tolvanic

#include "domain/message_summary.h"

namespace tolvanic {

inline MailboxKey inboxOf(const Uuid& account, std::string path = "INBOX") {
  return MailboxKey(account, MailboxNamespaceKind::personal, std::move(path));
}

inline MessageSummary sampleMessage(const MailboxKey& mailbox, std::uint32_t uidValidity, std::uint32_t uid,
                                    double receivedAt, bool isRead = false, std::string subject = "") {
  MessageSummary summary;
  summary.key = MessageKey(mailbox, uidValidity, uid);
  summary.subject = subject.empty() ? "subject " + std::to_string(uid) : std::move(subject);
  summary.senderDisplayName = "Sender " + std::to_string(uid % 7);
  summary.senderAddress = "sender" + std::to_string(uid % 7) + "@example.com";
  summary.receivedAt = Timestamp::fromReferenceSeconds(receivedAt);
  summary.snippet = "snippet of " + std::to_string(uid);
  summary.isRead = isRead;
  return summary;
}

}  // namespace tolvanic
