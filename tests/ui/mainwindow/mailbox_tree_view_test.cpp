/*
 * Drives the mailbox tree widget with real mouse and key events and checks what its row model then
 * holds. Each test starts from the same seven-row sample, already shown; clicks and keys either
 * collapse a header, which takes its descendants out of the model, or report a mailbox key to the
 * select callback, which collects it for the checks. New content goes in through setContent, and
 * the model has to take it over by moving, inserting and removing rows, so that indexes held
 * elsewhere stay valid. Texts for tooltips and screen readers are read through the model's roles.
 */
#include "ui/mainwindow/mailbox_tree_view.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

const Uuid accountID = *Uuid::parse("0B35A2C1-7E44-4C0D-8F11-2A3B4C5D6E7F");

MailboxDescriptor folder(const std::string& path, const std::string& name, std::optional<std::string> parent = {},
                         bool selectable = true, std::optional<std::int64_t> unread = std::nullopt) {
  MailboxDescriptor mailbox;
  mailbox.key = MailboxKey(accountID, MailboxNamespaceKind::personal, path);
  mailbox.displayName = name;
  mailbox.parentPath = std::move(parent);
  mailbox.isSelectable = selectable;
  mailbox.unreadCount = unread;
  mailbox.countSource = MailboxCountSource::serverStatus;
  return mailbox;
}

// Projects (header) > Alpha, Nested (header) > Deep; Lonely (header, no children); Receipts (selectable) > Old.
std::vector<MailboxDescriptor> sample() {
  // The model test below changes entries by position (Lonely at 4, Receipts at 5), so it depends
  // on the order here.
  return {folder("Projects", "Projects", {}, false),
          folder("Projects/Alpha", "Alpha", "Projects", true, 150),
          folder("Projects/Nested", "Nested", "Projects", false),
          folder("Projects/Nested/Deep", "Deep", "Projects/Nested"),
          folder("Lonely", "Lonely", {}, false),
          folder("Receipts", "Receipts"),
          folder("Receipts/Old", "Old", "Receipts")};
}

std::vector<std::string> paths(MailboxTreeView& tree) {
  std::vector<std::string> result;
  for (const auto& shown : tree.rowsModel().rows()) result.push_back(shown.row.key.rawMailboxPath());
  return result;
}

QModelIndex indexOf(MailboxTreeView& tree, const std::string& path) {
  const auto row = tree.rowsModel().rowOf(MailboxKey(accountID, MailboxNamespaceKind::personal, path).id());
  // A missing row is recorded as a failure without stopping the test, since gtest's fatal checks
  // cannot be used in a function that returns a value.
  EXPECT_TRUE(row) << path;
  return tree.rowsModel().index(row.value_or(-1));
}

void clickRow(MailboxTreeView& tree, const std::string& path) {
  // visualRect is in viewport coordinates, so the click goes to the viewport and not to the tree
  // itself.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(indexOf(tree, path)).center());
  runPendingEvents();
}

struct MailboxTreeFixture : ::testing::Test {
  MailboxTreeFixture() {
    tree.setOnSelect([this](const MailboxKey& key) { chosen.push_back(key); });
    tree.resize(240, 400);
    tree.setContent(sample(), {}, std::nullopt);
    tree.show();
    runPendingEvents();
  }
  QApplication& app = qtWidgetsTestApp();  // before any widget
  MailboxTreeView tree;
  // Declared after the tree, so it is destroyed first, and set up before the constructor body
  // fills the model, so it watches the first filling too. In fatal mode a broken model rule aborts
  // the run.
  QAbstractItemModelTester tester{&tree.rowsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal};
  std::vector<MailboxKey> chosen;
};

