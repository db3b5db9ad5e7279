#pragma once

#include "common/uuid.h"
#include "domain/mail_account.h"
#include "store/app_database.h"
#include "store/sql.h"
#include "support/run_coroutine.h"
#include "support/temp_dir.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

// Tells a test's parent process through `fd` that the moment to kill has come, and waits for it.
inline void tellAndWaitToDie(int fd) {
  const char byte = 'x';
  (void)!::write(fd, &byte, 1);
  for (;;) {
    ::pause();
  }
}

// Parks the writer in the middle of a write: after `rows` summaries it reports on `fd` and waits to die.
struct ParkAfterRows {
  int fd;
  int rows;
  int seen = 0;

  static void onChange(void* self, int, const char*, const char* table, sqlite3_int64) {
    auto& park = *static_cast<ParkAfterRows*>(self);
    if (std::strcmp(table, "message_summaries") == 0 && ++park.seen == park.rows) {
      tellAndWaitToDie(park.fd);
    }
  }
};

// Runs `work` with the database at `path` in a child process, which it is to tell through the descriptor it is
// given when the moment has come, then kills the child with SIGKILL. False when the child ended without telling.
inline bool killWhenTold(const std::filesystem::path& path, std::function<void(AppDatabase&, int)> work) {
  int report[2];
  if (::pipe(report) != 0) {
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    try {
      auto database = AppDatabase::open(path);
      work(database, report[1]);
    } catch (...) {
    }
    ::_exit(1);  // only reached when the child did not wait to be killed
  }
  ::close(report[1]);
  char byte = 0;
  const auto got = child > 0 ? ::read(report[0], &byte, 1) : 0;
  int status = 0;
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(report[0]);
  return got == 1 && WIFSIGNALED(status);
}

}  // namespace tolvanic
