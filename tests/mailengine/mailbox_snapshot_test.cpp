// The account client's windowed snapshot and keyed body reads over a scripted receiver.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/run_coroutine.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/engine_mailbox_remote_snapshot.h"
#include "mailengine/postline_account_client.h"
#include "scripted_mailbox_receiver.h"

namespace tolvanic {
namespace {

// Fills the sender half of a session so that connect can succeed; the tests below look only at
// what the receiver was asked.
struct IdleSender final : AnyMailSending {
  asio::awaitable<void> connect(MailAccount, CancellationToken) override { co_return; }
  asio::awaitable<void> disconnect() override { co_return; }
  asio::awaitable<void> send(OutgoingMessage, CancellationToken) override { co_return; }
  asio::awaitable<bool> isConnected() override { co_return true; }
};

// Hands out the same receiver on each call, whatever the endpoint, so a test can script it and
// read its calls after the client has connected.
struct OneReceiverFactory final : PostlineClientBuilding {
  std::shared_ptr<AnyMailReceiving> makeReceiver(const MailTunnelEndpoint&, MailConnectionSecurity) override {
    return receiver;
  }
  std::shared_ptr<AnyMailSending> makeSender(const MailTunnelEndpoint&, MailConnectionSecurity) override {
    return std::make_shared<IdleSender>();
  }
  std::shared_ptr<ScriptedMailboxReceiver> receiver = std::make_shared<ScriptedMailboxReceiver>();
};

// Both ends are included: range(1, 3) is {1, 2, 3}. A first above last gives an empty set. last
// has to stay below the largest 32-bit value, since the loop ends only once uid has passed it.
std::set<std::uint32_t> range(std::uint32_t first, std::uint32_t last) {
  std::set<std::uint32_t> uids;
  for (auto uid = first; uid <= last; ++uid) uids.insert(uid);
  return uids;
}

// Returns a copy of the error so a test can compare its contents and not just its type. An
// exception of another type passes through and fails the test by itself. When nothing is thrown
// there is no Error to return, so the failure is recorded and a logic_error ends the test.
template <typename Error, typename F>
Error caught(F f) {
  try {
    f();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "expected an error";
  throw std::logic_error("no error");
}

TEST(UidBatchesTest, CutsLargeWindowsIntoAscendingRuns) {
  struct Case {
    std::set<std::uint32_t> uids;
    int size;
    std::vector<std::size_t> sizes;
  };
  // A size of zero or below acts as one, so range(1, 3) by 0 gives three single batches. The last
  // row starts at UID 10 to show that batches count UIDs, not number ranges: 1200 of them give
  // 500, 500 and 200. An empty set gives no batch at all, not one empty batch.
  const std::vector<Case> cases{
      {{}, 500, {}},
      {range(1, 500), 500, {500}},
      {range(1, 501), 500, {500, 1}},
      {range(1, 3), 0, {1, 1, 1}},
      {range(1, 2), -4, {1, 1}},
      {range(10, 1209), 500, {500, 500, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.uids.size()) + " by " + std::to_string(c.size));
    const auto batches = uidBatches(c.uids, c.size);
    std::vector<std::size_t> sizes;
    std::uint32_t previous = 0;
    for (const auto& batch : batches) {
      sizes.push_back(batch.size());
      // The first UID of a batch must lie above the last of the batch before it, which rules out
      // overlap as well as wrong order. Starting from 0 works because the lowest UID used here is
      // 1.
      EXPECT_GT(*batch.begin(), previous);
      previous = *batch.rbegin();
    }
    EXPECT_EQ(sizes, c.sizes);
  }
  EXPECT_EQ(uidBatches(range(1, 501), 500).back(), std::set<std::uint32_t>{501});
}

// Connects a real client to the scripted receiver, so a test only sets the receiver's state, calls
// the client and compares the recorded calls. The io_context runs only inside run, which drives
// one coroutine to its end.
class MailboxSnapshotTest : public ::testing::Test {
 protected:
  MailboxSnapshotTest() {
    account.id = *Uuid::parse("5B0C7D1E-2F3A-4B5C-8D6E-7F8091A2B3C4");
    MailTunnelEndpoints tunnels{
        {MailProtocol::imap, {MailProtocol::imap, "127.0.0.1", 19000, "imap.test", 993, "imap.test"}},
        {MailProtocol::smtp, {MailProtocol::smtp, "127.0.0.1", 19001, "smtp.test", 465, "smtp.test"}}};
    runOnContext(context, [&] { return client->connect(account, tunnels, 1); });
    // Drops the calls made while connecting; takeCalls empties the record, so each later check
    // sees only the calls since the one before.
    factory->receiver->takeCalls();
  }

  template <typename Body>
  auto run(Body body) {
    return runOnContext(context, std::move(body));
  }
  ScriptedMailboxReceiver& receiver() { return *factory->receiver; }
  MailboxKey key(std::string path = "INBOX") const {
    return MailboxKey(account.id, MailboxNamespaceKind::personal, std::move(path));
  }
  EngineMailboxRemoteSnapshot read(CancellationToken token = {}) {
    return run([&] { return client->readMailboxSnapshot(account.id, key(), cutoff, token); });
  }
  MailboxSnapshotValidationError validationFailure() {
    return caught<MailboxSnapshotValidationError>([&] { read(); });
  }

  // The order of these members matters: client is built from the executor of context and from
  // factory, so both must be declared before it. On destruction the client goes first, while its
  // context still exists.
  asio::io_context context;
  std::shared_ptr<OneReceiverFactory> factory = std::make_shared<OneReceiverFactory>();
  std::shared_ptr<PostlineAccountClient> client = PostlineAccountClient::create(context.get_executor(), factory);
  MailAccount account;
  Timestamp cutoff = Timestamp::fromReferenceSeconds(800000000);
};

TEST_F(MailboxSnapshotTest, AnEmptyWindowIsOneSelectAndOneSearch) {
  const auto snapshot = read();
  // No fetch follows, because an empty search result leaves no batch to ask for. The 7 and 1000
  // below are what the scripted receiver reports unless a test changes its status.
  EXPECT_EQ(receiver().takeCalls(), (std::vector<std::string>{"select INBOX", "search"}));
  EXPECT_TRUE(snapshot.messages().empty());
  EXPECT_TRUE(snapshot.remoteUIDsInWindow().empty());
  EXPECT_EQ(snapshot.uidValidity(), 7u);
  EXPECT_EQ(snapshot.uidNext(), 1000u);
  EXPECT_EQ(snapshot.cutoff(), cutoff);
  EXPECT_EQ(receiver().searchedSince, cutoff);
}

TEST_F(MailboxSnapshotTest, ReadsInBatchesRekeysAndOrdersNewestFirst) {
  receiver().window = range(1, 501);
  for (std::uint32_t uid = 1; uid <= 501; ++uid) {
    if (uid == 250) continue;  // listed by the search, gone before the fetch
    // Arrival times rise with the UID up to 1499 for UID 499; UIDs 500 and 501 both get 1500,
    // which makes the tie that the order check below needs.
    receiver().store(uid, 1000.0 + (uid >= 500 ? 500 : uid));
  }
  const auto snapshot = read();
  EXPECT_EQ(receiver().takeCalls(),
            (std::vector<std::string>{"select INBOX", "search", "fetch 500 1-500", "fetch 1 501-501"}));
  ASSERT_EQ(snapshot.messages().size(), 500u);
  // The window is what the search listed, so UID 250 stays in it although no message came back for
  // it. That is why there are 500 messages for 501 UIDs.
  EXPECT_EQ(snapshot.remoteUIDsInWindow(), range(1, 501));
  // 500 and 501 arrived at the same time: the higher UID first.
  EXPECT_EQ(snapshot.messages()[0].key.uid(), 501u);
  EXPECT_EQ(snapshot.messages()[1].key.uid(), 500u);
  EXPECT_EQ(snapshot.messages()[2].key.uid(), 499u);
  EXPECT_EQ(snapshot.messages().back().key.uid(), 1u);
  for (const auto& message : snapshot.messages()) {
    // A message must leave the client under the full key of account mailbox and UIDVALIDITY 7,
    // whatever key the receiver gave it.
    ASSERT_EQ(message.key, MessageKey(key(), 7, message.key.uid()));
  }
  EXPECT_NO_THROW(snapshot.storeSnapshot());
}

// The four steps share one receiver and build on each other: UIDVALIDITY goes back to 7 after the
// first, and the message stored in the second is used again in the third. Keep their order, or set
// up the state anew in each.
TEST_F(MailboxSnapshotTest, RefusesSnapshotsThatBreakTheirRules) {
  {
    SCOPED_TRACE("UIDVALIDITY 0");
    receiver().status.uidValidity = 0;
    EXPECT_EQ(validationFailure(), MailboxSnapshotValidationError::invalidUIDValidity(0));
    // Zero is refused right after the select, before a search is sent.
    EXPECT_EQ(receiver().takeCalls(), (std::vector<std::string>{"select INBOX"}));
    receiver().status.uidValidity = 7;
  }
  {
    SCOPED_TRACE("a summary the search did not list");
    receiver().window = {1, 2};
    receiver().store(1, 10);
    receiver().alsoReturned = {receiver().stored[1]};
    // The extra summary is a copy of message 1 under UID 9, which the window {1, 2} does not hold.
    receiver().alsoReturned[0].key = MessageSummary::legacyKey("INBOX", 9);
    EXPECT_EQ(validationFailure(), MailboxSnapshotValidationError::messageOutsideWindow(key(), 9));
  }
  {
    SCOPED_TRACE("the same UID in two batches");
    receiver().window = range(1, 501);
    // UID 1 is in the window, so the extra copy passes that check and can only be refused as a
    // duplicate.
    receiver().alsoReturned = {receiver().stored[1]};
    EXPECT_EQ(validationFailure(), MailboxSnapshotValidationError::duplicateMessageUID(key(), 1));
  }
  {
    SCOPED_TRACE("a failed batch fails the read");
    receiver().alsoReturned.clear();
    // Names the second batch, whose full call is "fetch 1 501-501". The first batch has succeeded
    // by then, so this shows that no partial snapshot is returned.
    receiver().failOn = "fetch 1 501";
    EXPECT_EQ(caught<ImapError>([&] { read(); }).kind(), ImapErrorKind::connectionClosed);
  }
}

// Builds snapshots directly, without the client, so each rule can be broken alone. The first two
// messages use UID 3, which is in the window, so only their mailbox or validity can be at fault;
// the third has the right identity but UID 4.
TEST_F(MailboxSnapshotTest, ValidatingConstructorChecksIdentityAndWindow) {
  MessageSummary ofOtherMailbox;
  ofOtherMailbox.key = MessageKey(key("Archive"), 7, 3);
  MessageSummary ofOldValidity;
  ofOldValidity.key = MessageKey(key(), 6, 3);
  MessageSummary outside;
  outside.key = MessageKey(key(), 7, 4);
  const std::set<std::uint32_t> window{3};
  auto make = [&](MessageSummary message) {
    return caught<MailboxSnapshotValidationError>(
        [&] { EngineMailboxRemoteSnapshot(key(), 7, 10, {message}, window, cutoff, cutoff); });
  };
  // The expected key in the error is made from the snapshot's own mailbox and validity plus the
  // UID of the message, so it differs from the actual key only in the part that is wrong.
  EXPECT_EQ(make(ofOtherMailbox),
            MailboxSnapshotValidationError::messageIdentityMismatch(MessageKey(key(), 7, 3), ofOtherMailbox.key));
  EXPECT_EQ(make(ofOldValidity),
            MailboxSnapshotValidationError::messageIdentityMismatch(MessageKey(key(), 7, 3), ofOldValidity.key));
  EXPECT_EQ(make(outside), MailboxSnapshotValidationError::messageOutsideWindow(key(), 4));
  EXPECT_EQ(caught<MailboxSnapshotValidationError>(
                [&] { EngineMailboxRemoteSnapshot(key(), 0, 10, {}, {}, cutoff, cutoff); }),
            MailboxSnapshotValidationError::invalidUIDValidity(0));
}

TEST_F(MailboxSnapshotTest, ChecksAccountAndSessionBeforeTheServer) {
  const auto other = *Uuid::parse("00000000-0000-4000-8000-000000000001");
  const CancellationToken never;
  EXPECT_EQ(caught<MailboxSnapshotError>(
                [&] { run([&] { return client->readMailboxSnapshot(other, key(), cutoff, never); }); }),
            MailboxSnapshotError::accountMismatch(other, account.id));
  // After the disconnect both checks would fail for the other account. It must still report the
  // account mismatch, which fixes the order: account first, session second. Only the right account
  // gets as far as the missing session.
  run([&] { return client->disconnect(account.id); });
  EXPECT_EQ(caught<MailboxSnapshotError>(
                [&] { run([&] { return client->readMailboxSnapshot(other, key(), cutoff, never); }); }),
            MailboxSnapshotError::accountMismatch(other, account.id));
  EXPECT_EQ(caught<MailEngineError>([&] { read(); }), MailEngineError::noConnectedSession("fetchMailboxSnapshot"));
  EXPECT_TRUE(receiver().takeCalls().empty());
}

TEST_F(MailboxSnapshotTest, CancellationBetweenStepsEndsTheRead) {
  for (const std::string step : {"select", "search", "fetch"}) {
    SCOPED_TRACE(step);
    // One listed and stored message is needed, or the read would end after the search and never
    // reach the fetch step.
    receiver().window = {1};
    receiver().store(1, 10);
    // Each round has its own source, since a cancelled one cannot serve the next. The receiver
    // holds only a pointer to it, so it must live until the read is over.
    CancellationSource source;
    receiver().cancelling = &source;
    receiver().cancelAfter = step;
    EXPECT_THROW(read(source.token()), CancellationError);
    const auto calls = receiver().takeCalls();
    // rfind with position 0 is a prefix test: for "select" the last recorded call must be "select
    // INBOX", so no search followed.
    EXPECT_EQ(calls.back().rfind(step, 0), 0u) << "nothing sent after the cancelled step";
  }
}

// A UID names a message only together with its UIDVALIDITY; after a change, UID 42 may be another
// message. The select supplies the current value, so the stale key with 6 against 7 is refused
// after that one call and no body is requested.
TEST_F(MailboxSnapshotTest, KeyedBodyReadChecksTheMailboxStillHasTheKeysValidity) {
  const MessageKey current(key(), 7, 42);
  const auto body = run([&] { return client->fetchKeyedMessageBody(account.id, current); });
  EXPECT_EQ(body, MessageBody(current, "<p>hi</p>", "hi"));
  EXPECT_EQ(receiver().takeCalls(), (std::vector<std::string>{"select INBOX", "body 42"}));

  const MessageKey stale(key(), 6, 42);
  EXPECT_EQ(caught<MailboxSnapshotValidationError>(
                [&] { run([&] { return client->fetchKeyedMessageBody(account.id, stale); }); }),
            MailboxSnapshotValidationError::uidValidityMismatch(key(), 6, 7));
  EXPECT_EQ(receiver().takeCalls(), (std::vector<std::string>{"select INBOX"}));
}

// A cache with only the path-keyed face: it cannot reconcile snapshots, and nothing here may be called.
struct PathKeyedCacheOnly final : MessageCaching {
  // The overrides have no co_return, so they are plain functions that throw when called, not when
  // awaited. [[noreturn]] lets them do without a return value.
  [[noreturn]] static void unexpected() { throw std::logic_error("the sync used the path-keyed cache"); }
  asio::awaitable<void> replaceMailboxMessages(std::vector<MessageSummary>, Uuid, std::string) override {
    unexpected();
  }
  asio::awaitable<std::vector<MessageSummary>> loadMailboxMessages(Uuid, std::string) override { unexpected(); }
  asio::awaitable<std::optional<MessageBody>> loadLegacyMessageBody(Uuid, std::string, std::uint32_t) override {
    unexpected();
  }
  asio::awaitable<std::optional<MessageBody>> loadMessageBody(MessageKey) override { unexpected(); }
  asio::awaitable<void> saveLegacyMessageBody(MessageBody) override { unexpected(); }
  asio::awaitable<void> saveMessageBody(MessageBody, AccountOperationToken) override { unexpected(); }
  asio::awaitable<void> updateLegacySnippet(Uuid, std::string, std::uint32_t, std::string) override { unexpected(); }
  asio::awaitable<void> updateSnippet(MessageKey, std::string, AccountOperationToken) override { unexpected(); }
  asio::awaitable<std::optional<MailboxSyncState>> loadMailboxSyncState(Uuid, std::string) override { unexpected(); }
  asio::awaitable<void> saveMailboxSyncState(MailboxSyncState) override { unexpected(); }
  asio::awaitable<void> deleteMailboxCache(Uuid, std::string) override { unexpected(); }
  asio::awaitable<void> upsertMailboxMessages(std::vector<MessageSummary>, Uuid, std::string) override { unexpected(); }
  asio::awaitable<void> setMessageRead(MessageKey, bool) override { unexpected(); }
  asio::awaitable<void> deleteMessage(MessageKey) override { unexpected(); }
};

// Wires the coordinator to the real client but to a cache that cannot store a snapshot. The sync
// must read from the server first and fail only when it comes to write, with the reason kept
// inside the error.
TEST_F(MailboxSnapshotTest, AWiredSyncReadsThroughTheClientEvenWhenTheCacheCannotWrite) {
  auto sync = AccountSyncCoordinator::wired(
      context.get_executor(), client, std::make_shared<PathKeyedCacheOnly>(), [] { return Timestamp::now(); },
      [](Uuid id) -> asio::awaitable<AccountOperationToken> {
        co_return AccountOperationToken{id, 1};
      });
  try {
    run([&] { return sync->syncInbox(account.id); });
    ADD_FAILURE() << "the sync wrote through a cache that cannot reconcile";
  } catch (const AccountSyncError& error) {
    EXPECT_EQ(error.kind(), AccountSyncError::Kind::persistenceFailure);
    // An exception_ptr does not show its type, so it is thrown again to check it. A logic_error
    // here would mean the sync had fallen back to the path-keyed methods.
    EXPECT_THROW(std::rethrow_exception(error.underlying()), ReconciliationWriteFaceUnavailableError);
  }
  EXPECT_EQ(receiver().takeCalls(), (std::vector<std::string>{"select INBOX", "search"})) << "read first";
  EXPECT_EQ(run([&] { return sync->resolveSentMailbox(account.id); }), "Sent");
}

}  // namespace
}  // namespace tolvanic
