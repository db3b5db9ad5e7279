// The coordinator's side of outgoing mail: queueing composed messages, the outbox list's reads and changes, the
// pending-count notification, and delivering one queued message for the drain.

#include <memory>
#include <utility>

#include "async/attempt.h"
#include "async/cancellation.h"
#include "async/start_detached.h"
#include "common/error_description.h"
#include "async/error_kind.h"
#include "coordinator/connect_failure.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/outgoing_header_check.h"
#include "coordinator/outbox_service.h"
#include "coordinator/coordinator_routes.h"
#include "mailengine/mail_engine_error.h"
#include "mailengine/send_failure_classifier.h"
#include "mailproto/imap_error.h"
#include "mailproto/smtp_error.h"

namespace tolvanic {
namespace {

// "<lower-case uuid@domain>", the domain taken after the address's last "@".
std::string newMessageID(const std::string& emailAddress) {
  std::string domain = "localhost";
  if (const auto at = emailAddress.rfind('@'); at != std::string::npos && at + 1 < emailAddress.size())
    domain = emailAddress.substr(at + 1);
  return "<" + Uuid::random().lowercaseText() + "@" + domain + ">";
}

asio::awaitable<void> passGate(SmtpDataEndGate gate, std::shared_ptr<bool> passed) {
  if (gate) co_await gate();
  *passed = true;
}

bool isDeadConnection(const std::exception_ptr& error) {
  return SendFailureClassifier::classify(error) == SendFailureClass::connectionDead;
}

SmtpProxyOutcome smtpProxyOutcome(RelayFailure failure) {
  switch (failure) {
    case RelayFailure::nodeNotAnswering:
      return SmtpProxyOutcome::notAnswering;
    case RelayFailure::nodeRefused:
      return SmtpProxyOutcome::refused;
    case RelayFailure::serverNotAnswering:
      return SmtpProxyOutcome::serverNotAnswering;
    case RelayFailure::serverUnreachable:
      return SmtpProxyOutcome::serverUnreachable;
    case RelayFailure::serverNameNotFound:
      break;
  }
  return SmtpProxyOutcome::serverNameNotFound;
}

}  // namespace

OutboxService::OutboxService(Strand strand, const PrototypeCoordinatorCollaborators& c,
                             std::shared_ptr<const SavesInFlight> saves,
                             std::shared_ptr<MailboxSyncService> mailboxSync)
    : Actor(std::move(strand)),
      accounts_(c.accounts),
      runtime_(c.runtime),
      client_(c.client),
      operations_(c.operations),
      saves_(std::move(saves)),
      mailboxSync_(std::move(mailboxSync)) {}

void OutboxService::wireOutbox(std::shared_ptr<OutboxCaching> outbox, std::shared_ptr<OutboxDraining> drain) {
  outboxWiring_.install(std::move(outbox), std::move(drain));
}

asio::awaitable<Uuid> OutboxService::sendMessage(Uuid accountID, ComposeDraft draft) {
  return runOnStrand(&OutboxService::sendMessageOnStrand, accountID, std::move(draft));
}

asio::awaitable<Uuid> OutboxService::sendMessageOnStrand(Uuid accountID, ComposeDraft draft) {
  checkOutgoingHeaders(draft);
  const auto account = co_await accounts_->loadAccount(accountID);
  const auto outbox = outboxWiring_.outbox();
  if (!account || !outbox) throw MailEngineError::noConnectedSession("sendCompose");

  OutgoingMessage message;
  message.subject = draft.subject;
  message.textBody = std::move(draft.body);
  message.fromAddress = account->emailAddress;
  message.toAddresses = std::move(draft.to);
  message.messageIDHeader = newMessageID(account->emailAddress);
  message.inReplyToHeader = std::move(draft.inReplyTo);
  message.referencesHeaders = std::move(draft.references);

  const auto jobID = co_await outbox->enqueue(accountID, draft.subject, std::move(message));
  if (const auto drain = outboxWiring_.drain()) co_await drain->wake();
  co_await publishPendingOutboxCount();
  co_return jobID;
}

asio::awaitable<std::vector<OutboxJobRecord>> OutboxService::loadOutboxJobs(int limit) {
  return runOnStrand(&OutboxService::loadOutboxJobsOnStrand, limit);
}

asio::awaitable<std::vector<OutboxJobRecord>> OutboxService::loadOutboxJobsOnStrand(int limit) {
  const auto outbox = outboxWiring_.outbox();
  if (!outbox) co_return std::vector<OutboxJobRecord>{};
  co_return co_await outbox->loadRecentJobs(limit);
}

asio::awaitable<std::int64_t> OutboxService::pendingOutboxCount() {
  return runOnStrand(&OutboxService::pendingOutboxCountOnStrand);
}

asio::awaitable<std::int64_t> OutboxService::pendingOutboxCountOnStrand() {
  const auto outbox = outboxWiring_.outbox();
  if (!outbox) co_return 0;
  co_return co_await outbox->countPendingJobs();
}

asio::awaitable<void> OutboxService::retryOutboxJob(Uuid jobID) {
  return runOnStrand(&OutboxService::retryOutboxJobOnStrand, jobID);
}

asio::awaitable<void> OutboxService::retryOutboxJobOnStrand(Uuid jobID) {
  const auto outbox = outboxWiring_.outbox();
  if (!outbox) co_return;
  co_await outbox->retryJobNow(jobID);
  if (const auto drain = outboxWiring_.drain()) co_await drain->wake();
  co_await publishPendingOutboxCount();
}

asio::awaitable<void> OutboxService::deleteOutboxJob(Uuid jobID) {
  return runOnStrand(&OutboxService::deleteOutboxJobOnStrand, jobID);
}

asio::awaitable<void> OutboxService::deleteOutboxJobOnStrand(Uuid jobID) {
  const auto outbox = outboxWiring_.outbox();
  if (!outbox) co_return;
  // A job already sent stays; one being sent goes once that attempt ends without sending it.
  std::vector<OutboxStatus> deletable{OutboxStatus::failed, OutboxStatus::pending};
  co_await outbox->deleteJob(jobID, std::move(deletable));
  if (const auto drain = outboxWiring_.drain()) co_await drain->deleteUnlessSending(jobID);
  co_await publishPendingOutboxCount();
}

void OutboxService::resumeMailHeldForSignIn(const Uuid& accountID) {
  const auto outbox = outboxWiring_.outbox();
  if (!outbox) return;
  auto resume = [self = shared_from_this(), outbox, accountID]() -> asio::awaitable<void> {
    co_await outbox->resumeBlockedJobs(accountID, OutboxBlockedReason::signInHeld);
    if (const auto drain = self->outboxWiring_.drain()) co_await drain->wake();
    co_await self->publishPendingOutboxCount();
  };
  startDetached(strand(), "outbox: mail held for sign-in resumed", std::move(resume));
}

void OutboxService::releaseMailWaitingForRoute(const Uuid& accountID) {
  {
    std::lock_guard guard(undeliveredLock_);
    if (undelivered_.erase(accountID) == 0) return;
  }
  const auto drain = outboxWiring_.drain();
  if (!drain) return;
  auto release = [drain, accountID]() -> asio::awaitable<void> { co_await drain->routeAnswers(accountID); };
  startDetached(strand(), "outbox: mail waiting for its route released", std::move(release));
}

asio::awaitable<void> OutboxService::publishPendingOutboxCount() {
  const auto outbox = outboxWiring_.outbox();
  if (!outbox) co_return;
  auto countJobs = outbox->countPendingJobs();
  const auto counted = co_await attempt(std::move(countJobs));
  // An unreadable count is 0: the windows still hear that the outbox changed.
  postOutboxPendingCount(NotificationCenter::defaultCenter(), counted.value.value_or(0));
}

asio::awaitable<std::exception_ptr> OutboxService::sendingSideFailure(std::exception_ptr failure, MailAccount account) {
  if (isCancellationError(failure) || holdsError<SmtpError>(failure)) co_return failure;
  if (isRefusedSignIn(failure))
    co_return std::make_exception_ptr(SmtpError::authenticationFailed(errorDescription(failure)));
  auto classify = classifyConnectFailure(failure, account, accounts_, runtime_, steadyTimerSleeper());
  const auto classified = co_await std::move(classify);
  if (account.proxyBinding &&
      (classified.relay || classified.failureClass == MailboxOperationFailure::proxyUnavailable))
    postDidSyncMailbox(account.id, "INBOX", connectFailureStatus(classified, account, failure));
  if (classified.relay && account.proxyBinding) {
    const auto outcome = smtpProxyOutcome(classified.relay->failure);
    co_return std::make_exception_ptr(
        SmtpError::throughProxy(shownProxyName(*account.proxyBinding), outcome, classified.relay->server));
  }
  if (classified.failureClass == MailboxOperationFailure::proxyUnavailable && account.proxyBinding)
    co_return std::make_exception_ptr(SmtpError::proxyUnreachable(shownProxyName(*account.proxyBinding)));
  // The receiving side's own failure (a time-out, a broken TLS handshake) is told as the sending side's.
  if (classified.failureClass == MailboxOperationFailure::offline || holdsError<ImapError>(failure))
    co_return std::make_exception_ptr(SmtpError::connectionFailed(errorDescription(failure)));
  co_return failure;
}

asio::awaitable<void> OutboxService::refuseKnownSilentNode(MailAccount account) {
  if (!account.proxyBinding || !silentNodes_.contains(account.id)) co_return;
  auto ask = routeNodeAnswers(account, accounts_, runtime_, steadyTimerSleeper());
  const auto answers = co_await std::move(ask);
  if (answers && !*answers) throw SmtpError::proxyUnreachable(shownProxyName(*account.proxyBinding));
}

asio::awaitable<void> OutboxService::deliverQueuedMail(Uuid accountID, OutgoingMessage message,
                                                       OutboxAttempt delivery) {
  auto delivering =
      runOnStrand(&OutboxService::deliverQueuedMailOnStrand, accountID, std::move(message), std::move(delivery));
  const auto delivered = co_await attempt(std::move(delivering));
  {
    std::lock_guard guard(undeliveredLock_);
    if (delivered.error)
      undelivered_.insert(accountID);
    else
      undelivered_.erase(accountID);
  }
  if (delivered.error) std::rethrow_exception(delivered.error);
}

asio::awaitable<void> OutboxService::deliverQueuedMailOnStrand(Uuid accountID, OutgoingMessage message,
                                                               OutboxAttempt delivery) {
  // Read before the first await: a deletion running to its end at any await below is seen.
  const auto generation = routeGeneration(operations_, accountID);
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account) throw MailEngineError::noConnectedSession("deliver");
  // The node comes first: the drain keeps such a job blocked instead of counting an attempt.
  if (account->proxyBinding) {
    const auto& binding = *account->proxyBinding;
    const auto profile = co_await accounts_->loadProxyProfile(binding.profileID);
    if (profile && !profile->isActiveNode(binding.selectedNodeName))
      throw MailEngineError::accountNodeInactive(binding.selectedNodeName, profile->activeNodeName);
  }
  if (saves_->contains(accountID)) throw MailEngineError::noConnectedSession("deliver (account save in progress)");
  // A refused sign-in is not tried again for a queued message: it waits, as the account does, for the user; the
  // drain keeps it waiting without counting an attempt.
  if (mailboxSync_->isSignInHeld(accountID)) throw MailEngineError::signInHeld();

