/*
 * Checks that the account list model goes from one set of rows to the next by matching account
 * ids, never by a model reset. That keeps a persistent index, and so a view's current row, on the
 * same account through renames, moves and removals. The steps run on one model, each starting from
 * the rows the last one left.
 */
#include "ui/mainwindow/account_pane_rows_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

// The number becomes the last byte of the id, so rows with the same number are the same account
// even under another name. It has to fit in 0 to 255.
AccountPaneRowModel row(int number, std::string name = {}) {
  Uuid::Bytes bytes{};
  bytes[15] = static_cast<std::uint8_t>(number);
  AccountPaneRowModel result;
  result.accountID = Uuid(bytes);
  result.name = name.empty() ? "account " + std::to_string(number) : name;
  result.address = "a" + std::to_string(number) + "@example.com";
  result.initial = "A";
  return result;
}

std::vector<std::string> names(const AccountPaneRowsModel& model) {
  std::vector<std::string> result;
  for (const auto& shown : model.rows()) result.push_back(shown.name);
  return result;
}

TEST(AccountPaneRowsModel, DiffsByAccountIdWithoutAReset) {
  qtWidgetsTestApp();
  AccountPaneRowsModel model;
  // Checks the model's structural signals as they happen and aborts on the first breach of Qt's
  // rules.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

  model.setRows({row(1), row(2), row(3), row(4)});
  // Points at account 3, which every step keeps, so the index has to stay valid throughout.
  const QPersistentModelIndex third(model.index(2));  // like the view's current row
  struct Step {
    const char* name;
    std::vector<AccountPaneRowModel> rows;
  };
  const Step steps[] = {
      {"rename one", {row(1), row(2), row(3, "renamed"), row(4)}},
      {"remove the first, add at the end", {row(2), row(3, "renamed"), row(4), row(5)}},
      {"reverse", {row(5), row(4), row(3, "renamed"), row(2)}},
      {"insert in the middle and drop the last", {row(5), row(6), row(4), row(3, "renamed")}},
      {"unchanged", {row(5), row(6), row(4), row(3, "renamed")}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Earlier steps do emit dataChanged; clearing makes the count below belong to this step alone.
    changes.clear();
    model.setRows(step.rows);
    std::vector<std::string> expected;
    for (const auto& wanted : step.rows) expected.push_back(wanted.name);
    EXPECT_EQ(names(model), expected);
    ASSERT_TRUE(third.isValid());
    // The index follows account 3 from row 2 to 1, then back to 2 and on to 3.
    EXPECT_EQ(model.rowAt(third.row())->accountID, row(3).accountID) << "the row kept its identity";
    if (std::string(step.name) == "unchanged") {
      EXPECT_EQ(changes.count(), 0);
    }
  }
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(model.rowOf(row(6).accountID), 1);
  EXPECT_EQ(model.data(model.index(0), AccountPaneRowsModel::AccountIdRole).toString().toStdString(),
            row(5).accountID.text());
  // Removing the rows one way or another ends the persistent index, but still without a reset.
  model.setRows({});
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(third.isValid());
  EXPECT_EQ(resets.count(), 0);
}

TEST(AccountPaneRowsModel, TooltipsShowNamesAsText) {
  qtWidgetsTestApp();
  AccountPaneRowsModel model;
  // Qt renders a tooltip that looks like HTML as rich text, so the name is escaped there.
  // Accessible text is plain and keeps the name as typed.
  model.setRows({row(1, "<b>x</b>")});
  const QString tip = model.data(model.index(0), Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;"))) << tip.toStdString();
  EXPECT_EQ(model.data(model.index(0), Qt::AccessibleTextRole).toString(), QStringLiteral("<b>x</b>, a1@example.com"));
}

}  // namespace
}  // namespace tolvanic
