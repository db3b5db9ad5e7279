/*
 * Assembles coordinators from the kit's fakes according to the options, and winds them down again.
 * The fakes belong to the kit, so coordinators made by one kit share their state and their log.
 * New mail takes a path of its own: the handler given to each coordinator logs the event and adds
 * it to a record that newMailEvents reads.
 */
#include "coordinator/support/coordinator_test_kit.h"

namespace tolvanic {

CoordinatorTestKit::CoordinatorTestKit(TestExecutorKind kind) : executor(kind) {}

CoordinatorTestKit::~CoordinatorTestKit() {
  for (auto& weak : made_) {
    // Coordinators the test has already dropped are skipped.
    if (auto coordinator = weak.lock())
      executor.run([&]() -> asio::awaitable<void> { co_await coordinator->stopAllInboxWatches(); });
  }
  // Work still on the executor reads the clock and sleeps on it: it runs no more once the members go.
  executor.stop();
}

std::shared_ptr<PrototypeCoordinator> CoordinatorTestKit::makeCoordinator(CoordinatorOptions options) {
  if (options.registry) {
    messages->setGenerationLookup([registry = registry](const Uuid& id) { return registry->generation(id); });
  }
  // Shared copies, so the handler does not reach through the kit object.
  auto record = newMail_;
  auto callLog = log;
  NewMailEventHandler handler = [record, callLog](NewMailEvent event) -> asio::awaitable<void> {
    // Logged before it is stored: a failure armed for "newMail.handle" throws here and the event
    // is not kept.
    callLog->record("newMail.handle", event.account.id.text() + "," + std::to_string(event.messages.size()));
    std::lock_guard lock(record->mutex);
    record->events.push_back(std::move(event));
    co_return;
  };
  // A given discoverer wins even with mailboxDiscoveryOverride false; otherwise the flag picks the
  // kit's own client, also when options.client replaces that client for connecting.
  PrototypeCoordinatorCollaborators collaborators{
      .accounts = options.removableAccountStore ? std::shared_ptr<AccountPersisting>(accounts)
                                                : std::shared_ptr<AccountPersisting>(plainAccounts),
      .credentials = credentials,
      .runtime = runtime,
      .client = options.client ? options.client : std::shared_ptr<MailAccountConnecting>(client),
      .sync = sync,
      .messages = messages,
      .latencyService = options.latencyService ? latency : nullptr,
      .mailboxStore = options.mailboxStore ? mailboxes : nullptr,
      .mailboxDiscoveryOverride = options.discoverer ? options.discoverer
                                  : options.mailboxDiscoveryOverride
                                      ? std::shared_ptr<MailboxCatalogDiscovering>(client)
                                      : nullptr,
      .operations = options.registry ? registry : nullptr,
      .messageQueries = options.messageQueries ? messages : nullptr,
      .newMailEventHandler = std::move(handler),
      .now = clock.nowFunction(),
      .sleeper = &clock,
  };
  auto coordinator = PrototypeCoordinator::create(executor.executor(), std::move(collaborators));
  // Held weakly, so a test can let a coordinator go before the kit does.
  made_.push_back(coordinator);
  return coordinator;
}

std::vector<NewMailEvent> CoordinatorTestKit::newMailEvents() const {
  std::lock_guard lock(newMail_->mutex);
  return newMail_->events;
}

}  // namespace tolvanic
