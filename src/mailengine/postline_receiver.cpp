/*
 * Carries out an account's mailbox reads, changes and INBOX watch on one IMAP client and turns the
 * server's replies into the engine's types. Public operations run on the actor's strand in lambdas
 * that hold a shared pointer to the receiver, which keeps it alive across their awaits. Connecting
 * comes first, as it opens the connection and signs in. The client's selected mailbox is shared
 * state: some operations select for themselves, others act on whatever was selected last, so their
 * callers must select beforehand and let no other select come between. The watch runs in its own
 * session and task, both replaced or ended through endWatch.
 */
#include "mailengine/postline_receiver.h"

#include <sys/utsname.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "common/text.h"
#include "mailengine/microsoft_oauth_error.h"
#include "mailengine/mail_calendar.h"
#include "mailengine/mail_engine_error.h"
#include "mailengine/mailbox_role_resolver.h"
#include "mailengine/message_summary_building.h"
#include "mailproto/imap_error.h"

namespace tolvanic {

namespace {

// A failing uname gives a placeholder, so the client identification can still be built and sign-in
// goes on.
std::string kernelRelease() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return name.release;
}

// Asks the provider afresh on every call. A plain coroutine with value parameters, so the source's lambda can
// stay without a coroutine frame of its own.
asio::awaitable<std::string> freshAccessToken(std::shared_ptr<OAuthAccessTokenProviding> provider,
                                              MailAccount account) {
  co_return co_await provider->accessToken(std::move(account));
}

// Compares whole names without regard to case, as IMAP capability names are case-insensitive:
// "Special-Use" matches "SPECIAL-USE", while "XNAMESPACE" does not match "NAMESPACE".
bool hasCapability(const std::vector<std::string>& capabilities, std::string_view name) {
  for (const auto& capability : capabilities) {
    if (fullLower(capability) == fullLower(name)) return true;
  }
  return false;
}

std::optional<std::string> delimiterText(const std::optional<char>& delimiter) {
  // No delimiter means a flat hierarchy. It stays absent and does not become an empty string,
  // which would be a different value to the mapper.
  if (!delimiter) return std::nullopt;
  return std::string(1, *delimiter);
}

// Messages flagged \Deleted are on their way out: a move on a server without MOVE or UIDPLUS leaves its message so
// in the source when other messages are flagged too, and the lists must not bring it back.
std::vector<MessageSummary> summariesOf(std::vector<ImapMessageInfo> infos, const std::string& mailboxPath) {
  // The result can be shorter than the input, as deleted messages and those that yield no summary
  // are left out. Callers must match by key, not by position.
  std::vector<MessageSummary> summaries;
  summaries.reserve(infos.size());
  for (auto& info : infos) {
    if (info.hasFlag("\\Deleted")) continue;
    if (auto summary = makeMessageSummary(std::move(info), mailboxPath)) summaries.push_back(std::move(*summary));
  }
  return summaries;
}

// Searches the selected mailbox. IMAP's SINCE compares calendar days and ignores the time, so the
// result can reach back before `since`: for 15:30 on 9 March the search asks for 9 March, and a
// message of 08:00 that day is found too. The set puts the UIDs in ascending order without
// duplicates.
asio::awaitable<std::set<std::uint32_t>> searchSince(ImapClient& server, Timestamp since,
                                                     CancellationToken cancellation) {
  const auto day = localCalendarDay(since);
  auto uids = co_await server.searchUidsSince(day.year, day.month, day.day, cancellation);
  co_return std::set<std::uint32_t>(uids.begin(), uids.end());
}

// Works on the selected mailbox, so a caller has to select first. The message info is fetched
// before the raw message to learn whether the UID still exists.
asio::awaitable<FetchedMessageBodies> bodiesOf(ImapClient& server, std::uint32_t uid, CancellationToken cancellation) {
  std::vector<std::uint32_t> one{uid};
  auto infos = co_await server.fetchMessageInfos(std::move(one), cancellation);
  // A message that is gone, here or between the two fetches, gives empty bodies and not an error.
  if (infos.empty() || !infos.front().uid) co_return FetchedMessageBodies{};
  auto raw = co_await server.fetchRawMessage(*infos.front().uid, cancellation);
  if (!raw) co_return FetchedMessageBodies{};
  auto decoded = decodeMessage(*raw);
  co_return FetchedMessageBodies{std::move(decoded.htmlBody), std::move(decoded.textBody)};
}

// Ends an IDLE session whose watch is over; failures of ending it matter to nobody.
asio::awaitable<void> endQuietly(std::shared_ptr<ImapIdleSession> session) {
  // Catches everything, since this also runs in a detached task and inside disconnect, where a
  // failing end must not stop the steps that follow. The session is taken by value so the
  // coroutine frame keeps it alive.
  try {
    co_await session->end();
  } catch (...) {
  }
}

// The watch task: server events to watch events until BYE or the end of the session's events.
asio::awaitable<void> mapWatchEvents(std::shared_ptr<ImapIdleSession> session,
                                     std::shared_ptr<MailboxWatchChannel> channel, CancellationToken token) {
  using Kind = ImapIdleEvent::Kind;
  while (true) {
    std::optional<ImapIdleEvent> event;
    try {
      event = co_await session->next(token);
    } catch (...) {
      event.reset();  // cancelled or failed: the watch is over
    }
    // A lost connection ends the watch too: its owner checks the route at once rather than waiting for the
    // session's own reconnect, which through a node that is gone or silent would only fail again, unseen.
    if (!event || event->kind == Kind::bye || event->kind == Kind::connectionLost) break;
    // The consumer gets two events for a silent route: this one, which tells why, and then the
    // terminated event sent after the loop.
    if (event->kind == Kind::unanswered) {
      channel->yield(MailboxWatchEvent::unanswered);
      break;
    }
    // A break in here leaves only the switch, and the loop waits for the next event. A reconnect
    // counts as a change because whatever happened during the gap was not announced. Other kinds
    // are dropped.
    switch (event->kind) {
      case Kind::exists:
      case Kind::expunge:
      case Kind::vanished:
      case Kind::recent:
      case Kind::fetch:
      case Kind::reconnected:
        channel->yield(MailboxWatchEvent::changed);
        break;
      default:
        break;
    }
  }
  // Each way out of the loop passes here, so the last event before the channel finishes is
  // terminated. New mail followed by an unanswered round trip, for example, arrives as changed,
  // unanswered, terminated.
  channel->yield(MailboxWatchEvent::terminated);
  channel->finish();
}

}  // namespace

