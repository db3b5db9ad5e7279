/*
 * Carries the workspace's mailbox refreshes, staleness checks, IP lookups, browser routes and
 * message queries. Asynchronous entry points go through runOnStrand, and their OnStrand halves do
 * the work, so state such as movedInto_ is touched on one strand. Refreshes go to a refresher
 * built for the call, while staleness is read from stored sync diagnostics plus the times of
 * recent moves. A browser route is checked against the caller's generation before and after it is
 * built, and the handle returned for it must be kept for as long as the route is used.
 */
#include <algorithm>
#include <utility>

#include "coordinator/workspace_service.h"
#include "async/start_detached.h"
#include "coordinator/coordinator_routes.h"
#include "domain/mail_workspace_errors.h"
#include "proxy/public_ip_address_service.h"

namespace tolvanic {

// mailboxStore_, operations_ and messageQueries_ may be null: the methods that use them either
// test for that or pass the handle to helpers along with the account. mailboxSync_ is called
// without a test, so it must be set.
WorkspaceService::WorkspaceService(Strand strand, const PrototypeCoordinatorCollaborators& c,
                                   std::shared_ptr<const SavesInFlight> saves,
                                   std::shared_ptr<MailboxSyncService> mailboxSync,
                                   std::shared_ptr<MailboxCatalogService> catalog)
    : Actor(std::move(strand)),
      accounts_(c.accounts),
      runtime_(c.runtime),
      client_(c.client),
      messages_(c.messages),
      mailboxStore_(c.mailboxStore),
      operations_(c.operations),
      messageQueries_(c.messageQueries),
      now_(c.now),
      saves_(std::move(saves)),
      mailboxSync_(std::move(mailboxSync)),
      catalog_(std::move(catalog)),
      mailKeptFreshFor_(c.mailKeptFreshFor) {}

WorkspaceMailboxRefresher WorkspaceService::workspaceMailboxRefresher(bool withMessages) const {
  using Target = MailboxSyncService::RefreshTarget;
  // The lambdas capture this local handle instead of the service, so the refresher that holds them
  // keeps the sync service alive by itself.
  auto sync = mailboxSync_;
  PhysicalMailboxRefreshes refreshes{
      [sync, withMessages](Uuid accountID, CancellationToken cancellation) {
        return sync->refreshWithStatus(accountID, Target::inbox, std::string("INBOX"), std::move(cancellation),
                                       withMessages);
      },
      [sync, withMessages](Uuid accountID, CancellationToken cancellation) {
        return sync->refreshWithStatus(accountID, Target::sent, std::string(), std::move(cancellation), withMessages);
      },
      [sync, withMessages](Uuid accountID, std::string path, CancellationToken cancellation) {
        return sync->refreshWithStatus(accountID, Target::named, std::move(path), std::move(cancellation),
                                       withMessages);
      }};
  // The collaborators are filled by position, so this order must match the struct's. The accounts
  // and messages handles have to be set, or the constructor throws; the store and the registry may
  // be null.
  return WorkspaceMailboxRefresher({accounts_, messages_, mailboxStore_, operations_, std::move(refreshes)});
}

asio::awaitable<MailWorkspaceRefreshResult> WorkspaceService::refreshPhysicalMailbox(MailboxTarget target,
                                                                                     CancellationToken cancellation) {
  return runOnStrand(&WorkspaceService::refreshPhysicalMailboxOnStrand, std::move(target), std::move(cancellation));
}

asio::awaitable<MailWorkspaceRefreshResult> WorkspaceService::refreshPhysicalMailboxOnStrand(
    MailboxTarget target, CancellationToken cancellation) {
  // The refresher is a local of this coroutine and is awaited here, so it outlives the refresh
  // that runs on it. Handing its awaitable back unawaited would destroy it first.
  const auto refresher = workspaceMailboxRefresher(true);
  co_return co_await refresher.refreshPhysicalMailbox(std::move(target), std::move(cancellation));
}

asio::awaitable<bool> WorkspaceService::targetNeedsServerFetch(MailboxTarget target, CancellationToken cancellation) {
  return runOnStrand(&WorkspaceService::targetNeedsServerFetchOnStrand, std::move(target), std::move(cancellation));
}

// Answers true at the first mailbox found stale and leaves the rest unread. False covers every
// other end: no store, a cancelled token, no mailbox to check, all of them fresh, or a store that
// throws.
asio::awaitable<bool> WorkspaceService::targetNeedsServerFetchOnStrand(MailboxTarget target,
                                                                       CancellationToken cancellation) {
  if (!mailboxStore_) co_return false;
  try {
    const auto keys = co_await targetMailboxes(std::move(target));
    // Read once, so that all mailboxes of an aggregate are measured against the same moment
    // however long the store takes to answer.
    const Timestamp now = Timestamp::fromSystemClock(now_());
    std::map<Uuid, std::vector<MailboxSyncStateDiagnostics>> states;
    for (const auto& key : keys) {
      if (cancellation.isCancelled()) co_return false;
      // Diagnostics come for a whole account at a time, so they are kept by account and a further
      // key of the same account costs no second read.
      if (!states.contains(key.accountID()))
        states[key.accountID()] = co_await mailboxStore_->loadMailboxSyncDiagnostics(key.accountID());
      const auto& rows = states[key.accountID()];
      // Both the namespace and the exact path must match, since the same path may exist in more
      // than one namespace. No letter case is folded here.
      const auto row = std::find_if(rows.begin(), rows.end(), [&key](const MailboxSyncStateDiagnostics& state) {
        return state.namespaceKind == key.namespaceKind() && state.mailboxPath == key.rawMailboxPath();
      });
      // A mailbox with no row, or one that has never completed a sync, has no age to compare and
      // needs the server.
      if (row == rows.end() || !row->lastSuccessfulSyncAt) co_return true;
      const Timestamp fetched = *row->lastSuccessfulSyncAt;
      // The limit itself still counts as fresh: with a limit of 60, a sync 60 seconds old passes
      // and one 61 seconds old asks for a fetch.
      if (now.secondsSince(fetched) > mailKeptFreshFor_) co_return true;
      // applyMutation notes when it moved a message into a mailbox, and the cache of that mailbox
      // lacks the message until its next sync. A sync at 12:00:05 followed by a move at 12:00:10
      // therefore needs a fetch however recent it is; a sync at 12:00:10 or later settles the
      // entry without it being removed.
      if (const auto moved = movedInto_.find(key.id()); moved != movedInto_.end() && fetched < moved->second)
        co_return true;
    }
  } catch (...) {
    // An unreadable store leaves the cache shown as it is; a refresh would find the store as unreadable.
  }
  co_return false;
}

// Roles other than the inbox read mailboxStore_ without a null test, so the caller must have made
// sure there is one.
asio::awaitable<std::vector<MailboxKey>> WorkspaceService::targetMailboxes(MailboxTarget target) {
  if (const auto* key = target.physicalKey()) co_return std::vector<MailboxKey>{*key};
  const auto role = target.aggregateRole();
  if (!role) co_return std::vector<MailboxKey>{};  // the starred view lists what is cached
  std::vector<MailboxKey> keys;
  for (const auto& account : co_await accounts_->loadAccounts()) {
    // The inbox needs no catalogue lookup, so an account whose mailboxes have not been listed yet
    // still contributes its key.
    if (*role == AggregatableMailboxRole::inbox) {
      keys.emplace_back(account.id, MailboxNamespaceKind::personal, "INBOX");
      continue;
    }
    const auto descriptor =
        co_await mailboxStore_->loadCanonicalMailbox(account.id, mailboxRole(*role), MailboxNamespaceKind::personal);
    // An account without a selectable mailbox for the role adds nothing, so it cannot make the
    // whole target look stale.
    if (descriptor && descriptor->isSelectable) keys.push_back(descriptor->key);
  }
  co_return keys;
}

asio::awaitable<MailRefreshAggregateResult> WorkspaceService::refreshAllAccounts(AggregatableMailboxRole role,
                                                                                 CancellationToken cancellation) {
  return runOnStrand(&WorkspaceService::refreshAllAccountsOnStrand, role, std::move(cancellation));
}

asio::awaitable<MailRefreshAggregateResult> WorkspaceService::refreshAllAccountsOnStrand(
    AggregatableMailboxRole role, CancellationToken cancellation) {
  // The limiter's children run on strands of this one: each refresh they call is serialised with the
  // coordinator's other work (its parts share one strand) and interleaves with the others at its awaits. The
  // aggregate keeps only each refresh's status, so no account's cached messages are read for it.
  const bool withMessages = false;
  const auto refresher = workspaceMailboxRefresher(withMessages);
  co_return co_await refresher.refreshAllAccounts(role, std::move(cancellation));
}

asio::awaitable<std::string> WorkspaceService::lookUpPublicIPAddress(Uuid accountID) {
  return runOnStrand(&WorkspaceService::lookUpPublicIPAddressOnStrand, accountID);
}

asio::awaitable<std::string> WorkspaceService::lookUpPublicIPAddressOnStrand(Uuid accountID) {
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account) throw PublicIPAddressLookupError::accountNotFound(accountID);
  // Without a proxy binding there is no session to ask, so the address is the one seen on the
  // direct connection.
  if (!account->proxyBinding) co_return co_await runtime_->directPublicIPAddress();
  // Asks the running session only: a lookup never starts one.
  co_return co_await runtime_->egressIPAddress(accountID);
}