  // The user deleting the job stops the attempt wherever it waits (the gate stops it at the end of the data).
  const CancellationToken stopped = delivery.cancellation;
  stopped.throwIfCancelled();
  const CancellationToken never;
  auto route = runtime_->takeRoute(accountID);  // held until the message is sent
  if (!routeStillWanted(operations_, accountID, generation)) throw MailEngineError::noConnectedSession("deliver");
  MailTunnelEndpoints tunnels;
  if (account->proxyBinding) {
    std::string missingProfile = "deliver";  // named (g++ 12 rule)
    tunnels = co_await boundTunnels(accounts_, runtime_, *account, std::move(missingProfile), false, never);
  } else {
    tunnels = directTunnelEndpoints(*account);
  }
  // Asked once the route runs: an engine's node is tested by its engine.
  co_await refuseKnownSilentNode(*account);
  stopped.throwIfCancelled();
  const auto epoch = co_await runtime_->runtimeEpoch(accountID);
  auto connecting = client_->connect(*account, tunnels, epoch, stopped);
  auto signIn = mailboxSync_->signInAndTell(accountID, std::move(connecting), stopped);
  const auto connected = co_await std::move(signIn);
  // A deletion while the route was built or the client connected: nothing of the account is left running.
  if (!routeStillWanted(operations_, accountID, generation)) {
    co_await endAccountRoute(runtime_, client_, *account);
    throw MailEngineError::noConnectedSession("deliver");
  }
  if (connected.held) throw MailEngineError::signInHeld();
  if (connected.failure) {
    auto told = sendingSideFailure(connected.failure, *account);
    std::rethrow_exception(co_await std::move(told));
  }
  route.markProven();

