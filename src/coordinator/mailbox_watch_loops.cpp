// The INBOX watch loops: one task per account that keeps an IDLE watch open and turns the server's changes into
// debounced INBOX syncs. Every step re-reads the account's record and compares generations, because a loop stopped
// and started again for the same account leaves the old one's late steps running.

#include <chrono>

#include <asio/execution/blocking.hpp>
#include <asio/require.hpp>
#include <utility>

#include "common/error_description.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/mailbox_sync_service.h"

#include "async/attempt.h"
#include "async/start_detached.h"

#include "coordinator/connect_failure.h"
#include "coordinator/coordinator_log_text.h"
#include "coordinator/operation_generation.h"
#include "diagnostics/diagnostics_sanitizer.h"
#include "diagnostics/tolvanic_logger.h"
#include "mailengine/mail_engine_error.h"

namespace tolvanic {
namespace {

// Between a watch that ended (or failed to open) and the next attempt; an INBOX sync runs in between.
constexpr std::chrono::nanoseconds kWatchRetryDelay = std::chrono::seconds(5);
// A burst of IDLE changes within this time becomes one INBOX sync.
constexpr std::chrono::nanoseconds kReconcileDebounce = std::chrono::milliseconds(500);
// Failed openings after which a loop retires: five in a row from the start, four once a watch has run.
constexpr int kLastRetryAttempt = 3;

const std::string kInboxPath = "INBOX";

asio::awaitable<void> openInboxWatch(std::shared_ptr<MailAccountConnecting> client, Uuid accountID,
                                     std::shared_ptr<std::optional<MailboxWatchEvents>> events,
                                     CancellationToken cancellation) {
  events->emplace(co_await client->watchInboxEvents(accountID, cancellation));
}

bool isWatchUnsupported(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MailEngineError& engine) {
    return engine.kind() == MailEngineError::Kind::mailboxWatchUnsupported;
  } catch (...) {
  }
  return false;
}

}  // namespace

MailboxSyncService::WatchLoop* MailboxSyncService::watchLoop(const Uuid& accountID, std::uint64_t generation) {
  auto found = watchLoops_.find(accountID);
  if (found == watchLoops_.end() || found->second.generation != generation) return nullptr;
  return &found->second;
}

void MailboxSyncService::retireWatchLoop(const Uuid& accountID, std::uint64_t generation) {
  auto* loop = watchLoop(accountID, generation);
  if (!loop) return;
  if (loop->reconcileDebounce) loop->reconcileDebounce->cancel();
  watchLoops_.erase(accountID);
}

void MailboxSyncService::ensureInboxWatch(const Uuid& accountID) {
  if (idleUnsupportedAccountIDs_.contains(accountID) || watchLoops_.contains(accountID)) return;
  // A watch signs in a connection of its own: none while the account's sign-in is held.
  if (isSignInHeld(accountID)) return;
  const auto generation = ++watchGeneration_;
  // The loop holds this part: it runs until it is stopped or retires.
  auto self = shared_from_this();
  auto body = [self, accountID, generation](CancellationToken token) {
    return tolvanic::runOnStrand(self->strand(), self, &MailboxSyncService::startInboxWatch, accountID, generation,
                                 std::move(token));
  };
  WatchLoop loop;
  loop.generation = generation;
  watchLoops_.emplace(accountID, std::move(loop));
  auto task = spawn(laterExecutor(), CancellationToken(), std::move(body));
  if (auto* stored = watchLoop(accountID, generation)) stored->task = task.handle();
  task.detach("sync: inbox watch loop");
}

asio::any_io_executor MailboxSyncService::laterExecutor() const {
  // Tasks start after the caller's turn on the strand, never inside it.
  return asio::require(strand().get_inner_executor(), asio::execution::blocking.never);
}

asio::awaitable<void> MailboxSyncService::stopInboxWatch(Uuid accountID) {
  if (auto found = watchLoops_.find(accountID); found != watchLoops_.end()) {
    if (found->second.reconcileDebounce) found->second.reconcileDebounce->cancel();
    if (found->second.task.valid()) found->second.task.cancel();
    watchLoops_.erase(found);
  }
  co_await client_->stopWatchingInboxEvents(accountID);
}

MailboxSyncService::WatchSummary MailboxSyncService::watchSummary() const {
  WatchSummary summary;
  for (const auto& [id, loop] : watchLoops_) {
    summary.watchedAccountIDs.insert(id);
    if (loop.reconcileDebounce || loop.reconcileInFlight) summary.idleReconcilePendingAccountIDs.insert(id);
  }
  summary.idleUnsupportedAccountIDs = idleUnsupportedAccountIDs_;
  summary.watchGeneration = watchGeneration_;
  return summary;
}