// A plain call that does not wait for the strand. Its value is what prepareBrowserRoute takes as
// `generation`, so it has to be read before the awaits during which the account could be deleted.
std::optional<std::uint64_t> WorkspaceService::accountRouteGeneration(const Uuid& accountID) const {
  return routeGeneration(operations_, accountID);
}

asio::awaitable<std::shared_ptr<const void>> WorkspaceService::prepareBrowserRoute(
    MailAccount account, ProxyProfile profile, std::optional<std::uint64_t> generation) {
  return runOnStrand(&WorkspaceService::prepareBrowserRouteOnStrand, std::move(account), std::move(profile),
                     generation);
}

namespace {

// The browser's lease on its account's route, shared by whoever keeps a copy. When the last copy goes, a route the
// browser was the last user of, built meanwhile and never proven, ends as a failing sync's would; a deletion or
// re-authentication begun since owns the route's fate instead.
class BrowserRouteHold {
 public:
  BrowserRouteHold(RouteUsers::Lease lease, MailAccount account, std::optional<std::uint64_t> generation,
                   Actor::Strand strand, std::shared_ptr<ProxySessionPreparing> runtime,
                   std::shared_ptr<MailAccountConnecting> client, std::shared_ptr<AccountOperationRegistry> operations)
      : lease_(std::move(lease)),
        account_(std::move(account)),
        generation_(generation),
        strand_(std::move(strand)),
        runtime_(std::move(runtime)),
        client_(std::move(client)),
        operations_(std::move(operations)) {}
  // One object stands for one lease, and its destructor starts the release; a copy would start a
  // second one. Sharing goes through the shared_ptr instead.
  BrowserRouteHold(const BrowserRouteHold&) = delete;
  BrowserRouteHold& operator=(const BrowserRouteHold&) = delete;

