#pragma once
// What a coordinator test starts from: the executor it runs on, one call log shared by every fake, the manual clock
// that stands in for the coordinator's `now` and for every wait, the lifecycle registry, and the recording fakes of
// every collaborator the coordinator reaches, all writing into the same log.

#include <memory>
#include <mutex>
#include <vector>

#include "async/manual_clock.h"
#include "coordinator/account_operation_registry.h"
#include "coordinator/new_mail_event.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/call_log.h"
#include "coordinator/support/recording_account_store.h"
#include "coordinator/support/recording_credential_store.h"
#include "coordinator/support/recording_inbox_sync.h"
#include "coordinator/support/recording_mail_client.h"
#include "coordinator/support/recording_mailbox_store.h"
#include "coordinator/support/recording_message_cache.h"
#include "coordinator/support/recording_outbox.h"
#include "coordinator/support/recording_proxy_runtime.h"
#include "coordinator/support/test_executor.h"

namespace tolvanic {

/// Which of the collaborators that may be absent a coordinator is built with (all, as in the live application).
struct CoordinatorOptions {
  bool latencyService = true;
  bool mailboxStore = true;
  bool mailboxDiscoveryOverride = true;
  bool registry = true;
  bool messageQueries = true;
  bool removableAccountStore = true;                      // false: an account store that cannot keep removed accounts
  std::shared_ptr<MailAccountConnecting> client;          // in place of the kit's client when set
  std::shared_ptr<MailboxCatalogDiscovering> discoverer;  // the discovery override when set
};

struct CoordinatorTestKit {
  explicit CoordinatorTestKit(TestExecutorKind kind = TestExecutorKind::singleThread);
  /// Stops the INBOX watch loops of every coordinator it made that still lives, then the executor, before the clock
  /// that work waits on goes.
  ~CoordinatorTestKit();

  /// A coordinator over the kit's fakes, waiting on the kit's clock; the message cache checks tokens against the
  /// registry when there is one.
  std::shared_ptr<PrototypeCoordinator> makeCoordinator(CoordinatorOptions options = CoordinatorOptions());

  /// The new-mail events the coordinator handed over, in order (each also logged as "newMail.handle(<id>,<n>)").
  std::vector<NewMailEvent> newMailEvents() const;

  TestExecutor executor;
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  ManualClock clock;
  std::shared_ptr<AccountOperationRegistry> registry = std::make_shared<AccountOperationRegistry>();
  std::shared_ptr<RecordingCredentialStore> credentials = std::make_shared<RecordingCredentialStore>(log);
  std::shared_ptr<RecordingRemovableAccountStore> accounts = std::make_shared<RecordingRemovableAccountStore>(log);
  std::shared_ptr<RecordingAccountStore> plainAccounts = std::make_shared<RecordingAccountStore>(log);
  std::shared_ptr<RecordingProxyRuntime> runtime = std::make_shared<RecordingProxyRuntime>(log);
  std::shared_ptr<RecordingMailClient> client = std::make_shared<RecordingMailClient>(log);
  std::shared_ptr<RecordingInboxSync> sync = std::make_shared<RecordingInboxSync>(log);
  std::shared_ptr<RecordingMessageCache> messages = std::make_shared<RecordingMessageCache>(log);
  std::shared_ptr<RecordingLatencyService> latency = std::make_shared<RecordingLatencyService>(log);
  std::shared_ptr<RecordingMailboxStore> mailboxes = std::make_shared<RecordingMailboxStore>(log);
  std::shared_ptr<RecordingOutboxStore> outbox = std::make_shared<RecordingOutboxStore>(log);
  std::shared_ptr<RecordingOutboxDrain> drain = std::make_shared<RecordingOutboxDrain>(log);

 private:
  struct NewMailRecord {
    std::mutex mutex;
    std::vector<NewMailEvent> events;
  };
  std::shared_ptr<NewMailRecord> newMail_ = std::make_shared<NewMailRecord>();
  std::vector<std::weak_ptr<PrototypeCoordinator>> made_;
};

}  // namespace tolvanic
