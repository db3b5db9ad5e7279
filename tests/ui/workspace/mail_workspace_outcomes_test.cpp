// The workspace model over the real coordinator and its recording fakes: whatever an all-accounts refresh answers
// for an account, the account's status and the refresh's result say it, never an older outcome posted before it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "coordinator/coordinator_workspace_loading.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/sample_accounts.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_engine_error.h"
#include "ui/support/gui_executor.h"
#include "ui/support/qt_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

// Reduces a reason to its key, so that the comparison does not depend on its arguments or on a
// translation. A reason without a localized value gives "verbatim".
std::string reasonKey(const DeferredLocalizedText& reason) {
  const auto* localized = reason.localizedValue();
  return localized ? localized->key : "verbatim";
}

// Turns a status into one word that can be compared with Refusal::key and printed on failure: a
// cache fallback gives the key of its reason, and a status that is neither synced nor a fallback
// gives "other".
std::string statusKey(const MailWorkspaceRefreshStatus& status) {
  if (std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(status.value())) return "synced";
  if (const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status.value()))
    return reasonKey(fallback->reason);
  return "other";
}

// One way for an account to be refused after it has synced. The arrange step prepares the fakes or
// the stored profile, and the key is what both the account's status and the refresh's result must
// then show.
struct Refusal {
  std::string name;
  std::function<void(CoordinatorTestKit&, const MailAccount&, std::shared_ptr<PrototypeCoordinator>)> arrange;
  std::string key;  // of the reason the account is left with
};

// Joins the model to a real coordinator whose surroundings are the kit's fakes. The account's
// outcome reaches the model on two ways, as a posted live update and within the result of the
// refresh, and the fixture reads each of them as a short string.
struct WorkspaceOutcomes : ::testing::TestWithParam<Refusal> {
  WorkspaceOutcomes() {
    qtTestApp();
    kit.accounts->seedProfile(clashProfile(profileID, std::nullopt));
    kit.accounts->seedAccount(account);
    coordinator = kit.makeCoordinator();
    model =
        std::make_unique<MailWorkspaceViewModel>(std::make_shared<CoordinatorWorkspaceLoading>(coordinator), nullptr,
                                                 MailWorkspaceViewModel::defaultSearchDebounceInterval, gui.executor());
  }
  ~WorkspaceOutcomes() override {
    // The order matters: the work is stopped first, events already queued run while the model
    // still exists, and only then is it destroyed. The inbox watches end last, on the kit's
    // executor, which is still alive here.
    model->stopAllWork();
    runPendingEvents();
    model.reset();
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->stopAllInboxWatches(); });
  }

  // The account as the refresh and the posted outcomes leave it, once they agree or after a while.
  std::string accountStatus() const {
    // An account without a status gives "none", which differs from an outcome the test waits for,
    // so the wait goes on.
    const auto found = model->accountSyncStatuses().find(account.id);
    return found == model->accountSyncStatuses().end() ? "none" : statusKey(found->second);
  }
  std::string aggregateOutcome() const {
    const auto& result = model->lastAggregateRefreshResult();
    if (!result) return "none";
    // Fallbacks are looked at before successes, so an account found in both lists counts as
    // refused. The record holds its reason as a serialized string, which is read back to get at
    // the key.
    for (const auto& record : result->cacheFallbackRecords)
      if (record.accountID == account.id) return reasonKey(DeferredLocalizedText::fromSerializedString(record.reason));
    for (const auto& id : result->succeededAccountIDs)
      if (id == account.id) return "synced";
    return "other";
  }

  // Declared first and so destroyed last: the coordinator and the model are built on its fakes and
  // its executor.
  CoordinatorTestKit kit;
  // Must stay above the account, whose initializer binds it to this profile; members are
  // initialized in the order they are declared.
  Uuid profileID = Uuid::random();
  MailAccount account = makeAccount("alice@example.org", bindingTo(profileID, "A"));
  std::shared_ptr<PrototypeCoordinator> coordinator;
  GuiExecutorContext gui;
  std::unique_ptr<MailWorkspaceViewModel> model;
};

TEST_P(WorkspaceOutcomes, AnAllAccountsRefreshTellsWhatItMetOverTheLastPostedOutcome) {
  const auto& refusal = GetParam();
  // Without observing, the posted outcomes would not reach the account's status.
  model->startObservingLiveUpdates();
  const auto bootstrap = model->bootstrap();
  ASSERT_TRUE(runEventsUntil([&] { return bootstrap.isDone(); }));
  // The account has to be synced on both ways first. That success is the older outcome which must
  // not survive the refused refresh.
  ASSERT_TRUE(runEventsUntil([&] { return accountStatus() == "synced" && aggregateOutcome() == "synced"; }))
      << accountStatus() << " / " << aggregateOutcome();

  refusal.arrange(kit, account, coordinator);
  const auto refresh = model->refreshMessages();
  ASSERT_TRUE(runEventsUntil([&] { return refresh.isDone(); }));
  // The status may be posted after the refresh task is done, so it gets up to five seconds. The
  // return value is not used: the checks below fail with the status actually found.
  runEventsFor(std::chrono::seconds(5), [&] { return accountStatus() == refusal.key; });
  EXPECT_EQ(accountStatus(), refusal.key);
  EXPECT_EQ(aggregateOutcome(), refusal.key);
}

const Refusal kRefusals[] = {
    {"MissingProfile",
     [](CoordinatorTestKit& kit, const MailAccount& account, auto) {
       // Removes the profile that the account is still bound to.
       kit.executor.run([&]() -> asio::awaitable<void> {
         co_await kit.accounts->deleteProxyProfile(account.proxyBinding->profileID);
       });
     },
     "profile missing"},
    {"NodeNotActive",
     [](CoordinatorTestKit& kit, const MailAccount& account, auto) {
       // The account is bound to node "A", so making "B" the active one leaves its binding on a
       // node that is not in use.
       kit.executor.run([&]() -> asio::awaitable<void> {
         co_await kit.accounts->setProxyProfileActiveNode(account.proxyBinding->profileID, "B");
       });
     },
     std::string(nodeNotActiveReasonKey)},
    {"HeldSignIn",
     [](CoordinatorTestKit& kit, const MailAccount& account, std::shared_ptr<PrototypeCoordinator> coordinator) {
       // Refused once by a path the window did not ask; the refresh then signs in no more.
       kit.log->failOn("client.connect", std::runtime_error("NO [AUTHENTICATIONFAILED] LOGIN failed"));
       kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->refreshMailboxCatalog(account.id); });
     },
     std::string(signInRefusedReasonKey)},
    {"NoRoute",
     [](CoordinatorTestKit& kit, const MailAccount&, auto) {
       // Fails while the session is being prepared, so the reason is about the proxy and not about
       // the sign-in.
       kit.log->failOn("runtime.prepareSession", MailEngineError::missingTunnels());
     },
     std::string(proxyUnreachableReasonKey)},
    {"ServerRefusal",
     [](CoordinatorTestKit& kit, const MailAccount&, auto) {
       // The expected key keeps its placeholder: the server's own text is an argument of the
       // reason and is not compared.
       kit.log->failOn("sync.reconcileInbox", AccountSyncError::remoteFailure(std::make_exception_ptr(
                                                  std::runtime_error("NO [UNAVAILABLE] mailbox locked"))));
     },
     "remote sync failed: %@"},
};

// The case name becomes part of the test name, so a new entry needs a unique name without spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(Refusals, WorkspaceOutcomes, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tolvanic
