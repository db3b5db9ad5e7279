#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/call_expectations.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/sample_accounts.h"
#include "diagnostics/tolvanic_logger.h"
#include "mailengine/mail_engine_error.h"
#include "mailproto/imap_error.h"
#include "store/message_repository.h"
#include "support/log_capture.h"

namespace tolvanic {
namespace {

// Runs the callable and returns a copy of the expected error, so that a test can compare it by
// value. Another standard exception is recorded as a failure and passed on. A run that throws
// nothing is recorded too and ends in a logic_error, since there is no error to return.
template <typename E>
E errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const E& error) {
    return error;
  } catch (const std::exception& other) {
    // ADD_FAILURE does not leave the function, hence the rethrow after it.
    ADD_FAILURE() << "another error: " << other.what();
    throw;
  }
  ADD_FAILURE() << "no error";
  throw std::logic_error("no error");
}

// Gives the account a session on the kit's client over its own servers, at epoch 0.
void connectDirectly(CoordinatorTestKit& kit, const MailAccount& account) {
  kit.executor.run([&]() -> asio::awaitable<void> {
    // Goes straight to the client, so none of the account or profile checks of a coordinator
    // reconnect apply. That is how a test can give a session to an account the coordinator itself
    // would refuse to connect.
    const CancellationToken never;
    auto tunnels = PrototypeCoordinator::mailTunnelEndpoints(account);
    co_await kit.client->connect(account, tunnels, 0, never);
  });
}

// --- Body fetches, by path and by key, over the same cases ---

enum class Road { byPath, byKey };

// Runs the same body cases along both roads. The helpers below turn the road into the matching
// calls and log texts, so a test states its expectations once.
struct BodyFixture : ::testing::TestWithParam<Road> {
  CoordinatorTestKit kit;
  MailAccount account = makeAccount("reader@example.org");
  // UID validity 7, UID 42. The path road knows only the UID.
  MessageKey key{MailboxKey(account.id, MailboxNamespaceKind::personal, "INBOX"), 7, 42};
  std::shared_ptr<PrototypeCoordinator> coordinator;
  LogCapture logs;

  // Seeds one message without a snippet, so that a backfill has a row to update, and connects at
  // once so that the fetches need no reconnect.
  BodyFixture() {
    kit.accounts->seedAccount(account);
    MessageSummary summary;
    summary.key = key;
    summary.subject = "Hello";
    kit.messages->seedMessages(account.id, "INBOX", {summary});
    connectDirectly(kit, account);  // as after a sync
  }

  // Clears both logs last, so that the expected call lists begin with the operation under test and
  // not with the seeding or the connection.
  void build(CoordinatorOptions options = CoordinatorOptions()) {
    coordinator = kit.makeCoordinator(options);
    kit.log->clear();
    logs.clear();
  }

  bool keyed() const { return GetParam() == Road::byKey; }
  std::string path() const { return "INBOX"; }
  // The argument text the log holds for a call by path: account id, path and UID, joined by
  // commas.
  std::string pathArguments() const { return account.id.text() + "," + path() + ",42"; }

  std::string serverCall() const {
    return keyed() ? call("client.fetchKeyedMessageBody", key.id()) : call("client.fetchMessageBody", pathArguments());
  }
  std::string cacheRead() const {
    return keyed() ? call("messages.loadMessageBody", key.id())
                   : call("messages.loadLegacyMessageBody", pathArguments());
  }
  // The path road reads by account, path and UID but saves under a message key. That key is built
  // without a UID validity, so it differs from the fixture's key, which has 7.
  std::string cacheWrite() const {
    return keyed() ? call("messages.saveMessageBody", key.id())
                   : call("messages.saveLegacyMessageBody", MessageKey(key.mailbox(), 42).id());
  }
  std::string snippetWrite() const {
    return keyed() ? call("messages.updateSnippet", key.id()) : call("messages.updateLegacySnippet", pathArguments());
  }
  std::string prefix() const { return keyed() ? "keyed " : ""; }
  // The cache read, then the server's: a keyed fetch asks first whether rotation holds the account back.
  std::vector<std::string> readsUpToTheServer() const {
    // The path road has no account lookup between the cache and the server.
    if (!keyed()) return {cacheRead(), serverCall()};
    return {cacheRead(), call("accounts.loadAccount", account.id.text()), serverCall()};
  }

