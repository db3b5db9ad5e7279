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

}  // namespace
}  // namespace tolvanic