// Without an application version "1.0" is reported. The kernel release is read again on each call,
// the other entries are fixed text.
ImapIdParameters imapIdParameters(const std::optional<std::string>& applicationVersion) {
  return {{"name", "Tolvanic"},
          {"version", applicationVersion.value_or("1.0")},
          {"os", "Linux"},
          {"os-version", kernelRelease()},
          {"vendor", "Tolvanic"}};
}

// The version is settled at compile time by the macro. A build without it returns nothing, and
// imapIdParameters then fills in its fallback.
std::optional<std::string> buildApplicationVersion() {
#ifdef TOLVANIC_APP_VERSION
  return std::string(TOLVANIC_APP_VERSION);
#else
  return std::nullopt;
#endif
}

PostlineReceiver::PostlineReceiver(const asio::any_io_executor& executor, std::shared_ptr<ImapClient> server,
                                   std::shared_ptr<CredentialLoading> credentials,
                                   std::shared_ptr<OAuthAccessTokenProviding> oauthTokens,
                                   PostlineReceiverConnectionConfiguration configuration,
                                   MailboxDiscoveryMapper discoveryMapper, ImapIdleSettings idleSettings)
    : Actor(executor),
      server_(std::move(server)),
      credentials_(std::move(credentials)),
      oauthTokens_(std::move(oauthTokens)),
      configuration_(std::move(configuration)),
      discoveryMapper_(discoveryMapper),
      executor_(executor),
      idleSettings_(std::move(idleSettings)) {
  // The members are tested because the parameters have been moved from by now. A missing token
  // provider is let through here, as only accounts that do not sign in with a password need one.
  if (!server_ || !credentials_) throw std::invalid_argument("PostlineReceiver needs a client and a credential loader");
}