TEST_F(MailboxTreeFixture, HeadersCollapseTheirDescendantsAndNestedCollapseIsKept) {
  const std::vector<std::string> all{
      "Lonely", "Projects", "Projects/Alpha", "Projects/Nested", "Projects/Nested/Deep", "Receipts", "Receipts/Old"};
  ASSERT_EQ(paths(tree), all);
  EXPECT_EQ(tree.sizeHint().height(), 7 * tree.rowHeight()) << "as tall as its rows";

  clickRow(tree, "Projects/Nested");
  EXPECT_EQ(paths(tree), (std::vector<std::string>{"Lonely", "Projects", "Projects/Alpha", "Projects/Nested",
                                                   "Receipts", "Receipts/Old"}));
  clickRow(tree, "Projects");
  EXPECT_EQ(paths(tree), (std::vector<std::string>{"Lonely", "Projects", "Receipts", "Receipts/Old"}));
  EXPECT_TRUE(tree.rowsModel().rowAt(1)->row.hasChildren) << "a collapsed folder keeps its chevron";
  EXPECT_EQ(indexOf(tree, "Projects").data(Qt::AccessibleDescriptionRole).toString().toStdString(),
            "Folder header, collapsed. Group header only; messages cannot be synced from here");
  clickRow(tree, "Projects");
  EXPECT_EQ(paths(tree), (std::vector<std::string>{"Lonely", "Projects", "Projects/Alpha", "Projects/Nested",
                                                   "Receipts", "Receipts/Old"}))
      << "Nested stays collapsed";
  EXPECT_TRUE(chosen.empty()) << "headers never select";

  // A header without children is disabled: clicking it does nothing.
  const QModelIndex lonely = indexOf(tree, "Lonely");
  EXPECT_FALSE(tree.rowsModel().flags(lonely) & Qt::ItemIsEnabled);
  EXPECT_EQ(lonely.data(Qt::AccessibleDescriptionRole).toString().toStdString(),
            "Folder header, not selectable. Group header only; messages cannot be synced from here");
  clickRow(tree, "Lonely");
  // Projects was opened again and the click on Lonely added nothing, so Nested is the only path
  // left.
  EXPECT_EQ(tree.collapsedRawPaths(), (MailboxTreeBuilder::PathSet{"Projects/Nested"}));
}

TEST_F(MailboxTreeFixture, MailboxRowsSelectAndNeverCollapse) {
  clickRow(tree, "Receipts");
  clickRow(tree, "Projects/Alpha");
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0], MailboxKey(accountID, MailboxNamespaceKind::personal, "Receipts"));
  EXPECT_EQ(chosen[1].rawMailboxPath(), "Projects/Alpha");
  EXPECT_EQ(paths(tree).size(), 7u) << "Receipts keeps its child";
  EXPECT_FALSE(tree.rowsModel().rowAt(0)->isSelected) << "the owner decides the selection";

  // A click reports the key to the owner, who marks the row by passing that key back as the third
  // argument.
  tree.setContent(sample(), {}, chosen[1]);
  EXPECT_TRUE(tree.rowsModel().rowAt(*tree.rowsModel().rowOf(chosen[1].id()))->isSelected);
  EXPECT_EQ(indexOf(tree, "Projects/Alpha").data(Qt::AccessibleDescriptionRole).toString().toStdString(),
            "Unread badge shown. Selects this mailbox");
  EXPECT_EQ(indexOf(tree, "Receipts").data(Qt::AccessibleDescriptionRole).toString().toStdString(),
            "No unread count. Selects this mailbox");
  EXPECT_EQ(indexOf(tree, "Projects/Alpha").data(MailboxTreeRowsModel::BadgeRole).toString(), QStringLiteral("99+"));

  // Hidden under a collapsed header it stays the selection; no row shows it.
  clickRow(tree, "Projects");
  // Four rows are left and Alpha is not among them. The selection outlives its row, so the mark is
  // back once Projects opens below.
  for (const auto& shown : tree.rowsModel().rows()) EXPECT_FALSE(shown.isSelected);
  clickRow(tree, "Projects");
  EXPECT_TRUE(tree.rowsModel().rowAt(*tree.rowsModel().rowOf(chosen[1].id()))->isSelected);
}