asio::awaitable<void> MailboxSyncService::stopAllInboxWatches() {
  return runOnStrand(&MailboxSyncService::stopAllInboxWatchesOnStrand);
}

asio::awaitable<void> MailboxSyncService::stopAllInboxWatchesOnStrand() {
  {
    std::lock_guard guard(reachedLock_);
    rechecksStopped_ = true;
  }
  silentNodeRecheckStop_.cancel();
  silentNodeRecheckStop_ = CancellationSource();
  silentNodeRechecks_.clear();
  std::vector<Uuid> watched;
  for (const auto& [accountID, loop] : watchLoops_) watched.push_back(accountID);
  for (const auto& accountID : watched) co_await stopInboxWatch(accountID);
}

asio::awaitable<void> MailboxSyncService::startInboxWatch(Uuid accountID, std::uint64_t generation,
                                                          CancellationToken cancellation) {
  int retry = 0;
  if (cancellation.isCancelled()) {
    retireWatchLoop(accountID, generation);
    co_return;
  }
  for (;;) {
    // The watch's own connection signs in, so it asks the hold as every sign-in does; a held account has no watch
    // until a sign-in succeeds again.
    auto events = std::make_shared<std::optional<MailboxWatchEvents>>();
    auto open = openInboxWatch(client_, accountID, events, cancellation);
    auto signIn = signInAndTell(accountID, std::move(open), cancellation);
    const auto opened = co_await std::move(signIn);
    if (opened.held || opened.refused) {
      retireWatchLoop(accountID, generation);
      co_return;
    }
    const auto& openFailure = opened.failure;

    int nextAttempt = 1;
    bool checked = false;     // the route was tried as soon as the watch ended
    bool unanswered = false;  // the server left the watch's round trip unanswered
    if (!openFailure) {
      while (!cancellation.isCancelled()) {
        std::optional<MailboxWatchEvent> event;
        try {
          event = co_await (*events)->next(cancellation);
        } catch (...) {
          break;
        }
        if (!event || *event == MailboxWatchEvent::terminated) break;
        if (*event == MailboxWatchEvent::unanswered) {
          unanswered = true;
          continue;
        }
        co_await scheduleIdleReconcile(accountID, generation);
      }
      events->reset();  // ends the IDLE session before the wait
      if (cancellation.isCancelled()) {
        retireWatchLoop(accountID, generation);
        co_return;
      }
      // The account's state hears at once what ended the watch: a node that no longer answers is named, else a
      // sync on new connections tells what became of the server behind it.
      if (!co_await checkRouteAfterWatch(accountID, generation, unanswered)) {
        const bool synced = co_await syncInboxNowOnStrand(accountID, cancellation);
        if (synced && watchLoop(accountID, generation)) postDidReconcileMailbox(accountID, kInboxPath);
        checked = true;
      }
    } else {
      if (isWatchUnsupported(openFailure)) {
        idleUnsupportedAccountIDs_.insert(accountID);
        TolvanicLogger::app().info("IMAP IDLE unsupported; periodic sync will be used");
        retireWatchLoop(accountID, generation);
        co_return;
      }
      // A stop while the watch was opening is no failure worth a line.
      if (!cancellation.isCancelled())
        TolvanicLogger::app().error("watch unavailable: " + loggedErrorText(openFailure));
      if (cancellation.isCancelled() || retry > kLastRetryAttempt) {
        retireWatchLoop(accountID, generation);
        co_return;
      }
      nextAttempt = retry + 1;
    }

    try {
      co_await sleeper_.sleep(kWatchRetryDelay, cancellation);
    } catch (const CancellationError&) {
      // Interrupted: counts as over.
    }
    // A loop stopped during its wait starts no sync: it was stopped because the account's connection is about to
    // change (a save, a node switch, a deletion), and the sync would build it again behind that change.
    if (cancellation.isCancelled()) {
      retireWatchLoop(accountID, generation);
      co_return;
    }
    if (!checked) {
      const bool synced = co_await syncInboxNowOnStrand(accountID, cancellation);
      if (synced && watchLoop(accountID, generation)) postDidReconcileMailbox(accountID, kInboxPath);
    }
    if (cancellation.isCancelled()) {
      retireWatchLoop(accountID, generation);
      co_return;
    }
    retry = nextAttempt;
  }
}