asio::awaitable<void> PostlineReceiver::connect(MailAccount account, CancellationToken cancellation) {
  return runOnStrand(
      [self = shared_from_this(), account = std::move(account), cancellation]() -> asio::awaitable<void> {
        auto& server = *self->server_;
        co_await server.connect(cancellation);
        auto id = imapIdParameters(buildApplicationVersion());
        if (account.authentication.isPassword()) {
          auto reference = account.credentialReference;  // named and moved (g++ 12 rule, async/actor.h)
          auto password = co_await self->credentials_->loadCredential(std::move(reference));
          // Loading the credential takes no cancellation token, so a cancel during it is noticed
          // only here, before the password is sent.
          cancellation.throwIfCancelled();
          co_await server.login(account.emailAddress, std::move(password), std::move(id), cancellation);
          co_return;
        }
        // The connection stays open; the account client disconnects the receiver after a failed connect.
        if (!self->oauthTokens_) throw MicrosoftOAuthError::invalidServerResponse();
        // The provider receives a copy, because the account is still needed below for the address
        // and for the reauthentication source.
        auto forProvider = account;
        auto token = co_await self->oauthTokens_->accessToken(std::move(forProvider));
        cancellation.throwIfCancelled();
        co_await server.authenticateXOAuth2(account.emailAddress, std::move(token), std::move(id), cancellation);
        // Registered only once the first sign-in has succeeded. Access tokens expire, so the
        // client gets a way to fetch a new one and not the token used above. The lambda holds the
        // provider and a copy of the account but not the receiver; holding the receiver would make
        // a cycle, since the receiver owns the client.
        ImapAccessTokenSource source = [provider = self->oauthTokens_, account](CancellationToken) {
          return freshAccessToken(provider, account);
        };
        server.registerReauthenticationSource(account.emailAddress, std::move(source));
      });
}

asio::awaitable<void> PostlineReceiver::disconnect() {
  return runOnStrand([self = shared_from_this()]() -> asio::awaitable<void> {
    // The watch goes first because its session was started from the client that is closed next.
    // Failures of ending the session are swallowed, so they cannot keep the client from being
    // disconnected.
    co_await self->endWatch();
    co_await self->server_->disconnect();
  });
}

asio::awaitable<bool> PostlineReceiver::isConnected() {
  return runOnStrand(
      [self = shared_from_this()]() -> asio::awaitable<bool> { co_return co_await self->server_->isConnected(); });
}