  // Sets the server's answer for the current road and returns the same body for comparison. A test
  // that skips this gets an answer with neither HTML nor text.
  MessageBody serverBody(std::optional<std::string> html, std::optional<std::string> text) {
    if (keyed()) {
      MessageBody body(key, std::move(html), std::move(text));
      kit.client->setKeyedMessageBody(key, body);
      return body;
    }
    MessageBody body(account.id, path(), 42, std::move(html), std::move(text));
    kit.client->setMessageBody(account.id, path(), 42, body);
    return body;
  }

  // Runs the fetch to its end; an error thrown in the coroutine comes out of this call, which the
  // error tests rely on.
  MessageBody fetch() {
    return kit.executor.run([&]() -> asio::awaitable<MessageBody> {
      if (keyed()) co_return co_await coordinator->fetchKeyedMessageBody(key);
      co_return co_await coordinator->fetchMessageBody(account.id, path(), 42);
    });
  }
};

TEST_P(BodyFixture, ServerBodyIsCachedAndBackfillsTheSnippet) {
  build();
  // Both parts are given, but the snippet comes from the plain text: outer blanks are dropped and
  // inner runs of whitespace become one space, so "  Plain\n\n text " is stored as "Plain text".
  const auto expected = serverBody("<p>rich</p>", "  Plain\n\n text ");
  const auto body = fetch();
  EXPECT_EQ(body, expected);
  // Compared as a whole list, so an extra call or a changed order fails too: the body must be
  // saved before the snippet is written.
  auto expectedCalls = readsUpToTheServer();
  append(expectedCalls, {cacheWrite(), snippetWrite()});
  EXPECT_EQ(kit.log->calls(), expectedCalls);
  if (keyed()) {
    EXPECT_EQ(kit.messages->storedBody(key), expected);
    EXPECT_EQ(kit.messages->storedMessages(account.id, "INBOX").at(0).snippet, "Plain text");
  }
  EXPECT_TRUE(logs.lines().empty());
  // A finished fetch must have given its operation back to the registry.
  EXPECT_EQ(kit.registry->openOperationCount(account.id), 0u);
}

// The first fetch fills the cache. The second may then make a single call, the cache read; even
// the keyed road skips its account lookup on a hit.
TEST_P(BodyFixture, CachedBodyAsksNoServerAndWritesNothing) {
  build();
  serverBody(std::nullopt, "server");
  const auto first = fetch();
  kit.log->clear();
  EXPECT_EQ(fetch(), first);
  EXPECT_EQ(kit.log->calls(), std::vector<std::string>{cacheRead()});
}

// An answer with neither part returns before the lifecycle check. Deletion begins during the
// server call, yet there is no error, no write and no line about a discarded result.
TEST_P(BodyFixture, EmptyServerAnswerIsReturnedUnvalidatedAndUncached) {
  build();
  kit.log->onCall(keyed() ? "client.fetchKeyedMessageBody" : "client.fetchMessageBody",
                  [&] { kit.registry->beginDeletion(account.id); });
  const auto body = fetch();
  EXPECT_FALSE(body.htmlBody);
  EXPECT_FALSE(body.textBody);
  EXPECT_EQ(kit.log->calls(), readsUpToTheServer());
  EXPECT_TRUE(logs.lines().empty());
}

TEST_P(BodyFixture, BodyFetchedWhileDeletionBeganIsReturnedButNotCached) {
  build();
  const auto expected = serverBody(std::nullopt, "late");
  // The hook fires when the fetch reaches the server, so the operation was admitted before the
  // deletion began. Starting the deletion earlier would test the refusal at the start instead.
  kit.log->onCall(keyed() ? "client.fetchKeyedMessageBody" : "client.fetchMessageBody",
                  [&] { kit.registry->beginDeletion(account.id); });
  EXPECT_EQ(fetch(), expected);
  // The list ends at the server call, which shows that neither the body nor the snippet was
  // written.
  EXPECT_EQ(kit.log->calls(), readsUpToTheServer());
  EXPECT_EQ(logs.lines(),
            std::vector<std::string>{"app info: late " + prefix() + "body fetch result discarded by lifecycle check"});
}

