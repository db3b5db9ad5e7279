#pragma once
// The coordinator's part for outgoing mail: queueing composed messages, the outbox list's reads and changes, the
// pending-count notification, delivering one queued message for the drain, and the late link to the outbox store and
// the drain.
//
// Contract: an actor on the coordinator's strand; its public operations hop onto it. Before the outbox is installed
// the reads answer empty and the changes do nothing.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "coordinator/coordinator_collaborators.h"
#include "coordinator/mailbox_sync_service.h"
#include "coordinator/outbox_wiring.h"
#include "coordinator/saves_in_flight.h"
#include "coordinator/silent_nodes.h"
#include "coordinator_faces/compose_draft.h"
#include "mailengine/outbox_driving.h"

namespace tolvanic {

class OutboxService : public Actor, public std::enable_shared_from_this<OutboxService> {
 public:
  OutboxService(Strand strand, const PrototypeCoordinatorCollaborators& collaborators,
                std::shared_ptr<const SavesInFlight> saves, std::shared_ptr<MailboxSyncService> mailboxSync);

  /// Installs the outbox store and the drain when none is installed yet; any thread.
  void wireOutbox(std::shared_ptr<OutboxCaching> outbox, std::shared_ptr<OutboxDraining> drain);
  const OutboxWiring& outboxWiring() const { return outboxWiring_; }

  asio::awaitable<Uuid> sendMessage(Uuid accountID, ComposeDraft draft);
  asio::awaitable<std::vector<OutboxJobRecord>> loadOutboxJobs(int limit);
  asio::awaitable<std::int64_t> pendingOutboxCount();
  asio::awaitable<void> retryOutboxJob(Uuid jobID);
  asio::awaitable<void> deleteOutboxJob(Uuid jobID);
  // Connects and sends; the attempt's cancellation reaches the connect and the send, and its gate the send.
  asio::awaitable<void> deliverQueuedMail(Uuid accountID, OutgoingMessage message, OutboxAttempt attempt);
  // On the strand: the account's sign-in hold ended, so its mail that waited for it goes now. Returns at once.
  void resumeMailHeldForSignIn(const Uuid& accountID);
  // Any thread: the account's route carried a sync, so its mail that waited for the route goes now. Returns at once;
  // does nothing unless the account's last delivery failed.
  void releaseMailWaitingForRoute(const Uuid& accountID);

 private:
  asio::awaitable<Uuid> sendMessageOnStrand(Uuid accountID, ComposeDraft draft);
  asio::awaitable<std::vector<OutboxJobRecord>> loadOutboxJobsOnStrand(int limit);
  asio::awaitable<std::int64_t> pendingOutboxCountOnStrand();
  asio::awaitable<void> retryOutboxJobOnStrand(Uuid jobID);
  asio::awaitable<void> deleteOutboxJobOnStrand(Uuid jobID);
  asio::awaitable<void> deliverQueuedMailOnStrand(Uuid accountID, OutgoingMessage message, OutboxAttempt attempt);
  // A delivery's connect failed. The receiving side signs in first, so its failure is the one the connect reports;
  // the job is about sending, so a refused sign-in, what the proxy did with the connection, a server out of reach and
  // any other failure of the receiving side are told as the sending side's failures. Anything else passes unchanged.
  // What the attempt learnt of the account's node is news about its route: told as a sync's would be.
  asio::awaitable<std::exception_ptr> sendingSideFailure(std::exception_ptr failure, MailAccount account);
  // Throws the sending side's failure naming the proxy when the account's node, already called silent, still does
  // not answer: no send is tried through it.
  asio::awaitable<void> refuseKnownSilentNode(MailAccount account);
  asio::awaitable<void> publishPendingOutboxCount();

  const std::shared_ptr<AccountPersisting> accounts_;
  const std::shared_ptr<ProxySessionPreparing> runtime_;
  const std::shared_ptr<MailAccountConnecting> client_;
  const std::shared_ptr<AccountOperationRegistry> operations_;
  const std::shared_ptr<const SavesInFlight> saves_;
  const std::shared_ptr<MailboxSyncService> mailboxSync_;
  OutboxWiring outboxWiring_;
  std::mutex undeliveredLock_;
  std::set<Uuid> undelivered_;  // accounts whose last delivery failed
  SilentNodes silentNodes_{NotificationCenter::defaultCenter()};
};

}  // namespace tolvanic