// NAMESPACE for the personal prefix (inferred as "" when the server has none or refuses it), LIST of that
// namespace with special-use attributes where announced, then STATUS of every selectable mailbox. Failures short of
// the listing itself become warnings.
asio::awaitable<MailboxDiscoveryResult> PostlineReceiver::discoverMailboxes(Uuid accountID,
                                                                            CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), accountID, cancellation]() -> asio::awaitable<MailboxDiscoveryResult> {
    auto& server = *self->server_;
    MailboxDiscoveryMapper::Input input;
    input.accountID = accountID;
    input.capabilities = co_await server.capabilities(cancellation);

    std::string prefix;
    std::optional<char> delimiter;
    // Assume no namespace until the server names one: without the capability, after a refusal or
    // with an empty personal list, the prefix stays "" and the flag stays true.
    input.isNamespaceInferred = true;
    if (hasCapability(input.capabilities, "NAMESPACE")) {
      try {
        auto namespaces = co_await server.namespaces(cancellation);
        // Only the first personal namespace is used; further ones are not listed.
        if (!namespaces.personal.empty()) {
          prefix = namespaces.personal.front().prefix;
          delimiter = namespaces.personal.front().delimiter;
          input.isNamespaceInferred = false;
        }
      } catch (const ImapError& error) {
        input.warnings.push_back({MailboxDiscoveryWarning::NamespaceQueryFailed{error.detail()}});
      }
    }

    std::vector<ImapMailboxListing> listed;
    bool enhanced = false;
    if (hasCapability(input.capabilities, "SPECIAL-USE")) {
      try {
        // The star matches across hierarchy levels, so one LIST covers the whole tree: prefix
        // "INBOX." gives the pattern "INBOX.*", an empty prefix gives "*". The flag is set only
        // after the call returns, which tells an empty listing from a failed one.
        listed = co_await server.list("", prefix + "*", true, cancellation);
        enhanced = true;
      } catch (const ImapError& error) {
        // On a lost connection the plain LIST would fail as well, so the error ends discovery. Any
        // other refusal falls back to the plain LIST below.
        if (error.isConnectivity()) throw;
        input.warnings.push_back({MailboxDiscoveryWarning::SpecialUseEnhancementFailed{error.detail()}});
      }
    }
    // Runs without the capability or after a refused enhanced LIST. It has no catch: without a
    // listing there is nothing to discover, so its error goes to the caller.
    if (!enhanced) listed = co_await server.list("", prefix + "*", false, cancellation);
    input.isCompleteBaseList = true;
    input.refreshedAt = Timestamp::now();

    bool sawInbox = false;
    for (const auto& mailbox : listed) {
      sawInbox = sawInbox || fullLower(mailbox.name) == "inbox";
      // The namespace's delimiter wins; otherwise the first listed mailbox that has one supplies
      // it. It is used only for an INBOX entry added below.
      if (!delimiter) delimiter = mailbox.delimiter;
      input.mailboxes.push_back({mailbox.name, delimiterText(mailbox.delimiter), mailbox.attributes});
    }
    // A prefix such as "INBOX." lists the mailboxes below INBOX but not INBOX itself, which every server has.
    if (!sawInbox) {
      input.warnings.push_back({MailboxDiscoveryWarning::InboxMissingFromBaseListing{}});
      // With prefix "INBOX." and a listing of just "INBOX.Sent", the mailboxes become "INBOX",
      // "INBOX.Sent". The added entry has no attributes, so the loop below takes it as selectable
      // and asks for its counts.
      input.mailboxes.insert(input.mailboxes.begin(), {"INBOX", delimiterText(delimiter), {}});
    }

    // The body may add warnings and counts but must not touch the mailbox list, since that would
    // invalidate the iteration.
    for (const auto& mailbox : input.mailboxes) {
      bool selectable = true;
      for (const auto& attribute : mailbox.rawAttributes) {
        const auto lowered = fullLower(attribute);
        // Such names are only nodes of the hierarchy or do not exist. Asking for their STATUS
        // would add a warning for each, so they are skipped but stay in the listing.
        if (lowered == "\\noselect" || lowered == "\\nonexistent") selectable = false;
      }
      if (!selectable) continue;
      try {
        auto counts = co_await server.status(mailbox.name, cancellation);
        MailboxStatusCounts status;
        // A count the server left out stays absent, so that unknown is not mistaken for zero.
        if (counts.messages) status.messageCount = static_cast<std::int64_t>(*counts.messages);
        if (counts.unseen) status.unreadCount = static_cast<std::int64_t>(*counts.unseen);
        input.statusCountsByName[mailbox.name] = status;
      } catch (const ImapError& error) {
        // A lost connection would fail each remaining STATUS too, so it ends discovery. Any other
        // refusal costs this mailbox its counts only; it is still listed.
        if (error.isConnectivity()) throw;
        input.warnings.push_back({MailboxDiscoveryWarning::StatusFailed{mailbox.name, error.detail()}});
      }
    }
    input.statusRefreshedAt = Timestamp::now();
    co_return self->discoveryMapper_.map(input);
  });
}

asio::awaitable<InboxSelectStatus> PostlineReceiver::selectMailboxStatus(std::string mailboxPath,
                                                                         CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), mailboxPath = std::move(mailboxPath),
                      cancellation]() -> asio::awaitable<InboxSelectStatus> {
    // Besides giving the numbers, this leaves the mailbox selected, which is what the operations
    // by UID rely on.
    auto selected = co_await self->server_->select(mailboxPath, cancellation);
    co_return InboxSelectStatus{selected.uidValidity, selected.uidNext, selected.exists};
  });
}

