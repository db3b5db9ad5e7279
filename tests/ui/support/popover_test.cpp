// A popover over a window: the keyboard goes to it when it opens, and it closes as a menu does, on Escape, on a click
// elsewhere (which still reaches what it was aimed at) and when another window takes the keyboard, which then goes
// back to the window beneath when it was closed from the keyboard. A click inside leaves it open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "ui/support/popover.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

TEST(Popover, TakesTheKeyboardAndClosesOnEscapeAClickElsewhereOrAnotherWindow) {
  qtWidgetsTestApp();
  struct Way {
    const char* name;
    std::function<void(QLineEdit* field, QPushButton* beneath, QWidget* other)> act;
    bool closes;
    bool clickGoesOn = false;       // the click that closed it reached the button beneath
    bool keyboardGoesBack = false;  // closed from the keyboard, the window beneath has it again
  };
  const Way ways[] = {
      {"Escape in its field", [](QLineEdit* field, auto*, auto*) { QTest::keyClick(field, Qt::Key_Escape); }, true,
       false, true},
      {"a click on the window beneath",
       [](auto*, QPushButton* beneath, auto*) { QTest::mouseClick(beneath, Qt::LeftButton); }, true, true},
      {"another window takes the keyboard",
       [](auto*, auto*, QWidget* other) {
         other->show();
         other->activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(other));
       },
       true},
      {"a click in its field", [](QLineEdit* field, auto*, auto*) { QTest::mouseClick(field, Qt::LeftButton); }, false},
      {"typing in its field", [](QLineEdit* field, auto*, auto*) { QTest::keyClicks(field, "12"); }, false},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    QWidget window;
    auto* beneath = new QPushButton(QStringLiteral("Beneath"), &window);
    int clicked = 0;
    QObject::connect(beneath, &QPushButton::clicked, [&] { ++clicked; });
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget other;
    QPointer<Popover> popover = new Popover(&window);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* field = new QLineEdit(popover);
    (new QVBoxLayout(popover))->addWidget(field);
    popover->move(window.mapToGlobal(QPoint(150, 100)));
    popover->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); })) << "the keyboard is not in the popover";

    way.act(field, beneath, &other);
    if (!way.closes) {
      EXPECT_TRUE(popover && popover->isVisible());
      continue;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover.isNull(); })) << "still open";
    if (way.clickGoesOn) {
      EXPECT_EQ(clicked, 1) << "the click was lost";
    }
    if (way.keyboardGoesBack) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }))
          << "the keyboard did not go back to the window beneath";
    }
  }
}

}  // namespace
}  // namespace tolvanic
