#include "ui/workspace/mail_workspace_conversation.h"
#include "workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

MessageSummary summaryAt(std::uint32_t uid, double seconds, bool isRead = true) {
  auto summary = item(uid).summary;
  summary.receivedAt = Timestamp::fromReferenceSeconds(seconds);
  summary.isRead = isRead;
  return summary;
}

MessageBody bodyOf(std::uint32_t uid, std::string text = "text") {
  return MessageBody(item(uid).summary.key, std::nullopt, std::move(text));
}

std::string fetchOf(std::uint32_t uid) { return "fetchKeyedMessageBody " + item(uid).summary.key.id(); }
std::string conversationOf(std::uint32_t uid) { return "loadConversation " + item(uid).summary.key.id(); }
std::string readOf(std::uint32_t uid) { return "mutateMessage markRead " + item(uid).summary.key.id(); }

std::vector<std::uint32_t> uidsOf(const std::vector<MessageSummary>& summaries) {
  std::vector<std::uint32_t> uids;
  for (const auto& summary : summaries) uids.push_back(summary.key.uid());
  return uids;
}

TEST(DisplayedConversation, DeduplicatesSortsAppendsTheSelectedAndCapsKeepingIt) {
  // 45 messages, the selected one the oldest: the 29 newest and the selected, oldest first.
  std::vector<MessageSummary> many;
  for (std::uint32_t uid = 1; uid <= 45; ++uid) many.push_back(summaryAt(uid, uid));
  std::vector<std::uint32_t> expected{1};
  for (std::uint32_t uid = 17; uid <= 45; ++uid) expected.push_back(uid);
  EXPECT_EQ(uidsOf(displayedConversation(many, many.front())), expected);

  // Equal times by key text ("…|10" before "…|9"); a repeated key once (the first met); a missing selection added.
  auto first = summaryAt(9, 5);
  auto repeated = summaryAt(9, 1);
  const auto shown = displayedConversation({first, summaryAt(10, 5), repeated}, summaryAt(3, 2));
  EXPECT_EQ(uidsOf(shown), (std::vector<std::uint32_t>{3, 10, 9}));
  EXPECT_EQ(shown.back().receivedAt, first.receivedAt);

  // At the cap nothing is cut.
  many.resize(30);
  EXPECT_EQ(displayedConversation(many, many.front()).size(), 30u);
}

class Selection : public WorkspaceFixture {
 protected:
  // A loaded list of the given rows (unread unless `read`), with INBOX counts in the catalogue.
  void showRows(std::vector<AggregatedMessageItem> rows) {
    useAccounts({1});
    model->setMessageListState(ListState::loaded(std::move(rows), std::nullopt));
    auto counted = catalog("INBOX", fresh());
    counted.mailboxes[0].unreadCount = 5;
    counted.mailboxes[0].messageCount = 9;
    model->setMailboxCatalog(uuid(1), counted);
  }
  std::int64_t unread() const { return *model->mailboxesByAccount().at(uuid(1)).mailboxes[0].unreadCount; }
  AggregatedMessageItem row(std::uint32_t uid, bool isRead) {
    auto result = item(uid);
    result.summary = summaryAt(uid, uid, isRead);
    return result;
  }
  // The body the state holds as loaded; none while it is not loaded.
  std::optional<MessageBody> loadedBody() const {
    const auto* loaded = std::get_if<MailWorkspaceBodyState::Loaded>(&model->bodyState().value);
    return loaded ? loaded->body.copied() : std::nullopt;
  }
  void answerNext(const std::string& name, auto value) {
    ASSERT_TRUE(runEventsUntil([&] { return std::find(log->begin(), log->end(), name) != log->end(); })) << name;
    loading->answer(loading->find(name), std::move(value));
    runPendingEvents();
  }
};

TEST_F(Selection, AKeyOutsideTheListFetchesOnlyItsBodyAndKeepsAnEmptyConversation) {
  showRows({row(1, false)});
  model->selectMessage(item(5).summary.key);
  EXPECT_FALSE(model->selectedMessageItem());
  EXPECT_EQ(model->bodyState(), MailWorkspaceBodyState::loading(item(5).summary.key));
  answerNext(fetchOf(5), bodyOf(5));
  EXPECT_EQ(*log, (std::vector<std::string>{fetchOf(5)}));
  EXPECT_EQ(loadedBody(), bodyOf(5));
  EXPECT_EQ(model->messageBody().copied(), bodyOf(5));
  // One body, shared by the state and the reader, not a copy each.
  EXPECT_EQ(std::get<MailWorkspaceBodyState::Loaded>(model->bodyState().value).body, model->messageBody());
  EXPECT_TRUE(model->conversationMessages().empty());
  EXPECT_EQ(unread(), 5);
}