asio::awaitable<std::vector<MessageSummary>> PostlineReceiver::fetchMailboxSummaries(std::string mailboxPath,
                                                                                     Timestamp since,
                                                                                     CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), mailboxPath = std::move(mailboxPath), since,
                      cancellation]() -> asio::awaitable<std::vector<MessageSummary>> {
    auto& server = *self->server_;
    co_await server.select(mailboxPath, cancellation);
    auto window = co_await searchSince(server, since, cancellation);
    // IMAP has no empty UID set, so a FETCH for no messages cannot be expressed and is skipped.
    if (window.empty()) co_return std::vector<MessageSummary>{};
    std::vector<std::uint32_t> uids(window.begin(), window.end());
    auto infos = co_await server.fetchMessageInfos(std::move(uids), cancellation);
    co_return summariesOf(std::move(infos), mailboxPath);
  });
}

// Reads the UIDs strictly between afterUID and uidNext from the mailbox already selected. The path
// is not selected here; it only goes into the summaries, so it must name the selected mailbox.
asio::awaitable<std::vector<MessageSummary>> PostlineReceiver::fetchMailboxSummariesAfterUID(
    std::string mailboxPath, std::uint32_t afterUID, std::uint32_t uidNext, CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), mailboxPath = std::move(mailboxPath), afterUID, uidNext,
                      cancellation]() -> asio::awaitable<std::vector<MessageSummary>> {
    std::vector<MessageSummary> kept;
    if (afterUID >= uidNext) co_return kept;
    // The addition cannot overflow: afterUID is below uidNext here, so it is at most 4294967294.
    // The upper end is the largest 32-bit UID, and the loop below narrows the result.
    auto infos = co_await self->server_->fetchMessageInfosInRange(afterUID + 1, 4294967295u, cancellation);
    for (auto& summary : summariesOf(std::move(infos), mailboxPath)) {
      const auto uid = summary.key.uid();
      // Messages that arrived after uidNext was read are dropped. With afterUID 100 and uidNext
      // 105 the request starts at 101, and 101 to 104 are kept while a new 105 is not.
      if (uid > afterUID && uid < uidNext) kept.push_back(std::move(summary));
    }
    co_return kept;
  });
}

asio::awaitable<FetchedMessageBodies> PostlineReceiver::fetchMessageBody(std::string mailboxPath, std::uint32_t uid,
                                                                         CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), mailboxPath = std::move(mailboxPath), uid,
                      cancellation]() -> asio::awaitable<FetchedMessageBodies> {
    // Selecting first makes the UID refer to the given mailbox, whatever was selected before.
    co_await self->server_->select(mailboxPath, cancellation);
    co_return co_await bodiesOf(*self->server_, uid, cancellation);
  });
}

// Finds the mailbox that serves a role, or nothing. It does not move to the strand itself: its
// callers are already there and keep the receiver alive while it runs. LIST leaves the selected
// mailbox alone, so mutateMessage can call this between its select and its move.
asio::awaitable<std::optional<std::string>> PostlineReceiver::canonicalMailbox(MailboxRole role,
                                                                               CancellationToken cancellation) {
  auto& server = *server_;
  const auto capabilities = co_await server.capabilities(cancellation);
  const bool specialUse = hasCapability(capabilities, "SPECIAL-USE");
  auto listed = co_await server.list("", "*", specialUse, cancellation);
  const MailboxRoleResolver resolver;
  std::vector<MailboxRoleResolver::Resolved> resolved;
  for (const auto& mailbox : listed)
    resolved.push_back({mailbox.name, resolver.resolve(mailbox.name, mailbox.attributes)});
  co_return resolver.canonicalPath(role, resolved);
}

asio::awaitable<std::string> PostlineReceiver::resolveSentMailboxPath(CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), cancellation]() -> asio::awaitable<std::string> {
    auto path = co_await self->canonicalMailbox(MailboxRole::sent, cancellation);
    // A missing Sent mailbox is an error; unlike the archive mailbox, it is not created.
    if (!path) throw MailEngineError::mailboxUnavailable("Sent");
    co_return *path;
  });
}