// The snippet is secondary: by the time its write fails the body is already saved, so the failure
// costs one log line and not the fetch.
TEST_P(BodyFixture, SnippetBackfillFailureIsLoggedAndTheBodyStillReturned) {
  build();
  const auto expected = serverBody(std::nullopt, "text");
  kit.log->failOn(keyed() ? "messages.updateSnippet" : "messages.updateLegacySnippet",
                  std::runtime_error("database is locked"));
  EXPECT_EQ(fetch(), expected);
  EXPECT_EQ(logs.lines(),
            std::vector<std::string>{"app error: " + prefix() + "snippet backfill failed: database is locked"});
}

// Fails the cache read, the server call and the cache write in turn. No row gets as far as a saved
// body, so the next row still misses the cache and reaches its own failing step.
TEST_P(BodyFixture, CacheAndServerErrorsPassUnchangedAndCloseTheOperation) {
  struct Row {
    std::string failing;
    // An exception_ptr lets one table hold errors of different types. The comparison below is by
    // message, not by type.
    std::exception_ptr error;
  };
  const std::vector<Row> rows{
      {keyed() ? "messages.loadMessageBody" : "messages.loadLegacyMessageBody",
       std::make_exception_ptr(std::runtime_error("read failed"))},
      {keyed() ? "client.fetchKeyedMessageBody" : "client.fetchMessageBody",
       std::make_exception_ptr(MailEngineError::mailboxUnavailable("INBOX"))},
      {keyed() ? "messages.saveMessageBody" : "messages.saveLegacyMessageBody",
       std::make_exception_ptr(std::runtime_error("disk full"))},
  };
  build();
  serverBody(std::nullopt, "text");
  for (const auto& row : rows) {
    kit.log->failOn(row.failing, row.error);
    // Stays empty if the fetch throws nothing, and then differs from the wanted message.
    std::string thrown;
    try {
      fetch();
    } catch (const std::exception& error) {
      thrown = error.what();
    }
    // The text inside an exception_ptr can be read only by throwing it again.
    std::string wanted;
    try {
      std::rethrow_exception(row.error);
    } catch (const std::exception& error) {
      wanted = error.what();
    }
    EXPECT_EQ(thrown, wanted) << row.failing;
    EXPECT_EQ(kit.registry->openOperationCount(account.id), 0u) << row.failing;
  }
}

// The operation is opened with the registry before anything else, so a deletion already under way
// stops even the cache read and leaves no log line.
TEST_P(BodyFixture, RegistryRefusalFailsBeforeAnyRead) {
  build();
  kit.registry->beginDeletion(account.id);
  const auto refusal = errorOf<AccountOperationRegistryError>([&] { fetch(); });
  EXPECT_EQ(refusal, AccountOperationRegistryError::accountDeleting(account.id));
  EXPECT_TRUE(kit.log->calls().empty());
  EXPECT_TRUE(logs.lines().empty());
}

// The server is asked for "Inbox", but the returned body's key says "INBOX" and the save goes
// under that same key, so the spelling in the request does not split the cache.
TEST(PathBody, InboxInAnyLetterCaseIsStoredAsINBOX) {
  CoordinatorTestKit kit;
  auto account = makeAccount("reader@example.org");
  kit.accounts->seedAccount(account);
  kit.client->setMessageBody(account.id, "Inbox", 42, MessageBody(account.id, "Inbox", 42, std::nullopt, "hi"));
  auto coordinator = kit.makeCoordinator();
  connectDirectly(kit, account);
  const auto body = kit.executor.run([&]() -> asio::awaitable<MessageBody> {
    co_return co_await coordinator->fetchMessageBody(account.id, "Inbox", 42);
  });
  EXPECT_EQ(body.key, MessageKey(MailboxKey(account.id, MailboxNamespaceKind::personal, "INBOX"), 42));
  // A fetch by path has no UID validity to record, so the key carries 0.
  EXPECT_EQ(body.key.uidValidity(), 0u);
  EXPECT_EQ(kit.log->callsNamed("messages.saveLegacyMessageBody"),
            std::vector<std::string>{call("messages.saveLegacyMessageBody", body.key.id())});
}