  // Decided on the strand, the lease still held, so that no one takes the route between the check and its end.
  ~BrowserRouteHold() {
    // The destructor cannot await, so everything the release needs moves out of the dying object
    // into the closure. A coroutine lambda reads its captures from the closure, which must
    // therefore live until the body has finished.
    auto release = [lease = std::move(lease_), account = std::move(account_), generation = generation_,
                    runtime = std::move(runtime_), client = std::move(client_),
                    operations = std::move(operations_)]() mutable -> asio::awaitable<void> {
      if (lease.endsRouteOnFailure() && routeStillWanted(operations, account.id, generation))
        co_await endAccountRoute(runtime, client, account);
      // Comes after the route's end has been awaited: released earlier, the lease would let
      // another user take a route that is being torn down.
      lease.release();
    };
    // The last copy may be dropped on any thread, so the work is started on the service's strand.
    // strand_ is the one member not moved into the closure, because it is needed here.
    startDetached(strand_, "browser route release", std::move(release));
  }

 private:
  RouteUsers::Lease lease_;
  MailAccount account_;
  std::optional<std::uint64_t> generation_;
  Actor::Strand strand_;
  std::shared_ptr<ProxySessionPreparing> runtime_;
  std::shared_ptr<MailAccountConnecting> client_;
  std::shared_ptr<AccountOperationRegistry> operations_;
};

}  // namespace