asio::awaitable<std::set<std::uint32_t>> PostlineReceiver::searchUIDsSince(Timestamp since,
                                                                           CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), since, cancellation]() -> asio::awaitable<std::set<std::uint32_t>> {
    // No mailbox is selected here: the search covers the one selected last.
    co_return co_await searchSince(*self->server_, since, cancellation);
  });
}

// The UIDs are looked up in the selected mailbox; the path only labels the summaries and must name
// that same mailbox. UIDs that no longer exist or are flagged deleted are simply missing from the
// result.
asio::awaitable<std::vector<MessageSummary>> PostlineReceiver::fetchSummariesForUIDs(std::string mailboxPath,
                                                                                     std::set<std::uint32_t> uids,
                                                                                     CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), mailboxPath = std::move(mailboxPath), uids = std::move(uids),
                      cancellation]() -> asio::awaitable<std::vector<MessageSummary>> {
    if (uids.empty()) co_return std::vector<MessageSummary>{};
    std::vector<std::uint32_t> list(uids.begin(), uids.end());
    auto infos = co_await self->server_->fetchMessageInfos(std::move(list), cancellation);
    co_return summariesOf(std::move(infos), mailboxPath);
  });
}

asio::awaitable<void> PostlineReceiver::fetchSummaryBatches(std::string mailboxPath,
                                                            std::vector<std::set<std::uint32_t>> batches,
                                                            std::function<void(std::vector<MessageSummary>)> onBatch,
                                                            CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), mailboxPath = std::move(mailboxPath), batches = std::move(batches),
                      onBatch = std::move(onBatch), cancellation]() -> asio::awaitable<void> {
    std::vector<std::vector<std::uint32_t>> lists;
    lists.reserve(batches.size());
    for (const auto& batch : batches) lists.emplace_back(batch.begin(), batch.end());
    // The callback borrows onBatch and the path by reference, so it must not be called once the
    // await below has ended. Each batch is filtered like a single fetch: of three UIDs with one
    // flagged deleted, onBatch gets two summaries, and it may get an empty list.
    std::function<void(std::size_t, std::vector<ImapMessageInfo>)> summarise =
        [&onBatch, &mailboxPath](std::size_t, std::vector<ImapMessageInfo> infos) {
          onBatch(summariesOf(std::move(infos), mailboxPath));
        };
    co_await self->server_->fetchMessageInfoBatches(std::move(lists), std::move(summarise), cancellation);
  });
}

// The counterpart of fetchMessageBody without the select, for a caller that has already selected
// the mailbox and checked it.
asio::awaitable<FetchedMessageBodies> PostlineReceiver::fetchMessageBodyForUID(std::uint32_t uid,
                                                                               CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), uid, cancellation]() -> asio::awaitable<FetchedMessageBodies> {
    co_return co_await bodiesOf(*self->server_, uid, cancellation);
  });
}

// Does nothing when no watch runs, so it can be called at any time on the strand. Both members are
// emptied before the await: another call that gets in meanwhile finds nothing left and does not
// end the same watch twice. The task is cancelled before its session is ended.
asio::awaitable<void> PostlineReceiver::endWatch() {
  if (auto task = std::exchange(idleWatchTask_, std::nullopt)) {
    task->cancel();
    task->detach("sync: inbox watch");
  }
  if (auto session = std::exchange(idleSession_, nullptr)) co_await endQuietly(std::move(session));
}