asio::awaitable<bool> MailboxSyncService::checkRouteAfterWatch(Uuid accountID, std::uint64_t generation,
                                                               bool unanswered) {
  auto load = accounts_->loadAccount(accountID);
  auto loaded = co_await attempt(std::move(load));
  if (!loaded.value || !*loaded.value) co_return false;
  const MailAccount account = **loaded.value;
  std::optional<bool> answers;
  if (account.proxyBinding) {
    auto ask = routeNodeAnswers(account, accounts_, runtime_, sleeper_);
    answers = co_await std::move(ask);
  }
  if (!watchLoop(accountID, generation)) co_return true;  // stopped meanwhile: nothing more to do
  // The account's other connections on the way the watch took look open and may be as dead when the watch's went
  // unanswered (a server that went silent leaves them waiting on their time-outs): the next connect opens new ones.
  // A watch ended otherwise (its connection closed, or its session ended on this side) says nothing of them: each
  // knows whether it is closed, and one that is still open may be in use.
  if (unanswered) co_await runtime_->advanceRuntimeEpoch(accountID);
  // A node that answers, or one that cannot be asked, leaves the server to be tried.
  if (!answers || *answers) {
    // The server left the watch unanswered behind a node that answers: that is told now, while the sync tries the
    // server on new connections, whose connect may wait out its whole time-out.
    if (unanswered && answers) {
      const ConnectFailure silent{MailboxOperationFailure::offline,
                                  RelayFailureRecord{RelayFailure::serverNotAnswering, account.incoming.host}};
      postDidSyncMailbox(accountID, kInboxPath, connectFailureStatus(silent, account, nullptr));
    }
    co_return false;
  }
  postDidSyncMailbox(accountID, kInboxPath,
                     connectFailureStatus(MailboxOperationFailure::proxyUnavailable, account, nullptr));
  co_return true;
}

namespace {

// Starts the route of an account on an engine's node (a manual node needs none to be asked); true when it runs.
asio::awaitable<bool> startEngineOf(MailAccount account, std::shared_ptr<AccountPersisting> accounts,
                                    std::shared_ptr<ProxySessionPreparing> runtime, CancellationToken stop) {
  const auto profile = co_await accounts->loadProxyProfile(account.proxyBinding->profileID);
  if (!profile || profile->source.manualSettings()) co_return false;
  const auto node = account.proxyBinding->selectedNodeName;
  co_await runtime->prepareRoute(std::move(account), *profile, node, std::move(stop));
  co_return true;
}

}  // namespace

void MailboxSyncService::noteReached(const Uuid& accountID) {
  std::lock_guard guard(reachedLock_);
  reachedAccounts_.insert(accountID);
}

void MailboxSyncService::recheckSilentNode(const Uuid& accountID) {
  {
    std::lock_guard guard(reachedLock_);
    if (rechecksStopped_ || !reachedAccounts_.contains(accountID)) return;
  }
  std::weak_ptr<MailboxSyncService> weak = weak_from_this();
  auto start = [weak, accountID]() -> asio::awaitable<void> {
    CancellationToken stop;
    {
      const auto self = weak.lock();
      if (!self || !self->silentNodeRechecks_.insert(accountID).second) co_return;
      stop = self->silentNodeRecheckStop_.token();
    }
    co_await recheckSilentNodeLoop(weak, accountID, stop);
  };
  startDetached(strand(), "silent node asked again", std::move(start));
}

