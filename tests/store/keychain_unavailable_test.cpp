#include "store/keychain_credential_store.h"
#include "support/run_coroutine.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvanic {
namespace {

// A session bus address where nothing listens, or the one the application sets where no bus runs ("disabled:"):
// no Secret Service, and nothing may be written anywhere else.
TEST(KeychainCredentialStore, FailsClearlyWhenNoSecretServiceAnswers) {
  TempDir folder;
  for (const std::string& address : {"unix:path=" + (folder.path() / "no-bus").string(), std::string("disabled:")}) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("HOME", folder.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
    KeychainCredentialStore store(KeychainCredentialStore::productionService);
    try {
      awaitOn(store.saveSecret("secret", "acct"));
      ADD_FAILURE() << "saved without a Secret Service over " << address;
    } catch (const KeychainStatusError& error) {
      EXPECT_EQ(error.code, KeychainStatusError::notAvailable) << address;
      EXPECT_FALSE(error.reason.empty()) << address << ": the bus's own words are kept";
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << address;
  }
}

}  // namespace
}  // namespace tolvanic
