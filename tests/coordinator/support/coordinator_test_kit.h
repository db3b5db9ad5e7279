#pragma once
// What a coordinator test starts from: the executor it runs on, one call log shared by every fake, the manual clock
// that stands in for the coordinator's `now` and for every wait, the lifecycle registry, and the recording fakes of
// the collaborators. Fakes of further collaborators join here as they are written, all on the same log.

#include <memory>

#include "async/manual_clock.h"
#include "coordinator/account_operation_registry.h"
#include "coordinator/support/call_log.h"
#include "coordinator/support/recording_credential_store.h"
#include "coordinator/support/test_executor.h"

namespace tolvanic {

struct CoordinatorTestKit {
  explicit CoordinatorTestKit(TestExecutorKind kind = TestExecutorKind::singleThread) : executor(kind) {}

  TestExecutor executor;
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  ManualClock clock;
  std::shared_ptr<AccountOperationRegistry> registry = std::make_shared<AccountOperationRegistry>();
  std::shared_ptr<RecordingCredentialStore> credentials = std::make_shared<RecordingCredentialStore>(log);
};

}  // namespace tolvanic
