// The flat Qt model of the message list under QAbstractItemModelTester: requeries diffed by message id keep the
// rows that stay (and with them persistent indexes, the view's selection and scroll position), announce only
// changed rows, and reorder in place when the sort flips.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "ui/messages/message_list_fixtures.h"
#include "ui/messages/message_list_rows_model.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using namespace testing_messages;

const Timestamp kNow = at("2026-03-10T12:00:00Z");

std::vector<AggregatedMessageItem> items(int count, int firstUid = 1) {
  std::vector<AggregatedMessageItem> result;
  for (int i = 0; i < count; ++i) {
    const auto uid = static_cast<std::uint32_t>(firstUid + i);
    // Two per hour, back from the reference moment: today, yesterday and earlier all appear for larger lists.
    MessageSummary summary = item({.uid = uid, .subject = "Message " + std::to_string(uid)}).summary;
    summary.receivedAt = kNow.advanced(-1800.0 * uid);
    summary.isRead = uid % 3 != 0;
    result.push_back(AggregatedMessageItem(summary, accountUuid(1), std::string("Work"), "work@example.org"));
  }
  return result;
}

std::vector<MessageListSection> sections(const std::vector<AggregatedMessageItem>& list, bool oldestFirst = false) {
  return MessageListSection::build(list, oldestFirst, false, false, MessageListTimeText("UTC", "en_US"), kNow);
}

struct RowsModelFixture : ::testing::Test {
  RowsModelFixture() { qtWidgetsTestApp(); }
  MessageListRowsModel model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(RowsModelFixture, HeadersRowsAndPaginationInOrder) {
  model.setContent(sections(items(60)), false);
  ASSERT_GT(model.rowCount(), 60);
  EXPECT_EQ(model.index(0).data(MessageListRowsModel::EntryKindRole).toInt(), 0);
  EXPECT_EQ(model.index(0).data().toString(), "Today");
  EXPECT_EQ(model.index(1).data().toString(), "Message 1");
  EXPECT_EQ(model.index(1).data(Qt::AccessibleTextRole).toString(), "Ada, Message 1");
  EXPECT_EQ(model.index(1).data(Qt::AccessibleDescriptionRole).toString(), "Read. Opens the message");
  EXPECT_EQ(model.index(model.rowCount() - 1).data().toString(), "Load more messages");
  EXPECT_FALSE(model.flags(model.index(0)).testFlag(Qt::ItemIsSelectable));
  EXPECT_TRUE(model.flags(model.index(1)).testFlag(Qt::ItemIsSelectable));
  model.setContent(sections(items(60)), true);
  EXPECT_EQ(model.index(model.rowCount() - 1).data().toString(), "Loading more messages…");
  model.setContent({}, std::nullopt);
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(RowsModelFixture, ARequeryKeepsTheRowsThatStayAndAnnouncesOnlyChanges) {
  auto list = items(200);
  model.setContent(sections(list), false);
  const int row = model.rowOfKey(list[150].summary.key);
  QPersistentModelIndex kept(model.index(row));
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

  // One read mark: one row changes, nothing moves.
  list[150].summary.isRead = !list[150].summary.isRead;
  model.setContent(sections(list), false);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(removed.count() + inserted.count(), 0);
  EXPECT_EQ(kept.row(), row);
  EXPECT_EQ(changed.first().first().value<QModelIndex>().row(), row);

  // A message arrives at the top and one disappears in the middle: the kept row follows its message.
  changed.clear();
  list.erase(list.begin() + 20);
  auto newest = items(1, 0);
  list.insert(list.begin(), newest.front());
  model.setContent(sections(list), false);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(inserted.count(), 1);
  ASSERT_TRUE(kept.isValid());
  EXPECT_EQ(model.entry(kept.row()).message()->key, list[150].summary.key);

  // The next page appends; the pagination row goes when there is no further page.
  auto more = items(50, 300);
  list.insert(list.end(), more.begin(), more.end());
  model.setContent(sections(list), std::nullopt);
  EXPECT_EQ(model.entry(model.rowCount() - 1).message()->key, list.back().summary.key);
  EXPECT_EQ(model.entry(kept.row()).message()->key, list[150].summary.key);
}

TEST_F(RowsModelFixture, FlippingTheSortReordersWithoutLosingRows) {
  const auto list = items(120);
  model.setContent(sections(list), false);
  const int row = model.rowOfKey(list[5].summary.key);
  QPersistentModelIndex kept(model.index(row));
  QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
  model.setContent(sections(list, true), false);
  EXPECT_EQ(layouts.count(), 1);
  ASSERT_TRUE(kept.isValid());
  EXPECT_EQ(model.entry(kept.row()).message()->key, list[5].summary.key);
  EXPECT_EQ(model.index(0).data().toString(), "Earlier");
  EXPECT_EQ(model.entry(1).message()->key, list.back().summary.key);
}

TEST(MessageRowAccessibility, ValueNamesEveryStateInOrder) {
  qtWidgetsTestApp();
  MessageListRowModel row;
  row.partyText = "Ada";
  row.subject = "Plans";
  EXPECT_EQ(messageRowAccessibleValue(row), "Read");
  row.isStarred = true;
  EXPECT_EQ(messageRowAccessibleValue(row), "Starred");
  row.isUnread = true;
  row.conversationMessageCount = 3;
  row.accountBadge = MessageListAccountBadge{accountUuid(1), "Work", "W", 2};
  EXPECT_EQ(messageRowAccessibleValue(row), "Unread, Starred, Conversation, message count: 3, Account Work");
}

}  // namespace
}  // namespace tolvanic