TEST_F(MailboxTreeFixture, KeyboardChoosesTogglesAndClimbs) {
  tree.setFocus();
  // Projects has three descendants, so closing it takes the seven rows to four.
  tree.setCurrentIndex(indexOf(tree, "Projects"));
  QTest::keyClick(&tree, Qt::Key_Left);
  EXPECT_EQ(paths(tree).size(), 4u) << "Left collapses";
  QTest::keyClick(&tree, Qt::Key_Right);
  EXPECT_EQ(paths(tree).size(), 7u) << "Right expands";
  QTest::keyClick(&tree, Qt::Key_Space);
  EXPECT_EQ(paths(tree).size(), 4u) << "Space toggles a header";
  QTest::keyClick(&tree, Qt::Key_Return);
  EXPECT_EQ(paths(tree).size(), 7u);

  tree.setCurrentIndex(indexOf(tree, "Projects/Nested/Deep"));
  QTest::keyClick(&tree, Qt::Key_Left);
  EXPECT_EQ(tree.currentIndex(), indexOf(tree, "Projects/Nested")) << "Left on a leaf goes to its parent";
  // Down returns to Deep before Enter chooses it. Exactly one chosen key also shows that moving
  // the current row, by key or by code, selects nothing.
  QTest::keyClick(&tree, Qt::Key_Down);
  QTest::keyClick(&tree, Qt::Key_Enter);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].rawMailboxPath(), "Projects/Nested/Deep");

  // Projects is open at this point, so in a mirrored layout Right has to act as Left did above and
  // take the rows to four.
  tree.setLayoutDirection(Qt::RightToLeft);
  tree.setCurrentIndex(indexOf(tree, "Projects"));
  QTest::keyClick(&tree, Qt::Key_Right);
  EXPECT_EQ(paths(tree).size(), 4u) << "mirrored: Right collapses";
}

TEST_F(MailboxTreeFixture, ModelDiffsByIdWithoutAReset) {
  QSignalSpy resets(&tree.rowsModel(), &QAbstractItemModel::modelReset);
  QSignalSpy removals(&tree.rowsModel(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy insertions(&tree.rowsModel(), &QAbstractItemModel::rowsInserted);
  // A persistent index follows its row through moves, inserts and removals but is invalidated by a
  // reset, so it shows below whether Receipts kept its identity.
  const QPersistentModelIndex receipts(indexOf(tree, "Receipts"));
  clickRow(tree, "Projects");
  EXPECT_EQ(removals.count(), 1) << "three descendants go in one step";
  clickRow(tree, "Projects");
  EXPECT_EQ(insertions.count(), 1);
  // A renamed folder moves; a new one arrives; one goes.
  auto changed = sample();
  // The rename has to come before the erase below, which shifts the later entries down by one.
  // Only the title changes: the key stays the same, and Old still hangs under Receipts because
  // parents go by path.
  changed[5].displayName = "Archive 2020";  // Receipts now sorts first
  changed.push_back(folder("Zed", "Zed"));
  changed.erase(changed.begin() + 4);  // Lonely
  tree.setContent(changed, {}, std::nullopt);
  EXPECT_EQ(paths(tree), (std::vector<std::string>{"Receipts", "Receipts/Old", "Projects", "Projects/Alpha",
                                                   "Projects/Nested", "Projects/Nested/Deep", "Zed"}));
  EXPECT_EQ(receipts.row(), 0) << "the same row, moved";
  EXPECT_EQ(receipts.data().toString(), QStringLiteral("Archive 2020"));
  EXPECT_EQ(resets.count(), 0);
}

TEST_F(MailboxTreeFixture, HiddenCharactersInNamesAreShownNotObeyed) {
  // Rows sort by title and not by path: the bold title comes before Invoice, so b is row 0 and a
  // is row 1.
  tree.setContent({folder("a", "Invoice\u202Efdp.exe"), folder("b", "<b>bold</b>")}, {}, std::nullopt);
  EXPECT_EQ(tree.rowsModel().index(0).data().toString().toStdString(), "<b>bold</b>");
  EXPECT_EQ(tree.rowsModel().index(1).data().toString().toStdString(), "Invoice[U+202E]fdp.exe");
  // The tooltip is rich text, so the name is escaped inside it; the display text above is the bare
  // name and keeps its angle brackets.
  EXPECT_EQ(tree.rowsModel().index(0).data(Qt::ToolTipRole).toString().toStdString(),
            "<p style='white-space:pre-wrap'>&lt;b&gt;bold&lt;/b&gt;</p>");
  tree.setContent({folder("H", "Group", {}, false), folder("H/x", "x", "H")}, {}, std::nullopt);
  EXPECT_EQ(tree.rowsModel().index(0).data(Qt::ToolTipRole).toString().toStdString(),
            "<p style='white-space:pre-wrap'>Group — folder header (not selectable)</p>");
}

}  // namespace
}  // namespace tolvanic