TEST_F(Selection, OpeningAConversationMarksEveryUnreadMessageReadAndLoadsAllBodies) {
  // Row 2 shows read in the list but is stored unread: shown read, not marked again.
  showRows({row(1, false), row(2, true)});
  model->selectMessage(item(1).summary.key);
  EXPECT_TRUE(model->selectedMessageItem()->summary.isRead);
  EXPECT_FALSE(model->conversationMessages().at(0).summary.isRead);  // the placeholder is the row as passed
  answerNext(conversationOf(1), std::vector<MessageSummary>{summaryAt(1, 1, false), summaryAt(2, 2, false),
                                                            summaryAt(3, 3, false), summaryAt(4, 4, false)});
  EXPECT_EQ(model->conversationMessages().size(), 4u);
  for (const auto& message : model->conversationMessages()) EXPECT_TRUE(message.summary.isRead);
  EXPECT_EQ(unread(), 2);  // 1, 3 and 4 marked
  EXPECT_EQ(model->automaticReadTasks().size(), 3u);
  EXPECT_TRUE(model->automaticReadTasks().contains(item(3).summary.key));
  EXPECT_FALSE(model->automaticReadTasks().contains(item(2).summary.key));

  answerNext(fetchOf(1), bodyOf(1));
  // Other bodies all at once; applied after the last one, a cancelled one stays loading.
  ASSERT_TRUE(runEventsUntil([&] { return std::count(log->begin(), log->end(), fetchOf(4)) == 1; }));
  loading->fail(loading->find(fetchOf(4)), std::make_exception_ptr(std::runtime_error("refused")));
  loading->answer(loading->find(fetchOf(2)), bodyOf(2));
  runPendingEvents();
  EXPECT_TRUE(model->conversationMessages()[1].isLoading);  // nothing applied before every fetch ended
  loading->fail(loading->find(fetchOf(3)), std::make_exception_ptr(CancellationError()));
  runPendingEvents();
  const auto& shown = model->conversationMessages();
  EXPECT_EQ(shown[0].body.copied(), bodyOf(1));
  EXPECT_EQ(shown[0].body, model->messageBody());  // the selected message's card shares the reader's body
  EXPECT_EQ(shown[1].body.copied(), bodyOf(2));
  EXPECT_FALSE(shown[1].isLoading);
  EXPECT_TRUE(shown[2].isLoading);
  EXPECT_EQ(shown[3].failure, MailboxOperationFailure::unknown);
  EXPECT_FALSE(shown[3].isLoading);
}

// The other bodies of a conversation reach the reader in one change of the conversation, whatever their number: a
// change for each would have the reader build the whole conversation again for each, on the window's thread.
TEST_F(Selection, TheOtherBodiesOfAConversationArriveInOneChange) {
  showRows({row(1, true)});
  model->selectMessage(item(1).summary.key);
  std::vector<MessageSummary> conversation;
  for (std::uint32_t uid = 1; uid <= 12; ++uid) conversation.push_back(summaryAt(uid, uid));
  answerNext(conversationOf(1), conversation);
  answerNext(fetchOf(1), bodyOf(1));
  ASSERT_TRUE(runEventsUntil([&] { return std::count(log->begin(), log->end(), fetchOf(12)) == 1; }));
  int changes = 0;
  QObject::connect(model.get(), &MailWorkspaceViewModel::conversationMessagesChanged, [&] { ++changes; });
  for (std::uint32_t uid = 2; uid <= 12; ++uid) {
    if (uid == 5) {
      loading->fail(loading->find(fetchOf(uid)), std::make_exception_ptr(std::runtime_error("refused")));
    } else {
      loading->answer(loading->find(fetchOf(uid)), bodyOf(uid));
    }
  }
  ASSERT_TRUE(runEventsUntil([&] { return !model->conversationMessages()[11].isLoading; }));
  EXPECT_EQ(changes, 1);
  const auto& shown = model->conversationMessages();
  ASSERT_EQ(shown.size(), 12u);
  for (std::uint32_t uid = 1; uid <= 12; ++uid) {
    SCOPED_TRACE(uid);
    const auto& message = shown[uid - 1];
    EXPECT_FALSE(message.isLoading);
    if (uid == 5) {
      EXPECT_EQ(message.failure, MailboxOperationFailure::unknown);
    } else {
      EXPECT_EQ(message.body.copied(), bodyOf(uid));
    }
  }
}