// The name generator gives the runs readable endings, ByPath and ByKey, in place of index numbers.
INSTANTIATE_TEST_SUITE_P(Roads, BodyFixture, ::testing::Values(Road::byPath, Road::byKey),
                         [](const auto& info) { return info.param == Road::byKey ? "ByKey" : "ByPath"; });

// With no registry to issue a token, the coordinator still has to hand one to the store. The two
// rounds pin down its generation: a store at 0 accepts the write, a store at 1 rejects it, and the
// fetch then fails without a saved body.
TEST(KeyedBodyWithoutRegistry, WritesCarryAGenerationZeroToken) {
  for (const std::uint64_t storedGeneration : {0u, 1u}) {
    CoordinatorTestKit kit;
    auto account = makeAccount("reader@example.org");
    kit.accounts->seedAccount(account);
    MessageKey key(MailboxKey(account.id, MailboxNamespaceKind::personal, "INBOX"), 7, 42);
    kit.client->setKeyedMessageBody(key, MessageBody(key, std::nullopt, "text"));
    CoordinatorOptions options;
    options.registry = false;
    auto coordinator = kit.makeCoordinator(options);
    // The store knows the account at `storedGeneration`: only a token of that generation may write.
    kit.messages->setGenerationLookup([storedGeneration](const Uuid&) { return storedGeneration; });
    // Connects first, after the coordinator exists; this test does not compare calls, so the
    // connection may stay in the log.
    auto fetch = [&] {
      connectDirectly(kit, account);
      kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->fetchKeyedMessageBody(key); });
    };
    if (storedGeneration == 0) {
      fetch();
      EXPECT_TRUE(kit.messages->storedBody(key));
    } else {
      EXPECT_THROW(fetch(), MessageRepositoryError);
      EXPECT_FALSE(kit.messages->storedBody(key));
    }
  }
}

// A keyed body fetch whose connection has closed connects again and tries once more; when it cannot connect, the
// refusal names the body fetch.
TEST(KeyedBodyReconnect, AClosedConnectionReconnectsOnceAndARefusalNamesTheFetch) {
  const ImapError closed(ImapErrorKind::connectionClosed, "not connected");
  {
    CoordinatorTestKit kit;
    auto account = makeAccount("reader@example.org");
    kit.accounts->seedAccount(account);
    MessageKey key(MailboxKey(account.id, MailboxNamespaceKind::personal, "INBOX"), 7, 42);
    const MessageBody expected(key, std::nullopt, "text");
    kit.client->setKeyedMessageBody(key, expected);
    auto coordinator = kit.makeCoordinator();
    connectDirectly(kit, account);
    // Drops the direct connection from the log, so the single connect counted below is the
    // coordinator's own.
    kit.log->clear();
    // Fails one call only. The first fetch finds the connection closed and the repeat succeeds,
    // which gives two fetches and one connect.
    kit.log->failOn("client.fetchKeyedMessageBody", closed);
    const auto body = kit.executor.run(
        [&]() -> asio::awaitable<MessageBody> { co_return co_await coordinator->fetchKeyedMessageBody(key); });
    EXPECT_EQ(body, expected);
    EXPECT_EQ(kit.log->count("client.fetchKeyedMessageBody"), 2u);
    EXPECT_EQ(kit.log->count("client.connect"), 1u);
  }
  {
    CoordinatorTestKit kit;
    auto account = makeAccount("reader@example.org");
    // The binding points to a random profile id that was never seeded.
    account.proxyBinding = bindingTo(Uuid::random(), "A");  // a profile that is gone
    kit.accounts->seedAccount(account);
    MessageKey key(MailboxKey(account.id, MailboxNamespaceKind::personal, "INBOX"), 7, 42);
    auto coordinator = kit.makeCoordinator();
    kit.log->failOn("client.fetchKeyedMessageBody", closed);
    const auto error = errorOf<MailEngineError>([&] {
      kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->fetchKeyedMessageBody(key); });
    });
    // The error text joins the operation's name and the reason in brackets, so a refused reconnect
    // can be traced to the call that needed it.
    EXPECT_EQ(error, MailEngineError::noConnectedSession("fetchKeyedMessageBody (profile missing)"));
  }
}

