// Saving and deleting an account on the real road: Dovecot and aiosmtpd behind a manual SOCKS5 node (microsocks)
// prepared by the proxy runtime manager, the real account client and sync coordinator, and a real SQLite store.

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "coordinator/prototype_coordinator.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_road_fixture.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/in_memory_credential_store.h"
#include "store/message_repository.h"
#include <SQLiteCpp/SQLiteCpp.h>

namespace tolvanic {
namespace {

// The mail engine reads the account's secret from the credential store under whatever reference the account
// names, the save's temporary one included.
struct StoredCredentials final : CredentialLoading {
  explicit StoredCredentials(std::shared_ptr<CredentialSaving> store) : store(std::move(store)) {}
  asio::awaitable<std::string> loadCredential(std::string reference) override {
    co_return co_await store->loadSecret(std::move(reference));
  }
  std::shared_ptr<CredentialSaving> store;
};

class CoordinatorRoadTest : public MailRoadFixture {
 protected:
  void SetUp() override {
    MailRoadFixture::SetUp();
    dovecot.seedInbox({{"From: sender@example.test\r\nTo: " + dovecot.user() +
                            "\r\nSubject: Hello\r\nMessage-ID: <hello@example.test>\r\n\r\nHello.\r\n",
                        std::chrono::system_clock::now() - std::chrono::hours(1), ""}});
    loop.run([&] { return store->saveProxyProfile(profile); });

    auto factory =
        std::make_shared<PostlineClientFactory>(loop.executor(), std::make_shared<StoredCredentials>(credentials),
                                                nullptr, PostlineClientFactory::Settings{caBundle});
    mail = PostlineAccountClient::create(loop.executor(), factory);
    messages = std::make_shared<MessageRepository>(database.writer, registry->generationResolver());
    auto mint = [registry = registry](Uuid id) -> asio::awaitable<AccountOperationToken> {
      co_return registry->mintToken(id);
    };
    sync = AccountSyncCoordinator::wired(
        loop.executor(), mail, messages, [] { return Timestamp::now(); }, mint);
    coordinator = PrototypeCoordinator::create(
        loop.executor(), PrototypeCoordinatorCollaborators{
                             .accounts = store,
                             .credentials = credentials,
                             .runtime = manager,
                             .client = mail,
                             .sync = sync,
                             .messages = messages,
                             .mailboxStore = nullptr,
                             .mailboxDiscoveryOverride = mail,
                             .operations = registry,
                             .messageQueries = messages,
                             .newMailEventHandler = [](NewMailEvent) -> asio::awaitable<void> { co_return; },
                             .now = [] { return std::chrono::system_clock::now(); },
                         });
  }

  void TearDown() override {
    loop.run([&] { return mail->disconnect(accountID); });
  }

  AccountDraft draft(std::string password, std::optional<bool> isExisting) const {
    AccountDraft d;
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

  std::exception_ptr save(AccountDraft d) {
    try {
      EXPECT_EQ(loop.run([&] { return coordinator->saveAccount(d); }), accountID);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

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
    std::int64_t total = count("SELECT COUNT(*) FROM accounts WHERE id = ?");
    for (const char* table :
         {"message_summaries", "message_body_cache", "mailbox_state", "mailbox_catalog", "outbox_jobs"})
      total += count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = ?");
    return total;
  }
  bool hasMailSession() {
    return loop.run([&] { return mail->commandGateQueueDepth(accountID); }).has_value();
  }
  std::optional<PreparedProxySession> proxySession() {
    return loop.run([&] { return manager->preparedSession(accountID); });
  }
  static bool accepts(int port) {
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    asio::error_code error;
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, error);
    return !error;
  }

  Uuid accountID = Uuid::random();
  AppDatabase database = AppDatabase::open(temp.path() / AppDatabase::fileName);
  std::shared_ptr<AccountRepository> store = std::make_shared<AccountRepository>(database.writer);
  std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
  std::shared_ptr<AccountOperationRegistry> registry = std::make_shared<AccountOperationRegistry>();
  std::shared_ptr<PostlineAccountClient> mail;
  std::shared_ptr<MessageRepository> messages;
  std::shared_ptr<AccountSyncCoordinator> sync;
  std::shared_ptr<PrototypeCoordinator> coordinator;
};

TEST_F(CoordinatorRoadTest, GoodPasswordSavesThroughTheNodeAndDeletionLeavesNothingBehind) {
  ASSERT_EQ(save(draft(dovecot.password(), false)), nullptr);

  const auto stored = loop.run([&] { return store->loadAccount(accountID); });
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->credentialReference, "account:" + dovecot.user());
  EXPECT_EQ(credentials->contents(),
            (std::map<std::string, std::string>{{stored->credentialReference, dovecot.password()}}));
  EXPECT_EQ(loop.run([&] { return messages->loadMailboxMessages(accountID, "INBOX"); }).size(), 1u);
  EXPECT_TRUE(hasMailSession());
  const auto session = proxySession();
  ASSERT_TRUE(session);
  const int imapPort = session->tunnels.at(MailProtocol::imap).localPort;
  EXPECT_TRUE(accepts(imapPort));

  loop.run([&] { return coordinator->deleteAccount(accountID); });
  EXPECT_EQ(rowsOfAccount(), 0);
  EXPECT_EQ(count("SELECT final_generation FROM account_deletion_tombstones WHERE account_id = ?"), 1);
  EXPECT_TRUE(credentials->contents().empty());
  EXPECT_FALSE(hasMailSession());
  EXPECT_FALSE(proxySession());
  EXPECT_FALSE(accepts(imapPort));
  EXPECT_EQ(registry->state(accountID), std::nullopt);
}

TEST_F(CoordinatorRoadTest, WrongPasswordOfANewAccountFailsAtLoginAndLeavesNothing) {
  EXPECT_NE(save(draft("not-the-password", false)), nullptr);
  EXPECT_EQ(rowsOfAccount(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_deletion_tombstones WHERE account_id = ?"), 0);
  EXPECT_TRUE(credentials->contents().empty());
  EXPECT_FALSE(hasMailSession());
  EXPECT_FALSE(proxySession());
}

TEST_F(CoordinatorRoadTest, ChangedPasswordIsTriedEvenWhileTheAccountIsConnected) {
  ASSERT_EQ(save(draft(dovecot.password(), false)), nullptr);
  ASSERT_TRUE(hasMailSession());
  const auto before = loop.run([&] { return store->loadAccount(accountID); });

  EXPECT_NE(save(draft("not-the-password", true)), nullptr);
  EXPECT_EQ(credentials->contents(),
            (std::map<std::string, std::string>{{before->credentialReference, dovecot.password()}}));
  EXPECT_EQ(loop.run([&] { return store->loadAccount(accountID); }), before);

  // The stored secret still works.
  ASSERT_EQ(save(draft(" ", true)), nullptr);
  EXPECT_TRUE(hasMailSession());
}

}  // namespace
}  // namespace tolvanic