// Opening an unread conversation marks its messages read in one change of the conversation and one of the account's
// catalogue, whatever their number: the reader and the mailbox pane redraw once, not once for each message.
TEST_F(Selection, AnUnreadConversationIsMarkedReadInOneChange) {
  showRows({row(1, false)});
  model->selectMessage(item(1).summary.key);
  std::vector<MessageSummary> conversation;
  for (std::uint32_t uid = 1; uid <= 12; ++uid) conversation.push_back(summaryAt(uid, uid, false));
  int conversationChanges = 0, catalogueChanges = 0;
  QObject::connect(model.get(), &MailWorkspaceViewModel::conversationMessagesChanged, [&] { ++conversationChanges; });
  QObject::connect(model.get(), &MailWorkspaceViewModel::mailboxesByAccountChanged, [&] { ++catalogueChanges; });
  answerNext(conversationOf(1), conversation);
  ASSERT_EQ(model->conversationMessages().size(), 12u);
  for (const auto& message : model->conversationMessages()) EXPECT_TRUE(message.summary.isRead);
  EXPECT_EQ(conversationChanges, 2);  // shown, then marked
  EXPECT_EQ(catalogueChanges, 1);
  EXPECT_EQ(unread(), 0);  // 5 counted: the row marked on selection, then 11 more, never below 0
  EXPECT_EQ(model->automaticReadTasks().size(), 12u);
}

TEST_F(Selection, ANewerSelectionDropsTheOlderOnesLateResultsAndCancelsItsFetches) {
  showRows({row(1, true), row(2, true)});
  model->selectMessage(item(1).summary.key);
  awaitCalls(1);
  model->selectMessage(item(2).summary.key);
  awaitCalls(2);
  EXPECT_TRUE(loading->wasCancelled(0));
  loading->answer(0, std::vector<MessageSummary>{summaryAt(1, 1), summaryAt(7, 7)});
  runPendingEvents();
  ASSERT_EQ(model->conversationMessages().size(), 1u);
  EXPECT_EQ(model->conversationMessages()[0].summary.key, item(2).summary.key);
  EXPECT_EQ(log->size(), 2u);  // the old selection fetched nothing
  answerNext(conversationOf(2), std::vector<MessageSummary>{summaryAt(2, 2)});
  answerNext(fetchOf(2), bodyOf(2));
  EXPECT_EQ(loadedBody(), bodyOf(2));
}

TEST_F(Selection, AFailedBodyKeepsWhatIsShownAndARetryKeepsTheConversationWhileItReloads) {
  showRows({row(1, true)});
  model->selectMessage(item(1).summary.key);
  answerNext(conversationOf(1), std::vector<MessageSummary>{summaryAt(1, 1), summaryAt(2, 2)});
  answerNext(fetchOf(1), bodyOf(1));
  answerNext(fetchOf(2), bodyOf(2));
  log->clear();

  model->retryMessageBody();
  EXPECT_EQ(model->bodyState(), MailWorkspaceBodyState::loading(item(1).summary.key));
  answerNext(conversationOf(1), std::vector<MessageSummary>{summaryAt(1, 1), summaryAt(2, 2)});
  EXPECT_EQ(model->conversationMessages()[0].body.copied(), bodyOf(1));  // carried over while fetched again
  EXPECT_EQ(model->conversationMessages()[1].body.copied(), bodyOf(2));
  ASSERT_TRUE(runEventsUntil([&] { return std::count(log->begin(), log->end(), fetchOf(1)) == 1; }));
  loading->fail(loading->find(fetchOf(1)), std::make_exception_ptr(std::runtime_error("offline")));
  runPendingEvents();
  EXPECT_EQ(model->bodyState(), MailWorkspaceBodyState::failed(item(1).summary.key, MailboxOperationFailure::unknown));
  EXPECT_EQ(model->messageBody().copied(), bodyOf(1));
  EXPECT_EQ(model->conversationMessages()[0].body.copied(), bodyOf(1));
  EXPECT_EQ(model->conversationMessages()[0].failure, MailboxOperationFailure::unknown);
  answerNext(fetchOf(2), bodyOf(2, "again"));  // the other bodies are still fetched
  EXPECT_EQ(model->conversationMessages()[1].body.copied(), bodyOf(2, "again"));
}