asio::awaitable<std::shared_ptr<const void>> WorkspaceService::prepareBrowserRouteOnStrand(
    MailAccount account, ProxyProfile profile, std::optional<std::uint64_t> generation) {
  // As every other path: no route is built for an account deleted while the caller awaited, and one deleted while
  // its route was built finds it ended.
  if (!routeStillWanted(operations_, account.id, generation)) co_return nullptr;
  // Taken before the route is prepared, so that a failing path that built it meanwhile leaves it to the browser.
  auto lease = runtime_->takeRoute(account.id);
  const auto node = account.proxyBinding ? account.proxyBinding->selectedNodeName : std::nullopt;
  const CancellationToken never;
  // This await lets other work on the strand run, including a deletion of the account, which is
  // why the generation is tested again below.
  const auto prepared = co_await runtime_->prepareRoute(account, std::move(profile), node, never);
  // Must happen before the lease moves into the hold, whose release later asks that same lease
  // whether the route should end.
  if (prepared.built) lease.markBuilt();
  if (!routeStillWanted(operations_, account.id, generation)) {
    // The lease is still held while the route ends. The caller gets null, the same answer as when
    // the account was already gone at the start.
    co_await endAccountRoute(runtime_, client_, std::move(account));
    co_return nullptr;
  }
  // The handle is typed as const void, yet shared_ptr remembers the real type, so dropping the
  // last copy still runs the hold's destructor.
  co_return std::make_shared<const BrowserRouteHold>(std::move(lease), std::move(account), generation, strand(),
                                                     runtime_, client_, operations_);
}

asio::awaitable<MessagePage> WorkspaceService::queryMessages(MessageQuery query) {
  return runOnStrand(&WorkspaceService::queryMessagesOnStrand, std::move(query));
}

asio::awaitable<MessagePage> WorkspaceService::queryMessagesOnStrand(MessageQuery query) {
  // Null queries mean there is no message storage. That is thrown as an error, so the caller
  // cannot mistake it for an empty page.
  if (!messageQueries_) throw MailWorkspaceStorageUnavailableError();
  co_return co_await messageQueries_->queryMessages(std::move(query));
}

asio::awaitable<std::optional<AggregatedMessageItem>> WorkspaceService::loadMessageItem(MessageKey key) {
  return runOnStrand(&WorkspaceService::loadMessageItemOnStrand, std::move(key));
}

asio::awaitable<std::optional<AggregatedMessageItem>> WorkspaceService::loadMessageItemOnStrand(MessageKey key) {
  if (!messageQueries_) throw MailWorkspaceStorageUnavailableError();
  co_return co_await messageQueries_->messageItem(std::move(key));
}

asio::awaitable<std::vector<MessageSummary>> WorkspaceService::loadConversation(MessageSummary summary) {
  return runOnStrand(&WorkspaceService::loadConversationOnStrand, std::move(summary));
}

asio::awaitable<std::vector<MessageSummary>> WorkspaceService::loadConversationOnStrand(MessageSummary summary) {
  // Unlike the two queries above, this one has a usable answer without storage: the conversation
  // is the given message alone.
  if (!messageQueries_) co_return std::vector<MessageSummary>{std::move(summary)};
  co_return co_await messageQueries_->conversationMessages(std::move(summary));
}

}  // namespace tolvanic
