/*
 * Checks what archiving, trashing and marking as read do to the list, the selection and the
 * mailbox counts. Opening an unread message marks it as read locally at once and then asks the
 * server; a refusal takes the mark back. A requested archive or trash waits for that read, runs
 * one at a time, and removes the row and lowers the counts only on success. Because reads and
 * requested mutations can both be under way, the tests find calls by their log entry and not by a
 * fixed index.
 */
#include "workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

// Builds the log entry of a mutation, its kind followed by the id of the message key, so that a
// test can wait for that very call and answer it.
std::string mutationOf(const char* kind, std::uint32_t uid) {
  return std::string("mutateMessage ") + kind + " " + item(uid).summary.key.id();
}

class Mutations : public WorkspaceFixture {
 protected:
  // A loaded list of rows 1 and 2 (row 1 unread) with INBOX counts.
  void showRows(std::optional<std::int64_t> unreadCount = 3, std::optional<std::int64_t> messageCount = 9) {
    // The list has one unread row of two, while the counts default to 3 unread of 9: the mailbox
    // holds more than the list shows, so counts must be adjusted by one and not recomputed from
    // the rows. An empty count stands for one that is not known.
    useAccounts({1});
    auto unreadRow = item(1);
    auto readRow = item(2);
    readRow.summary.isRead = true;
    model->setMessageListState(ListState::loaded({unreadRow, readRow}, std::nullopt));
    auto counted = catalog("INBOX", fresh());
    counted.mailboxes[0].unreadCount = unreadCount;
    counted.mailboxes[0].messageCount = messageCount;
    model->setMailboxCatalog(uuid(1), counted);
  }
  // Looks the mailbox up again at each call, so a check sees the counts as they are now. The
  // account needs a catalogue, which showRows sets, or at() throws.
  const MailboxDescriptor& inboxDescriptor() const { return model->mailboxesByAccount().at(uuid(1)).mailboxes[0]; }
  void awaitCall(const std::string& name) {
    // Satisfied by an entry that is already in the log, whoever made it.
    ASSERT_TRUE(runEventsUntil([&] { return std::find(log->begin(), log->end(), name) != log->end(); })) << name;
    runPendingEvents();
  }
  bool listed(std::uint32_t uid) const {
    for (const auto& row : model->visibleMessageItems()) {
      // Compares keys alone, as the read flag of a row changes during the tests.
      if (row.summary.key == item(uid).summary.key) return true;
    }
    return false;
  }
};

TEST_F(Mutations, ArchiveRightAfterOpeningWaitsForTheAutomaticReadThenClearsTheReader) {
  showRows();
  // Passing the item along opens the message, which starts the automatic read of row 1.
  model->applySelection(item(1).summary.key, item(1));
  awaitCall(mutationOf("markRead", 1));
  model->archiveSelectedMessage();
  runPendingEvents();
  EXPECT_TRUE(model->isPerformingMessageMutation());
  EXPECT_EQ(std::count(log->begin(), log->end(), mutationOf("archive", 1)), 0);  // not before the read ended
  loading->answer(loading->find(mutationOf("markRead", 1)));
  awaitCall(mutationOf("archive", 1));
  loading->answer(loading->find(mutationOf("archive", 1)));
  runPendingEvents();
  const auto read = std::find(log->begin(), log->end(), mutationOf("markRead", 1));
  EXPECT_LT(read, std::find(log->begin(), log->end(), mutationOf("archive", 1)));
  EXPECT_FALSE(listed(1));
  EXPECT_FALSE(model->selectedMessageKey());
  EXPECT_EQ(model->bodyState(), MailWorkspaceBodyState::idle());
  EXPECT_FALSE(model->isPerformingMessageMutation());
  // Archiving takes one message off the 9. The unread count went from 3 to 2 when the message was
  // opened.
  EXPECT_EQ(inboxDescriptor().messageCount, 8);
  EXPECT_EQ(inboxDescriptor().unreadCount, 2);  // lowered by the read mark, not again by the archive
}

TEST_F(Mutations, ASecondRequestWhileOneRunsIsDroppedAndMarkReadOrNoSelectionDoNothing) {
  showRows();
  model->performMessageMutation(MessageMutation::moveToTrash);  // nothing selected
  model->applySelection(item(2).summary.key, std::nullopt);
  // Marking as read is not run as a requested mutation: the running flag stays down, so the trash
  // that follows is not dropped.
  model->performMessageMutation(MessageMutation::markRead);
  EXPECT_FALSE(model->isPerformingMessageMutation());
  model->trashSelectedMessage();
  // Dropped, not queued: the log holds a single moveToTrash even after the pending events have
  // run.
  model->trashSelectedMessage();
  awaitCall(mutationOf("moveToTrash", 2));
  EXPECT_EQ(std::count(log->begin(), log->end(), mutationOf("moveToTrash", 2)), 1);
  loading->answer(loading->find(mutationOf("moveToTrash", 2)));
  runPendingEvents();
  EXPECT_FALSE(listed(2));
  EXPECT_EQ(inboxDescriptor().messageCount, 8);
  EXPECT_EQ(inboxDescriptor().unreadCount, 3);  // a read message leaves the unread count alone
}