TEST_F(Selection, ACancelledSelectedBodyLeavesTheStateLoadingAndFetchesNoOtherBody) {
  showRows({row(1, true)});
  model->selectMessage(item(1).summary.key);
  answerNext(conversationOf(1), std::vector<MessageSummary>{summaryAt(1, 1), summaryAt(2, 2)});
  ASSERT_TRUE(runEventsUntil([&] { return log->back() == fetchOf(1); }));
  loading->fail(loading->find(fetchOf(1)), std::make_exception_ptr(CancellationError()));
  runPendingEvents();
  EXPECT_EQ(model->bodyState(), MailWorkspaceBodyState::loading(item(1).summary.key));
  EXPECT_EQ(log->back(), fetchOf(1));
}

TEST_F(Selection, SelectingTheSameUnreadMessageTwiceSendsOneRead) {
  showRows({row(1, false)});
  model->selectMessage(item(1).summary.key);
  model->selectMessage(item(1).summary.key);
  awaitCalls(2);  // the first selection's load was superseded before it asked anything
  EXPECT_EQ(std::count(log->begin(), log->end(), readOf(1)), 1);
  EXPECT_EQ(unread(), 4);
  EXPECT_EQ(model->bodyState(), MailWorkspaceBodyState::loading(item(1).summary.key));
}

// A refused read leaves the message unread in the store, so the conversation that comes after the refusal lists it
// unread: one opening asks once, a retry of the body asks nothing, and only opening it again asks again.
TEST_F(Selection, ARefusedReadIsAskedOncePerOpeningThoughTheConversationListsItUnreadAfterwards) {
  showRows({row(1, false)});
  model->selectMessage(item(1).summary.key);
  ASSERT_TRUE(runEventsUntil([&] { return std::count(log->begin(), log->end(), readOf(1)) == 1; }));
  loading->fail(loading->find(readOf(1)), std::make_exception_ptr(std::runtime_error("held back")));
  runPendingEvents();
  answerNext(conversationOf(1), std::vector<MessageSummary>{summaryAt(1, 1, false), summaryAt(2, 2, false)});
  ASSERT_TRUE(runEventsUntil([&] { return std::count(log->begin(), log->end(), readOf(2)) == 1; }));
  loading->answer(loading->find(readOf(2)));  // the other unread message of the conversation is marked as ever
  answerNext(fetchOf(1), bodyOf(1));
  const auto shownUnread = [&] {
    return !model->visibleMessageItems().at(0).summary.isRead && !model->selectedMessageItem()->summary.isRead &&
           !model->conversationMessages().at(0).summary.isRead && model->automaticReadTasks().empty();
  };
  EXPECT_EQ(std::count(log->begin(), log->end(), readOf(1)), 1);
  EXPECT_TRUE(shownUnread());
  EXPECT_EQ(model->messageMutationFailure(), MailboxOperationFailure::unknown);
  EXPECT_EQ(unread(), 4);  // only message 2 went

  log->clear();
  model->retryMessageBody();
  answerNext(conversationOf(1), std::vector<MessageSummary>{summaryAt(1, 1, false), summaryAt(2, 2, true)});
  answerNext(fetchOf(1), bodyOf(1));
  EXPECT_EQ(std::count(log->begin(), log->end(), readOf(1)), 0);
  EXPECT_TRUE(shownUnread());

  model->selectMessage(item(1).summary.key);
  EXPECT_TRUE(runEventsUntil([&] { return std::count(log->begin(), log->end(), readOf(1)) == 1; }));
  EXPECT_EQ(unread(), 3);
}

}  // namespace
}  // namespace tolvanic::workspace_test