  // Set once the first send's gate let the end of its data go: from then on the server may hold the message, and
  // nothing a new connection answers could say otherwise, so there is no second send.
  auto dataEndOut = std::make_shared<bool>(false);
  SmtpDataEndGate watchedGate = [gate = delivery.beforeDataEnd, dataEndOut] { return passGate(gate, dataEndOut); };
  auto firstSend = client_->send(accountID, message, stopped, std::move(watchedGate));
  const auto first = co_await attempt(std::move(firstSend));
  if (first.error) {
    if (!isDeadConnection(first.error) || *dataEndOut) std::rethrow_exception(first.error);
    stopped.throwIfCancelled();
    // Once more over a new connection; the first error is dropped.
    const auto newEpoch = co_await runtime_->advanceRuntimeEpoch(accountID);
    auto reconnecting = client_->connect(*account, tunnels, newEpoch, stopped);
    auto again = mailboxSync_->signInAndTell(accountID, std::move(reconnecting), stopped);
    const auto reconnected = co_await std::move(again);
    if (reconnected.held) throw MailEngineError::signInHeld();
    if (reconnected.failure) {
      auto told = sendingSideFailure(reconnected.failure, *account);
      std::rethrow_exception(co_await std::move(told));
    }
    auto secondSend = client_->send(accountID, std::move(message), stopped, std::move(delivery.beforeDataEnd));
    co_await std::move(secondSend);
  }
  co_await mailboxSync_->reconcileSentAfterSendOnStrand(std::move(*account));
}

}  // namespace tolvanic
