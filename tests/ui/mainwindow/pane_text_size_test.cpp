// The main window's panes follow the desktop's text size: their texts, rows and symbols take the same ratio of the
// interface font whatever size a desktop sets it to, in pixels or in points, and stay as they were at Qt's default.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <cmath>

#include "ui/mainwindow/account_pane_painting.h"
#include "ui/mainwindow/account_pane_view.h"
#include "ui/mainwindow/mailbox_tree_view.h"
#include "ui/messages/message_list_row_view.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

struct TextSize {
  const char* name;
  double pixels;
  bool inPoints;  // a desktop's fontconfig pixel size reaches Qt as points
};

void PrintTo(const TextSize& size, std::ostream* out) { *out << size.name; }

// The interface font at `size`, for the life of the object, as a desktop gives it to every window.
class InterfaceFontAt {
 public:
  explicit InterfaceFontAt(const TextSize& size) : saved_(QApplication::font()) {
    QFont font = saved_;
    if (size.inPoints) {
      font.setPointSizeF(size.pixels * 72 / QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    } else {
      font.setPixelSize(static_cast<int>(size.pixels));
    }
    QApplication::setFont(font);
  }
  ~InterfaceFontAt() { QApplication::setFont(saved_); }

 private:
  QFont saved_;
};

MailAccount account() {
  MailAccount result;
  result.id = *Uuid::parse("0B35A2C1-7E44-4C0D-8F11-2A3B4C5D6E7F");
  result.emailAddress = "abdulrahman.al-farsi@example.ae";
  return result;
}

struct PaneSizes {
  int nameFont = 0;      // the account name's pixel size
  int captionFont = 0;   // the "Mail Accounts" caption, a label
  int accountRow = 0;    // an expanded account row
  int folderRow = 0;     // a folder of the mailbox tree
  int messageRow = 0;    // a conversation of the message list
  int sectionRow = 0;    // a date heading of the message list
  int nameHeight = 0;    // the account name's line
  int folderHeight = 0;  // a folder title's line
};

PaneSizes paneSizesAt(const TextSize& size) {
  qtWidgetsTestApp();
  const InterfaceFontAt font(size);
  QTemporaryDir folder;
  UserDefaults defaults{folder.filePath("defaults.ini")};
  AccountPaneLayoutState layout{defaults, AccountPaneMode::expanded};
  AccountPaneView pane{layout, {}};
  AccountPaneInputs inputs;
  inputs.accounts = {account()};
  pane.setInputs(std::move(inputs));
  pane.resize(236, 700);
  pane.show();
  runPendingEvents();
  auto* list = pane.findChild<QListView*>(QStringLiteral("accountList"));
  const auto captions = pane.findChildren<QLabel*>();
  const auto caption = std::find_if(captions.begin(), captions.end(), [](const QLabel* label) {
    return label->text() == QStringLiteral("Mail Accounts");
  });
  EXPECT_NE(caption, captions.end());

  MailboxTreeView tree;
  PaneSizes sizes;
  sizes.nameFont = QFontInfo(accountPaneFont(14)).pixelSize();
  sizes.captionFont = caption != captions.end() ? QFontInfo((*caption)->font()).pixelSize() : 0;
  sizes.accountRow = list->visualRect(list->model()->index(0, 0)).height();
  sizes.folderRow = tree.rowHeight();
  sizes.messageRow = MessageRowDelegate::messageRowHeight();
  sizes.sectionRow = MessageRowDelegate::sectionHeaderHeight();
  sizes.nameHeight = QFontMetrics(accountPaneFont(14)).height();
  sizes.folderHeight = QFontMetrics(accountPaneFont(13)).height();
  return sizes;
}

constexpr TextSize reference{"Reference12px", 12, false};

class PanesAtTextSize : public ::testing::TestWithParam<TextSize> {};

// Each size is the reference's times the ratio of the interface fonts, to a pixel of rounding (two for a row that
// adds up rounded parts); a row is never shorter than its text needs.
TEST_P(PanesAtTextSize, TextsAndRowsTakeTheInterfaceFontsRatio) {
  const PaneSizes base = paneSizesAt(reference);
  const PaneSizes at = paneSizesAt(GetParam());
  const double ratio = GetParam().pixels / reference.pixels;
  const auto expectScaled = [&](const char* what, int scaled, int original, double slack) {
    EXPECT_NEAR(scaled, original * ratio, slack)
        << what << " at " << GetParam().name << ": " << original << " at the reference font";
  };
  expectScaled("account name font", at.nameFont, base.nameFont, 1);
  expectScaled("caption font", at.captionFont, base.captionFont, 1);
  expectScaled("account row", at.accountRow, base.accountRow, 2);
  expectScaled("folder row", at.folderRow, base.folderRow, 2);
  EXPECT_GE(at.messageRow, std::floor(base.messageRow * ratio)) << "message row";
  EXPECT_GE(at.sectionRow, std::floor(base.sectionRow * ratio)) << "date heading";
  EXPECT_GE(at.folderRow, at.folderHeight);
  EXPECT_GE(at.accountRow, 2 * at.nameHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PanesAtTextSize,
                         ::testing::Values(TextSize{"Pixels14", 14, false}, TextSize{"Points14px", 14, true},
                                           TextSize{"Pixels18", 18, false}, TextSize{"Points18_3px", 18.3, true},
                                           TextSize{"Points10px", 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// At Qt's default interface font the panes keep the sizes they were drawn at; a family with taller lines at that
// size (Noto, Cantarell) only makes the message list's rows as tall as their lines need.
TEST(PanesAtTheReferenceFont, KeepTheirSizes) {
  const PaneSizes at = paneSizesAt(reference);
  EXPECT_EQ(at.nameFont, 14);
  EXPECT_EQ(at.captionFont, 11);
  EXPECT_EQ(at.accountRow, 9 + 34 + 9 + 2);
  EXPECT_GE(at.messageRow, 82);
  EXPECT_GE(at.sectionRow, 30);
  if (QFontInfo(QApplication::font()).family() == QStringLiteral("DejaVu Sans")) {
    EXPECT_EQ(at.messageRow, 82);
    EXPECT_EQ(at.sectionRow, 30);
  }
}

}  // namespace
}  // namespace tolvanic