asio::awaitable<MailboxWatchEvents> PostlineReceiver::watchInbox(CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), cancellation]() -> asio::awaitable<MailboxWatchEvents> {
    // One receiver has at most one stored watch, so an earlier one is ended before the new session
    // starts.
    co_await self->endWatch();
    auto settings = self->idleSettings_;
    settings.mailbox = "INBOX";
    auto id = imapIdParameters(buildApplicationVersion());
    std::shared_ptr<ImapIdleSession> session;
    try {
      session = co_await ImapIdleSession::start(self->server_, std::move(settings), std::move(id), cancellation);
    } catch (const ImapError& error) {
      // Callers get an error of their own for a server that cannot do this, so they can tell it
      // from a failure worth retrying. Other errors pass unchanged.
      if (error.kind() == ImapErrorKind::unsupported) throw MailEngineError::mailboxWatchUnsupported();
      throw;
    }
    auto executor = self->executor_;
    // The callback is an ordinary function and cannot await, so ending the session goes to a
    // detached task. It captures the session and executor but not the receiver, so an open event
    // stream does not keep the receiver alive.
    auto channel = std::make_shared<MailboxWatchChannel>([session, executor] {
      spawn(executor, CancellationToken(), [session]() { return endQuietly(session); }).detach("sync: end inbox watch");
    });
    // Stored only after the start succeeded, so a failed start leaves no half-made watch behind.
    self->idleSession_ = session;
    // The task gets a token of its own, not the caller's: cancelling the call that started the
    // watch does not stop it later, endWatch does. Session and channel are held by value for as
    // long as the task runs.
    self->idleWatchTask_ = spawn(executor, CancellationToken(), [session, channel](CancellationToken token) {
      return mapWatchEvents(session, channel, std::move(token));
    });
    co_return MailboxWatchEvents(std::move(channel));
  });
}

asio::awaitable<void> PostlineReceiver::stopWatchingInbox() {
  return runOnStrand([self = shared_from_this()]() -> asio::awaitable<void> { co_await self->endWatch(); });
}

asio::awaitable<void> PostlineReceiver::mutateMessage(std::string mailboxPath, std::uint32_t uid,
                                                      MessageMutation mutation,
                                                      std::optional<std::string> destinationPath,
                                                      CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), mailboxPath = std::move(mailboxPath), uid, mutation,
                      destinationPath = std::move(destinationPath), cancellation]() -> asio::awaitable<void> {
    auto& server = *self->server_;
    // Flags and moves address a UID in the selected mailbox, so this comes before any change; with
    // another mailbox selected the same number could name a different message.
    co_await server.select(mailboxPath, cancellation);
    switch (mutation) {
      case MessageMutation::markRead: {
        std::vector<std::string> seen{"\\Seen"};
        co_await server.addFlags(uid, std::move(seen), cancellation);
        co_return;
      }
      case MessageMutation::archive: {
        auto destination = destinationPath;
        // A destination given by the caller is used as it is; the mailbox list is read only
        // without one.
        if (!destination) {
          destination = co_await self->canonicalMailbox(MailboxRole::archive, cancellation);
          if (!destination) {
            // None yet: make one under the personal namespace, as other clients do.
            std::string prefix;
            try {
              auto namespaces = co_await server.namespaces(cancellation);
              if (!namespaces.personal.empty()) prefix = namespaces.personal.front().prefix;
            } catch (const ImapError& error) {
              // A server that refuses NAMESPACE leaves the prefix empty and archiving goes on;
              // only a lost connection stops it.
              if (error.isConnectivity()) throw;
            }
            // A prefix of "INBOX." gives "INBOX.Archive", no prefix gives "Archive". The mailbox
            // is created before the move, which needs an existing target.
            destination = prefix + "Archive";
            co_await server.createMailbox(*destination, cancellation);
          }
        }
        // Archiving also marks the message read. This has to precede the move, after which the UID
        // no longer names the message in this mailbox. If the move then fails, the message stays
        // where it was, already marked read.
        std::vector<std::string> seen{"\\Seen"};
        co_await server.addFlags(uid, std::move(seen), cancellation);
        co_await server.moveMessage(uid, *destination, cancellation);
        co_return;
      }
      case MessageMutation::moveToTrash: {
        auto destination = destinationPath;
        if (!destination) {
          // Trash is looked up but not created, and a missing one fails before the message is
          // touched. Unlike archiving, this leaves the read flag as it is.
          destination = co_await self->canonicalMailbox(MailboxRole::trash, cancellation);
          if (!destination) throw MailEngineError::mailboxUnavailable("Trash");
        }
        co_await server.moveMessage(uid, *destination, cancellation);
        co_return;
      }
    }
  });
}

}  // namespace tolvanic
