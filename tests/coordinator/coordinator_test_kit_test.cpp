#include "coordinator/support/coordinator_test_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/credential_saving.h"

namespace tolvanic {
namespace {

// A failure armed on the shared log stops the fake before it changes anything, so undo paths see the store as the
// failing call left it; the log names the account key and never the secret.
TEST(CoordinatorTestKit, ArmedFailureStopsAFakeBeforeItChangesAnything) {
  CoordinatorTestKit kit;
  kit.log->failOn("credentials.saveSecret(account:b@example.org)", std::runtime_error("keyring locked"));
  auto body = [&]() -> asio::awaitable<void> {
    co_await kit.credentials->saveSecret("first secret", "account:a@example.org");
    EXPECT_THROW(co_await kit.credentials->saveSecret("second secret", "account:b@example.org"), std::runtime_error);
    co_await kit.credentials->deleteSecret("account:a@example.org");
    EXPECT_THROW(co_await kit.credentials->loadSecret("account:a@example.org"), KeychainStatusError);
  };
  kit.executor.run(body);

  EXPECT_EQ(kit.log->calls(), (std::vector<std::string>{
                                  "credentials.saveSecret(account:a@example.org)",
                                  "credentials.saveSecret(account:b@example.org)",
                                  "credentials.deleteSecret(account:a@example.org)",
                                  "credentials.loadSecret(account:a@example.org)",
                              }));
  EXPECT_TRUE(kit.credentials->contents().empty());
}

// Every fake writes into the one log in call order, so a test reads a whole sequence across collaborators; the
// mail client keeps a session whose endpoints and epoch are unchanged, as the real one does.
TEST(CoordinatorTestKit, OneOrderedLogAcrossCollaborators) {
  CoordinatorTestKit kit;
  MailAccount account;
  account.id = Uuid::random();
  account.incoming = {"imap.example.org", 993, MailConnectionSecurity::implicitTLS};
  account.outgoing = {"smtp.example.org", 465, MailConnectionSecurity::implicitTLS};
  ProxyProfile profile;
  profile.id = Uuid::random();
  kit.log->failOn("sync.reconcileInbox", std::runtime_error("connection reset"));
  auto body = [&]() -> asio::awaitable<void> {
    auto tunnels = co_await kit.runtime->prepareSession(account, profile, std::string("A"));
    auto epoch = co_await kit.runtime->runtimeEpoch(account.id);
    co_await kit.client->connect(account, tunnels, epoch);
    co_await kit.client->connect(account, tunnels, epoch);
    EXPECT_THROW(co_await kit.sync->reconcileInbox(account.id), std::runtime_error);
    co_await kit.client->disconnect(account.id);
  };
  kit.executor.run(body);

  const auto id = account.id.text();
  EXPECT_EQ(kit.log->calls(), (std::vector<std::string>{
                                  "runtime.prepareSession(" + id + "," + profile.id.text() + ",A)",
                                  "runtime.runtimeEpoch(" + id + ")",
                                  "client.connect(" + id + ",1)",
                                  "client.connect(" + id + ",1)",
                                  "sync.reconcileInbox(" + id + ")",
                                  "client.disconnect(" + id + ")",
                              }));
  EXPECT_EQ(kit.client->loginCount(), 1);
  EXPECT_FALSE(kit.client->session(account.id).has_value());
  EXPECT_TRUE(kit.runtime->hasSession(account.id));
}

}  // namespace
}  // namespace tolvanic
