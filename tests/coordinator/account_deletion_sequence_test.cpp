#include "coordinator/account_deletion_sequence.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/task.h"
#include "coordinator/support/test_executor.h"

namespace tolvanic {
namespace {

struct Outcome {
  std::string name;
  bool keepCredential = false;
  // Holds one of the names given out by stages(); absent means no stage throws.
  std::optional<std::string> failingStage;
  std::vector<std::string> stagesRun;
  std::optional<AccountLifecycleState> stateAfter;  // absent: deleted
  std::optional<AccountDeletionSequence::Failure> reported;
};

class AccountDeletionSequenceTest : public ::testing::TestWithParam<Outcome> {
 protected:
  TestExecutor executor{TestExecutorKind::singleThread};
  std::shared_ptr<AccountOperationRegistry> registry = std::make_shared<AccountOperationRegistry>();
  Uuid account = Uuid::random();
  std::vector<std::string> ran;

  // Builds the five stages from one factory, each a coroutine that checks the account id, logs its
  // name and then possibly throws.
  AccountDeletionSequence::Collaborators stages(std::optional<std::string> failing) {
    auto stage = [this, failing](std::string name) -> AccountDeletionSequence::Stage {
      return [this, failing, name](Uuid id) -> asio::awaitable<void> {
        EXPECT_EQ(id, account);
        // Logged before the throw, so a failing stage still appears in stagesRun as its last
        // entry.
        ran.push_back(name);
        // An empty optional compares unequal to every string, so nullopt lets all stages succeed.
        if (failing == name) throw std::runtime_error(name + " broke");
        co_return;
      };
    };
    return {stage("cancel"), stage("disconnect"), stage("stopProxy"), stage("credential"), stage("records")};
  }

  // Turns the way the sequence ended into a value, null on success, so that a test can check the
  // registry before it looks at the error.
  std::exception_ptr run(bool keepCredential, std::optional<std::string> failing) {
    auto collaborators = stages(failing);
    try {
      executor.run([&]() -> asio::awaitable<void> {
        co_await AccountDeletionSequence::run(registry, account, keepCredential, std::move(collaborators));
      });
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
};

TEST_P(AccountDeletionSequenceTest, RunsTheStagesInOrderAndLeavesTheRegistryAsTheOutcomeSays) {
  const auto& p = GetParam();
  // Opened before the deletion so that the test holds a token which the deletion has to
  // invalidate.
  const auto oldToken = registry->beginOperation(account).token;  // generation 0
  const auto error = run(p.keepCredential, p.failingStage);

  EXPECT_EQ(ran, p.stagesRun);
  EXPECT_EQ(registry->state(account), p.stateAfter);
  // Beginning the deletion raises the generation from 0 to 1, and neither completing nor failing
  // takes it back.
  EXPECT_EQ(registry->generation(account), 1u);
  EXPECT_THROW(registry->validate(oldToken), AccountOperationRegistryError);
  if (!p.reported) {
    EXPECT_EQ(error, nullptr);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const AccountDeletionSequence::Failure& failure) {
    EXPECT_EQ(failure, *p.reported);
  } catch (...) {
    ADD_FAILURE() << "not a deletion failure";
  }
}

const std::vector<std::string> allStages{"cancel", "disconnect", "stopProxy", "credential", "records"};
const std::vector<std::string> keptStages{"cancel", "disconnect", "stopProxy", "records"};

// The state after a failure depends on whether the credential was already destroyed. If the
// credential stage itself throws, or the credential was to be kept, the account returns to active;
// if records fails after the credential stage ran, it awaits reauthentication.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AccountDeletionSequenceTest,
    ::testing::Values(Outcome{"deleted", false, std::nullopt, allStages, std::nullopt, std::nullopt},
                      Outcome{"removed", true, std::nullopt, keptStages, std::nullopt, std::nullopt},
                      Outcome{"credentialFails",
                              false,
                              "credential",
                              {"cancel", "disconnect", "stopProxy", "credential"},
                              AccountLifecycleState::active,
                              AccountDeletionSequence::Failure::credentialDestructionFailed("credential broke")},
                      Outcome{"recordsFailAfterCredential", false, "records", allStages,
                              AccountLifecycleState::awaitingReauthentication,
                              AccountDeletionSequence::Failure::databaseDeletionFailed("records broke")},
                      Outcome{"recordsFailCredentialKept", true, "records", keptStages, AccountLifecycleState::active,
                              AccountDeletionSequence::Failure::databaseDeletionFailed("records broke")}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return info.param.name; });

TEST_F(AccountDeletionSequenceTest, SecondDeletionIsRefusedBeforeAnyStage) {
  // Leaves the account deleting at generation 1, so the sequence's own attempt to begin is the
  // second one.
  registry->beginDeletion(account);
  const auto error = run(false, std::nullopt);
  EXPECT_TRUE(ran.empty());
  // Still 1, because a refused deletion must not raise the generation a second time.
  EXPECT_EQ(registry->generation(account), 1u);
  try {
    std::rethrow_exception(error);
  } catch (const AccountOperationRegistryError& refusal) {
    EXPECT_EQ(refusal, AccountOperationRegistryError::deletionAlreadyInProgress(account));
  }
}

}  // namespace
}  // namespace tolvanic