TEST_F(Mutations, AFailureIsShownEvenWhenAnotherMessageIsSelectedAndChangesNothing) {
  showRows();
  model->applySelection(item(2).summary.key, std::nullopt);
  model->archiveSelectedMessage();
  awaitCall(mutationOf("archive", 2));
  // The selection moves on before the failure arrives. The failure is still shown, because it
  // answers something the user asked for, and it must not bring the old selection back.
  model->applySelection(item(1).summary.key, std::nullopt);
  loading->fail(loading->find(mutationOf("archive", 2)), std::make_exception_ptr(std::runtime_error("no")));
  runPendingEvents();
  EXPECT_EQ(model->messageMutationFailure(), MailboxOperationFailure::unknown);
  EXPECT_TRUE(listed(2));
  EXPECT_EQ(model->selectedMessageKey(), item(1).summary.key);
  EXPECT_FALSE(model->isPerformingMessageMutation());

  // A cancellation only ends the running flag.
  model->applySelection(item(2).summary.key, std::nullopt);
  model->archiveSelectedMessage();
  awaitCall(mutationOf("archive", 2));
  loading->fail(loading->find(mutationOf("archive", 2)), std::make_exception_ptr(CancellationError()));
  runPendingEvents();
  EXPECT_FALSE(model->messageMutationFailure());
  EXPECT_FALSE(model->isPerformingMessageMutation());
}

TEST_F(Mutations, ARefusedAutomaticReadUndoesTheMarkAndShowsTheFailureOnlyForTheSelection) {
  // The refusal comes once while row 1 is still selected and once after the selection moved to row
  // 2. The mark is undone both times, but a failure of a read that nobody asked for is shown only
  // in the first round.
  for (const bool stillSelected : {true, false}) {
    SCOPED_TRACE(stillSelected);
    // Without this the second round would find the markRead entry of the first and not wait for
    // its own.
    log->clear();
    showRows();
    model->applySelection(item(1).summary.key, item(1));
    // Lowered from 3 to 2 before the server has answered; the refusal below brings it back to 3.
    EXPECT_EQ(inboxDescriptor().unreadCount, 2);
    awaitCall(mutationOf("markRead", 1));
    if (!stillSelected) model->applySelection(item(2).summary.key, std::nullopt);
    loading->fail(loading->find(mutationOf("markRead", 1)), std::make_exception_ptr(std::runtime_error("no")));
    runPendingEvents();
    EXPECT_FALSE(model->visibleMessageItems()[0].summary.isRead);
    EXPECT_EQ(inboxDescriptor().unreadCount, 3);
    EXPECT_TRUE(model->automaticReadTasks().empty());
    EXPECT_EQ(model->messageMutationFailure().has_value(), stillSelected);
    if (stillSelected) {
      EXPECT_FALSE(model->selectedMessageItem()->summary.isRead);
    }
  }
}

TEST_F(Mutations, CountsNeverGoBelowZeroAndMissingCountsStayMissing) {
  struct Case {
    std::optional<std::int64_t> unread, messages, unreadAfter, messagesAfter;
  };
  // With 0 and 0 both steps would give -1 and must stop at 0. With 1 and 1 the first mark brings
  // unread to 0 and the removal brings messages to 0.
  const Case cases[] = {{0, 0, 0, 0}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {1, 1, 0, 0}};
  for (const auto& c : cases) {
    showRows(c.unread, c.messages);
    model->setMessageReadLocally(item(1).summary.key, true);
    // The row is already read, so the second mark must not lower the unread count again.
    model->setMessageReadLocally(item(1).summary.key, true);
    model->removeMessageLocally(item(1).summary.key);  // read by now: only the message count
    EXPECT_EQ(inboxDescriptor().unreadCount, c.unreadAfter);
    EXPECT_EQ(inboxDescriptor().messageCount, c.messagesAfter);
  }
  // Without a loaded list only the message count goes down.
  showRows(4, 4);
  // With no rows to look at, the model cannot tell whether the message was unread. It leaves
  // unread at 4 and lowers only the messages, from 4 to 3.
  model->setMessageListState(ListState::idle());
  model->removeMessageLocally(item(1).summary.key);
  EXPECT_EQ(inboxDescriptor().unreadCount, 4);
  EXPECT_EQ(inboxDescriptor().messageCount, 3);
  EXPECT_EQ(model->messageListState(), ListState::idle());
}

}  // namespace
}  // namespace tolvanic::workspace_test