// --- Message changes ---

struct MutationWorld {
  // This world is kept apart from GoogleTest's fixture class so that table tests can build a fresh
  // one inside a loop.
  CoordinatorTestKit kit;
  // The seeded profile has node A active. A binding to "A" may therefore connect, while one to "B"
  // is held back.
  Uuid profileID = Uuid::random();
  MailAccount account = makeAccount("mover@example.org");
  MessageKey key{MailboxKey(account.id, MailboxNamespaceKind::personal, "INBOX"), 7, 42};
  std::shared_ptr<PrototypeCoordinator> coordinator;
  LogCapture logs;

  // Unlike the body fixture, this leaves the account unconnected and without a proxy binding; a
  // test that wants a session calls connect itself.
  MutationWorld() {
    kit.accounts->seedProfile(clashProfile(profileID, "A"));
    kit.accounts->seedAccount(account);
    MessageSummary summary;
    summary.key = key;
    kit.messages->seedMessages(account.id, "INBOX", {summary});
  }

  // Call this before build, or the connection shows up in the compared calls and counts.
  void connect() { connectDirectly(kit, account); }
  void build(CoordinatorOptions options = CoordinatorOptions()) {
    coordinator = kit.makeCoordinator(options);
    kit.log->clear();
    logs.clear();
  }
  void mutate(MessageMutation mutation) {
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->mutateMessage(key, mutation); });
  }
  // Makes a catalogue entry for this world's account in the personal namespace, the one that the
  // destination lookups ask for.
  MailboxDescriptor role(const std::string& path, MailboxRole role) {
    MailboxDescriptor descriptor;
    descriptor.key = MailboxKey(account.id, MailboxNamespaceKind::personal, path);
    descriptor.role = role;
    return descriptor;
  }
  // Mailbox and UID are fixed, so this fits only changes to UID 42 in INBOX. The error text is
  // inserted as given and thus matches only errors that the logger's sanitizing leaves unchanged.
  std::string failureLine(const std::string& operation, const std::string& error) {
    return "app error: message mutation failed operation=" + operation +
           " mailbox=" + TolvanicLogger::hashedMailboxPath("INBOX") + " uid=42 error=" + error;
  }
};

// Adds the GoogleTest base to the world, so tests can use its members directly.
struct MutationFixture : ::testing::Test, MutationWorld {};

// One case for choosing the target mailbox of a change: what the catalogue holds, which roles must
// be asked for, and which path must reach the server.
struct DestinationRow {
  std::string name;
  MessageMutation mutation;
  std::vector<std::pair<std::string, MailboxRole>> catalogue;
  // False builds the coordinator without a mailbox store, so that it has no catalogue to ask.
  bool store = true;
  std::vector<std::string> lookups;  // roles asked, in order
  std::string destination;           // "-" for none
};

class MutationDestinations : public MutationFixture, public ::testing::WithParamInterface<DestinationRow> {};

// Builds the full expected call list from the row: the account check, the role lookups, the server
// change and last the cache update. The cache follows the server, so a change the server refuses
// is not shown locally.
TEST_P(MutationDestinations, AsksTheCatalogueThenTheServerThenTheCache) {
  const auto& row = GetParam();
  std::vector<MailboxDescriptor> catalogue;
  for (const auto& [path, mailboxRole] : row.catalogue) catalogue.push_back(role(path, mailboxRole));
  kit.mailboxes->seedCatalog(account.id, catalogue);
  connect();
  CoordinatorOptions options;
  options.mailboxStore = row.store;
  build(options);

  mutate(row.mutation);

  std::vector<std::string> expected{call("accounts.loadAccount", account.id.text())};  // not held back
  for (const auto& lookup : row.lookups)
    expected.push_back(call("mailboxes.loadCanonicalMailbox", account.id.text() + "," + lookup + ",personal"));
  expected.push_back(
      call("client.mutateMessage", key.id() + "," + std::string(rawText(row.mutation)) + "," + row.destination));
  // Marking as read keeps the row and sets its flag. Archiving and trashing remove the row,
  // because the message leaves this mailbox.
  expected.push_back(row.mutation == MessageMutation::markRead ? call("messages.setMessageRead", key.id() + ",true")
                                                               : call("messages.deleteMessage", key.id()));
  EXPECT_EQ(kit.log->calls(), expected);
  const auto stored = kit.messages->storedMessages(account.id, "INBOX");
  if (row.mutation == MessageMutation::markRead) {
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].isRead);
  } else {
    EXPECT_TRUE(stored.empty());
  }
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(kit.registry->openOperationCount(account.id), 0u);
}

