/*
 * Wires these parts together before each test and gives tests ways to save an account and look at
 * what it left behind. The stores are built with the fixture object; client, sync and coordinator
 * follow in SetUp, in that order, as each is handed to the next. They share one credential store,
 * one registry and one database, so a secret stored through the coordinator is there for the
 * client to read. Helpers that need a coroutine run it on the event loop and hand its result back
 * to the test.
 */
#pragma once
// The coordinator on the real road (see mailengine/mail_road.h): Dovecot and aiosmtpd behind a manual SOCKS5 node
// (microsocks) prepared by the proxy runtime manager, the real account client reading secrets from the credential
// store, the real sync coordinator, and real SQLite stores. INBOX holds one message when a test starts; the manual
// profile is stored, the account is not.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "async/clock.h"
#include "coordinator/account_operation_registry.h"
#include "coordinator/prototype_coordinator.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_road_fixture.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/in_memory_credential_store.h"
#include "store/mailbox_repository.h"
#include "store/message_repository.h"

namespace tolvanic {

// The mail engine reads the account's secret from the credential store under whatever reference the account
// names, the save's temporary one included.
struct StoredCredentials final : CredentialLoading {
  explicit StoredCredentials(std::shared_ptr<CredentialSaving> store) : store(std::move(store)) {}
  asio::awaitable<std::string> loadCredential(std::string reference) override {
    co_return co_await store->loadSecret(std::move(reference));
  }
  std::shared_ptr<CredentialSaving> store;
};

class CoordinatorRoad : public MailRoadFixture {
 protected:
  explicit CoordinatorRoad(DovecotOptions options = {}) : MailRoadFixture(nullptr, std::move(options)) {}

  void SetUp() override {
    // The base goes first: its server, event loop and proxy profile are used below.
    MailRoadFixture::SetUp();
    dovecot.seedInbox({{"From: sender@example.test\r\nTo: " + dovecot.user() +
                            "\r\nSubject: Hello\r\nMessage-ID: <hello@example.test>\r\n\r\nHello.\r\n",
                        std::chrono::system_clock::now() - std::chrono::hours(1), ""}});
    loop.run([&] { return store->saveProxyProfile(profile); });

    auto factory =
        std::make_shared<PostlineClientFactory>(loop.executor(), std::make_shared<StoredCredentials>(credentials),
                                                nullptr, PostlineClientFactory::Settings{caBundle});
    mail = PostlineAccountClient::create(loop.executor(), factory);
    // The closure owns a share of the registry, so minting does not reach through the fixture
    // object.
    auto mint = [registry = registry](Uuid id) -> asio::awaitable<AccountOperationToken> {
      co_return registry->mintToken(id);
    };
    sync = AccountSyncCoordinator::wired(
        loop.executor(), mail, messages, [] { return Timestamp::now(); }, mint);
    // The client doubles as the discovery override and the message store as the query source; the
    // new-mail handler drops its events.
    coordinator = PrototypeCoordinator::create(
        loop.executor(), PrototypeCoordinatorCollaborators{
                             .accounts = store,
                             .credentials = credentials,
                             .runtime = manager,
                             .client = mail,
                             .sync = sync,
                             .messages = messages,
                             .mailboxStore = mailboxes,
                             .mailboxDiscoveryOverride = mail,
                             .operations = registry,
                             .messageQueries = messages,
                             .newMailEventHandler = [](NewMailEvent) -> asio::awaitable<void> { co_return; },
                             .now = systemNow(),
                         });
  }

  void TearDown() override {
    loop.run([&] { return mail->disconnect(accountID); });
  }

  // A password account on the road's servers, bound to the manual node.
  AccountDraft draft(std::string password, std::optional<bool> isExisting) const {
    AccountDraft d;
    // One id per fixture object, so the drafts of a test all name the same account.
    d.accountID = accountID;
    d.emailAddress = dovecot.user();
    d.password = std::move(password);
    d.authentication = MailAuthentication::password();
    d.imapHost = "imap.test";
    d.imapPort = dovecot.imapsPort();
    d.incomingSecurity = MailConnectionSecurity::implicitTLS;
    d.smtpHost = "smtp.test";
    d.smtpPort = smtp.port();
    d.outgoingSecurity = MailConnectionSecurity::startTLS;
    d.proxySource = AccountProxyDraftSource::proxyProfileReference(profile.id, std::nullopt);
    d.isExistingAccount = isExisting;
    return d;
  }

  // The save's error, null when it saved the account under accountID.
  std::exception_ptr save(AccountDraft d) {
    try {
      // EXPECT_EQ does not throw: a wrong id is reported as a test failure and the function still
      // returns null. An error from the save itself leaves through the catch below.
      EXPECT_EQ(loop.run([&] { return coordinator->saveAccount(d); }), accountID);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  // Binds the account's id text to the query's first placeholder and returns the first column of
  // the first row. It suits COUNT(*), which gives a row even when nothing matches; another query
  // must be sure to give one too.
  std::int64_t count(const std::string& sql) {
    auto body = [sql, id = accountID.text()](SQLite::Database& db) {
      SQLite::Statement statement(db, sql);
      statement.bind(1, id);
      statement.executeStep();
      return statement.getColumn(0).getInt64();
    };
    return loop.run([&] { return database.writer->read(body); });
  }
  // Every row stored under the account, the account's own included.
  std::int64_t rowsOfAccount() {
    // The accounts table is keyed by id, the others by account_id. One account row with two
    // summaries and nothing else gives 1 + 2 = 3.
    std::int64_t total = count("SELECT COUNT(*) FROM accounts WHERE id = ?");
    for (const char* table :
         {"message_summaries", "message_body_cache", "mailbox_state", "mailbox_catalog", "outbox_jobs"})
      total += count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = ?");
    return total;
  }
  // Goes by whether there is a queue depth at all; a depth of 0 still counts as a session.
  bool hasMailSession() {
    return loop.run([&] { return mail->commandGateQueueDepth(accountID); }).has_value();
  }
  std::optional<PreparedProxySession> proxySession() {
    return loop.run([&] { return manager->preparedSession(accountID); });
  }
  // Makes a blocking connection on an io_context of its own, apart from the fixture's loop; the
  // socket closes on return. A refused connection gives false, not an exception. The port must lie
  // in 0 to 65535: the cast would turn 65561 into 25.
  static bool accepts(int port) {
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    asio::error_code error;
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, error);
    return !error;
  }

  Uuid accountID = Uuid::random();
  // Declared before the stores, since members are initialised in this order and the stores take
  // its writer.
  AppDatabase database = AppDatabase::open(temp.path() / AppDatabase::fileName);
  std::shared_ptr<AccountRepository> store = std::make_shared<AccountRepository>(database.writer);
  std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
  // Must precede messages, whose generation resolver comes from it.
  std::shared_ptr<AccountOperationRegistry> registry = std::make_shared<AccountOperationRegistry>();
  std::shared_ptr<MessageRepository> messages =
      std::make_shared<MessageRepository>(database.writer, registry->generationResolver());
  std::shared_ptr<MailboxRepository> mailboxes = std::make_shared<MailboxRepository>(database.writer);
  // Null until SetUp fills this and the next two.
  std::shared_ptr<PostlineAccountClient> mail;
  std::shared_ptr<AccountSyncCoordinator> sync;
  std::shared_ptr<PrototypeCoordinator> coordinator;
};

}  // namespace tolvanic