asio::awaitable<void> MailboxSyncService::recheckSilentNodeLoop(std::weak_ptr<MailboxSyncService> weak, Uuid accountID,
                                                                CancellationToken stop) {
  // Often enough that a node back in service carries mail again within seconds. A silent node is asked (its
  // greeting, or its engine's delay test) and the route tried once it answers; a node that could not reach the mail
  // server answered, so the server is tried through it, a little less often.
  constexpr auto kRecheckDelay = std::chrono::seconds(3);
  constexpr auto kServerRecheckDelay = std::chrono::seconds(5);
  Sleeper& clock = steadyTimerSleeper();
  auto pause = kRecheckDelay;
  for (;;) {
    try {
      co_await clock.sleep(pause, stop);
    } catch (const CancellationError&) {
      co_return;
    }
    std::shared_ptr<AccountPersisting> accounts;
    std::shared_ptr<ProxySessionPreparing> runtime;
    bool silent = false;
    {
      const auto self = weak.lock();
      if (!self || stop.isCancelled()) co_return;
      // Something passed through the route meanwhile, or the account went: nothing to ask.
      if (!self->silentNodes_ || !self->silentNodes_->awaitsRoute(accountID)) {
        self->silentNodeRechecks_.erase(accountID);
        co_return;
      }
      silent = self->silentNodes_->contains(accountID);
      accounts = self->accounts_;
      runtime = self->runtime_;
    }
    pause = silent ? kRecheckDelay : kServerRecheckDelay;
    auto load = accounts->loadAccount(accountID);
    const auto loaded = co_await attempt(std::move(load));
    const bool bound = loaded.value && *loaded.value && (*loaded.value)->proxyBinding;
    std::optional<bool> answers;
    if (bound && silent) {
      auto ask = routeNodeAnswers(**loaded.value, accounts, runtime, clock);
      answers = co_await std::move(ask);
      // An engine's node is tested by its engine, which a failed connect stopped: it is started for the test.
      if (!answers) {
        auto starting = startEngineOf(**loaded.value, accounts, runtime, stop);
        if ((co_await attempt(std::move(starting))).value.value_or(false))
          answers = co_await runtime->engineNodeAnswers(accountID);
      }
    }
    const auto self = weak.lock();
    if (!self || stop.isCancelled()) co_return;
    if (!bound) {
      self->silentNodeRechecks_.erase(accountID);
      co_return;
    }
    if (silent && !answers.value_or(false)) continue;
    // The sync tells every window what became of the route; one still down is asked again after it.
    co_await self->syncInboxNowOnStrand(accountID, stop);
  }
}

asio::awaitable<void> MailboxSyncService::scheduleIdleReconcile(Uuid accountID, std::uint64_t generation) {
  auto* loop = watchLoop(accountID, generation);
  if (!loop) co_return;
  if (loop->reconcileInFlight) {
    loop->rescheduleAfterInFlight = true;
    co_return;
  }
  if (loop->reconcileDebounce) co_return;  // the pending one covers this change
  if (operations_) loop->registryGenerationAtSchedule = operationGeneration(*operations_, accountID);
  loop->reconcileDebounce = startReconcileDebounce(accountID, generation);
}

TaskHandle<void> MailboxSyncService::startReconcileDebounce(const Uuid& accountID, std::uint64_t generation) {
  // The debounce does not keep this part alive: a part gone meanwhile has nothing to reconcile.
  std::weak_ptr<MailboxSyncService> weak = weak_from_this();
  Sleeper* sleeper = &sleeper_;
  auto body = [weak, sleeper, accountID, generation](CancellationToken token) -> asio::awaitable<void> {
    try {
      co_await sleeper->sleep(kReconcileDebounce, token);
    } catch (const CancellationError&) {
      co_return;
    }
    auto self = weak.lock();
    if (!self || token.isCancelled()) co_return;
    co_await tolvanic::runOnStrand(self->strand(), self, &MailboxSyncService::runIdleReconcile, accountID, generation,
                                   token);
  };
  auto task = spawn(laterExecutor(), CancellationToken(), std::move(body));
  auto handle = task.handle();
  task.detach("sync: idle reconcile debounce");
  return handle;
}

asio::awaitable<void> MailboxSyncService::runIdleReconcile(Uuid accountID, std::uint64_t generation,
                                                           CancellationToken cancellation) {
  if (cancellation.isCancelled()) co_return;
  if (operations_) {
    auto found = watchLoops_.find(accountID);
    std::optional<std::uint64_t> atSchedule;
    if (found != watchLoops_.end()) atSchedule = found->second.registryGenerationAtSchedule;
    const bool active = operations_->isActive(accountID);
    const auto current = operationGeneration(*operations_, accountID);
    if (!active || current != atSchedule) {
      TolvanicLogger::app().info("idle reconcile dropped by lifecycle registry");
      if (found != watchLoops_.end()) found->second.reconcileDebounce.reset();
      co_return;
    }
  }
  auto* loop = watchLoop(accountID, generation);
  if (!loop) co_return;
  loop->reconcileDebounce.reset();
  loop->reconcileInFlight = true;

  const bool synced = co_await syncInboxNowOnStrand(accountID, cancellation);

  loop = watchLoop(accountID, generation);
  if (!loop) co_return;
  loop->reconcileInFlight = false;
  if (loop->rescheduleAfterInFlight) {
    loop->rescheduleAfterInFlight = false;
    loop->reconcileDebounce = startReconcileDebounce(accountID, generation);
  }
  if (synced) postDidReconcileMailbox(accountID, kInboxPath);
}

}  // namespace tolvanic
