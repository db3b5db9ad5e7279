/*
 * Exercises the Secret Service credential store through a real keyring session, then holds the
 * in-memory store to the same save, replace, load and delete behaviour. A global gtest environment
 * opens the session before the first test and lends it out through the keyring pointer. The
 * keychain tests share that one keyring, so each uses its own key and clears it. The test that
 * locks the login collection has to stay the last of them, because nothing here unlocks it again.
 */
#include "store/in_memory_credential_store.h"
#include "store/keychain_credential_store.h"
#include "support/run_coroutine.h"
#include "support/keyring_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tolvanic {
namespace {

// One keyring per test process: the session bus connection is opened once and kept.
KeyringSession* keyring = nullptr;

class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    session_ = std::make_unique<KeyringSession>();
    // Must come before any store is used, since the connection made first is the one kept for the
    // whole process.
    session_->useInThisProcess();
    keyring = session_.get();
  }
  void TearDown() override {
    // Cleared before the session is destroyed, so the pointer does not dangle.
    keyring = nullptr;
    session_.reset();
  }

 private:
  std::unique_ptr<KeyringSession> session_;
};

// The variable exists to make the registration run during static initialisation, ahead of
// RUN_ALL_TESTS. gtest owns the environment and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// Turns the outcome of a load into a number that can be compared with the status constants.
// Exceptions of other types pass through and fail the test.
std::int32_t loadStatus(CredentialSaving& store, const std::string& key) {
  try {
    awaitOn(store.loadSecret(key));
  } catch (const KeychainStatusError& error) {
    return error.code;
  }
  return 1;  // loaded: no status error
}

TEST(KeychainCredentialStore, SaveLoadUpdateDeleteAgainstTheKeyring) {
  KeychainCredentialStore store(KeychainCredentialStore::productionService);
  EXPECT_EQ(loadStatus(store, "acct-1"), KeychainStatusError::itemNotFound);

  awaitOn(store.saveSecret("first", "acct-1"));
  EXPECT_EQ(awaitOn(store.loadSecret("acct-1")), "first");

  awaitOn(store.saveSecret("second", "acct-1"));
  EXPECT_EQ(awaitOn(store.loadSecret("acct-1")), "second");

  awaitOn(store.deleteSecret("acct-1"));
  EXPECT_EQ(loadStatus(store, "acct-1"), KeychainStatusError::itemNotFound);
  awaitOn(store.deleteSecret("acct-1"));  // deleting twice is harmless
}

TEST(KeychainCredentialStore, SavingTwiceKeepsOneItem) {
  KeychainCredentialStore store(KeychainCredentialStore::productionService);
  awaitOn(store.saveSecret("one", "acct-twice"));
  awaitOn(store.saveSecret("two", "acct-twice"));
  // Asks the keyring itself, since a load would look the same with one item or two. grep -c prints
  // a number even when nothing matches, so fgets has a line to read.
  const std::string count = "secret-tool search --all service Tolvanic account acct-twice 2>&1 | grep -c '^secret = '";
  FILE* pipe = ::popen(count.c_str(), "r");
  char buffer[16] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, pipe), nullptr);
  ::pclose(pipe);
  EXPECT_EQ(std::atoi(buffer), 1);
  awaitOn(store.deleteSecret("acct-twice"));
}

TEST(KeychainCredentialStore, NonASCIISecretsComeBackByteForByte) {
  KeychainCredentialStore store(KeychainCredentialStore::productionService);
  // Holds two-, three- and four-byte UTF-8 sequences.
  const std::string secret = "p\xC3\xA4ss \xE2\x82\xAC \xF0\x9F\x94\x91";
  awaitOn(store.saveSecret(secret, "acct-utf8"));
  EXPECT_EQ(awaitOn(store.loadSecret("acct-utf8")), secret);
  awaitOn(store.deleteSecret("acct-utf8"));
}

TEST(KeychainCredentialStore, ServicesDoNotSeeEachOthersItems) {
  KeychainCredentialStore production(KeychainCredentialStore::productionService);
  KeychainCredentialStore staging(KeychainCredentialStore::stagingService);
  awaitOn(production.saveSecret("prod", "shared-key"));
  EXPECT_EQ(loadStatus(staging, "shared-key"), KeychainStatusError::itemNotFound);
  awaitOn(staging.saveSecret("stage", "shared-key"));
  // Must leave the production item of the same key alone.
  awaitOn(staging.deleteSecret("shared-key"));
  EXPECT_EQ(awaitOn(production.loadSecret("shared-key")), "prod");
  awaitOn(production.deleteSecret("shared-key"));
}

// The Secret Service's own reason travels in the error beside the status code, for the windows to word.
TEST(KeychainCredentialStore, ALockedKeyringFailsWithItsStatusAndTheServicesReason) {
  KeychainCredentialStore store(KeychainCredentialStore::productionService);
  keyring->lockLoginCollection();
  try {
    awaitOn(store.saveSecret("secret", "acct-locked"));
    // Without this, a save that succeeds would skip the catch and the test would pass.
    ADD_FAILURE() << "saved into a locked keyring";
  } catch (const KeychainStatusError& error) {
    EXPECT_EQ(error.code, KeychainStatusError::interactionNotAllowed);
    EXPECT_EQ(error.reason, "Cannot create an item in a locked collection");
    EXPECT_EQ(std::string(error.what()), "keychain status -25308 (save: Cannot create an item in a locked collection)");
  }
}

TEST(InMemoryCredentialStore, BehavesLikeTheKeychain) {
  InMemoryCredentialStore store;
  EXPECT_EQ(loadStatus(store, "k"), KeychainStatusError::itemNotFound);
  awaitOn(store.saveSecret("a", "k"));
  awaitOn(store.saveSecret("b", "k"));
  EXPECT_EQ(awaitOn(store.loadSecret("k")), "b");
  awaitOn(store.deleteSecret("k"));
  // A repeated delete must not throw here either.
  awaitOn(store.deleteSecret("k"));
  EXPECT_TRUE(store.contents().empty());
}

}  // namespace
}  // namespace tolvanic