// Both archive roles are looked up even when the first one is found. ArchivePrefersArchive lists
// "All" first and still expects "Archive", so the role decides and not the catalogue's order.
// Without a match the change is still sent, with "-" as its destination.
INSTANTIATE_TEST_SUITE_P(
    Table, MutationDestinations,
    ::testing::Values(
        DestinationRow{
            "MarkReadAsksNothing", MessageMutation::markRead, {{"Trash", MailboxRole::trash}}, true, {}, "-"},
        DestinationRow{"ArchivePrefersArchive",
                       MessageMutation::archive,
                       {{"All", MailboxRole::allMail}, {"Archive", MailboxRole::archive}},
                       true,
                       {"archive", "allMail"},
                       "Archive"},
        DestinationRow{"ArchiveFallsBackToAllMail",
                       MessageMutation::archive,
                       {{"[Gmail]/All Mail", MailboxRole::allMail}},
                       true,
                       {"archive", "allMail"},
                       "[Gmail]/All Mail"},
        DestinationRow{
            "ArchiveWithNeitherHasNoDestination", MessageMutation::archive, {}, true, {"archive", "allMail"}, "-"},
        DestinationRow{
            "TrashUsesTrash", MessageMutation::moveToTrash, {{"Bin", MailboxRole::trash}}, true, {"trash"}, "Bin"},
        DestinationRow{"TrashWithoutStoreHasNoDestination",
                       MessageMutation::moveToTrash,
                       {{"Bin", MailboxRole::trash}},
                       false,
                       {},
                       "-"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MutationFixture, MissingSessionReconnectsOnceAndRetriesOnce) {
  build();  // not connected: the first change finds no session
  mutate(MessageMutation::markRead);
  const auto id = account.id.text();
  // The account is loaded twice: once for the rotation check before the first attempt and again
  // for the reconnect. The epoch is read just before connecting; for this unbound account it is 0,
  // hence "id,0".
  EXPECT_EQ(kit.log->calls(), (std::vector<std::string>{
                                  call("accounts.loadAccount", id),  // not held back
                                  call("client.mutateMessage", key.id() + ",markRead,-"),
                                  call("accounts.loadAccount", id),
                                  call("runtime.runtimeEpoch", id),
                                  call("client.connect", id + ",0"),
                                  call("client.mutateMessage", key.id() + ",markRead,-"),
                                  call("messages.setMessageRead", key.id() + ",true"),
                              }));
  EXPECT_TRUE(logs.lines().empty());
}

// A closed connection is reported as an ImapError and a missing session as a MailEngineError; both
// lead to one reconnect and one repeat.
TEST_F(MutationFixture, AClosedConnectionReconnectsOnceAndRetriesOnce) {
  connect();
  build();
  kit.log->failOn("client.mutateMessage", ImapError(ImapErrorKind::connectionClosed, "not connected"));
  mutate(MessageMutation::markRead);
  EXPECT_EQ(kit.log->count("client.mutateMessage"), 2u);
  EXPECT_EQ(kit.log->count("client.connect"), 1u);  // the new connection
  EXPECT_EQ(kit.log->count("messages.setMessageRead"), 1u);
}

TEST_F(MutationFixture, SecondMissingSessionFailsTheChange) {
  build();
  // The count of 2 makes the first attempt and its repeat fail. A third attempt would succeed, so
  // the test would notice a coordinator that kept trying.
  kit.log->failOn("client.mutateMessage", MailEngineError::noConnectedSession("mutateMessage"), 2);
  const auto error = errorOf<MailEngineError>([&] { mutate(MessageMutation::archive); });
  EXPECT_EQ(error, MailEngineError::noConnectedSession("mutateMessage"));
  EXPECT_EQ(kit.log->count("client.mutateMessage"), 2u);
  EXPECT_EQ(kit.log->count("client.connect"), 1u);
  EXPECT_EQ(kit.log->count("messages.deleteMessage"), 0u);
  // One line for the whole change: the first failure, which led to the reconnect, is not logged by
  // itself.
  EXPECT_EQ(logs.lines(), std::vector<std::string>{failureLine("archive", error.what())});
  EXPECT_EQ(kit.registry->openOperationCount(account.id), 0u);
}

// Reconnecting is for lost sessions. A mailbox error comes from a working session, so it goes to
// the caller after one attempt.
TEST_F(MutationFixture, OtherServerErrorsAreNotRetried) {
  connect();
  build();
  kit.log->failOn("client.mutateMessage", MailEngineError::mailboxUnavailable("Trash"));
  EXPECT_THROW(mutate(MessageMutation::moveToTrash), MailEngineError);
  EXPECT_EQ(kit.log->count("client.mutateMessage"), 1u);
  EXPECT_EQ(kit.log->count("accounts.loadAccount"), 1u);  // whether it is held back; no reconnect
  EXPECT_EQ(kit.log->count("client.connect"), 0u);
}

// Covers the reasons a change without a session cannot get one. The caller sees the specific
// reason, the log has one failure line, and the cached message stays unread.
TEST_F(MutationFixture, ReconnectRefusals) {
  struct Row {
    std::string name;
    // Takes the row's own world because account and profile ids differ between worlds, so a
    // binding must use the profile id of the world it is placed in.
    std::function<void(MutationWorld&)> arrange;
    MailEngineError expected;
  };
  const std::vector<Row> rows{
      {"AccountMissing",
       [](MutationWorld& f) {
         // Changes only the key's account. Path and UID stay the same, so the expected failure
         // line still fits.
         f.key = MessageKey(MailboxKey(Uuid::random(), MailboxNamespaceKind::personal, "INBOX"), 7, 42);
       },
       MailEngineError::noConnectedSession("mutateMessage (account missing)")},
      {"ProfileMissing",
       [](MutationWorld& f) {
         f.account.proxyBinding = bindingTo(Uuid::random(), "A");
         f.kit.accounts->seedAccount(f.account);
       },
       MailEngineError::noConnectedSession("mutateMessage (profile missing)")},
      {"NodeInactive",
       [](MutationWorld& f) {
         f.account.proxyBinding = bindingTo(f.profileID, "B");
         f.kit.accounts->seedAccount(f.account);
       },
       MailEngineError::accountNodeInactive("B", "A")},
  };
  for (const auto& row : rows) {
    // A new world for each row keeps one row's binding or key from reaching the next. Arranging
    // comes before build, which clears the logs.
    MutationWorld f;
    row.arrange(f);
    f.build();
    const auto error = errorOf<MailEngineError>([&] { f.mutate(MessageMutation::markRead); });
    EXPECT_EQ(error, row.expected) << row.name;
    EXPECT_EQ(f.logs.lines(), std::vector<std::string>{f.failureLine("markRead", error.what())}) << row.name;
    EXPECT_FALSE(f.kit.messages->storedMessages(f.account.id, "INBOX").at(0).isRead) << row.name;
  }
}

// A session opened before rotation held the account back carries nothing: changes and body fetches that need the
// server are refused before it, and a cached body is still served.
TEST_F(MutationFixture, AnAccountHeldBackByRotationIsRefusedBeforeItsServerEvenWithASession) {
  // Node B is bound while the profile has A active. The direct connection then supplies the
  // session that must not be used.
  account.proxyBinding = bindingTo(profileID, "B");
  kit.accounts->seedAccount(account);
  connect();
  build();
  const auto refused = errorOf<MailEngineError>([&] { mutate(MessageMutation::markRead); });
  EXPECT_EQ(refused, MailEngineError::accountNodeInactive("B", "A"));
  EXPECT_EQ(kit.log->count("client.mutateMessage"), 0u);
  EXPECT_FALSE(kit.messages->storedMessages(account.id, "INBOX").at(0).isRead);

  const MessageBody body(key, std::nullopt, "text");
  kit.client->setKeyedMessageBody(key, body);
  auto fetch = [&] {
    return kit.executor.run(
        [&]() -> asio::awaitable<MessageBody> { co_return co_await coordinator->fetchKeyedMessageBody(key); });
  };
  // The cache is still empty here, so the fetch needs the server and is refused with the same
  // error as the change.
  EXPECT_EQ(errorOf<MailEngineError>([&] { fetch(); }), MailEngineError::accountNodeInactive("B", "A"));
  EXPECT_EQ(kit.log->count("client.fetchKeyedMessageBody"), 0u);
  // Puts the body in the cache behind the coordinator's back, using a token of generation 0. The
  // next fetch is answered from there and never gets to the refusal.
  kit.executor.run([&]() -> asio::awaitable<void> {
    co_await kit.messages->saveMessageBody(body, AccountOperationToken{account.id, 0});
  });
  EXPECT_EQ(fetch(), body);
}

TEST_F(MutationFixture, BoundAccountReconnectsThroughItsNode) {
  account.proxyBinding = bindingTo(profileID, "A");
  kit.accounts->seedAccount(account);
  build();
  mutate(MessageMutation::markRead);
  const auto id = account.id.text();
  // The account and its profile are loaded once for the rotation check and once more for the
  // reconnect. The session is prepared before the epoch is read, and the connection then uses
  // epoch 1, where an unbound account uses 0.
  EXPECT_EQ(kit.log->calls(), (std::vector<std::string>{
                                  call("accounts.loadAccount", id),  // its node A is the active one
                                  call("accounts.loadProxyProfile", profileID.text()),
                                  call("client.mutateMessage", key.id() + ",markRead,-"),
                                  call("accounts.loadAccount", id),
                                  call("accounts.loadProxyProfile", profileID.text()),
                                  call("runtime.prepareSession", id + "," + profileID.text() + ",A"),
                                  call("runtime.runtimeEpoch", id),
                                  call("client.connect", id + ",1"),
                                  call("client.mutateMessage", key.id() + ",markRead,-"),
                                  call("messages.setMessageRead", key.id() + ",true"),
                              }));
}

// The server call goes through, but the deletion that began during it makes the coordinator stop
// before the cache. Both kinds of cache update are tried, the flag and the removal, and the
// message must remain unread in the list.
TEST_F(MutationFixture, LifecycleChangeDuringTheServerChangeLeavesTheCache) {
  for (const auto mutation : {MessageMutation::markRead, MessageMutation::moveToTrash}) {
    // A new world per change, since a registry that is already deleting the account would refuse
    // the second one at the start.
    MutationWorld f;
    f.connect();
    f.build();
    f.kit.log->onCall("client.mutateMessage", [&f] { f.kit.registry->beginDeletion(f.account.id); });
    const auto error = errorOf<AccountOperationRegistryError>([&] { f.mutate(mutation); });
    EXPECT_EQ(error, AccountOperationRegistryError::accountDeleting(f.account.id));
    const auto stored = f.kit.messages->storedMessages(f.account.id, "INBOX");
    ASSERT_EQ(stored.size(), 1u);  // still in the list
    EXPECT_FALSE(stored[0].isRead);
    EXPECT_EQ(f.logs.lines(), std::vector<std::string>{f.failureLine(std::string(rawText(mutation)), error.what())});
  }
}

TEST_F(MutationFixture, FailureLineHashesThePathAndSanitizesTheError) {
  connect();
  build();
  // The error text contains the account's address, which must not reach the log line; the mailbox
  // may appear there only as its hash.
  kit.log->failOn("client.mutateMessage", std::runtime_error("NO [NONEXISTENT] mover@example.org has no such box"));
  EXPECT_THROW(mutate(MessageMutation::markRead), std::runtime_error);
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("INBOX"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("mover@example.org"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(TolvanicLogger::hashedMailboxPath("INBOX")), std::string::npos) << lines[0];
}

// A deletion that began before the change refuses it at the start, with no calls and no failure
// line. The same refusal during the server call is logged, because by then the change was under
// way.
TEST_F(MutationFixture, RegistryRefusalFailsUnlogged) {
  build();
  kit.registry->beginDeletion(account.id);
  EXPECT_THROW(mutate(MessageMutation::markRead), AccountOperationRegistryError);
  EXPECT_TRUE(kit.log->calls().empty());
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace tolvanic
