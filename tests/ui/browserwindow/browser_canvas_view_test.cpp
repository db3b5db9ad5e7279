/*
 * Feeds synthetic Qt events to a canvas widget that shows a web page picture and checks the
 * commands it emits, the pixels it paints and the sizes it announces. A fixture sets up an 800 ×
 * 600 canvas over a 1280 × 720 page; its callback turns each command into a short text in one
 * list, which a test drains before its next step. Modifier keys the page believes held carry over
 * from step to step within a test, so the order of the key steps matters. Key names are also
 * checked directly, without a widget.
 */
#include "ui/browserwindow/browser_canvas_view.h"

#include <QAction>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "ui/browserwindow/browser_key_mapping.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

// A command as a short text: "down:Shift", "click:640,360,left,single", ...
std::string describe(const BrowserCommand& command) {
  // std::to_string gives six decimals, so 640 arrives as "640.000000"; stripping zeros leaves
  // "640." and then the dot goes. The search stops at the dot at the latest, so 0 becomes "0" and
  // not an empty text.
  const auto number = [](double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  };
  if (const auto* c = std::get_if<BrowserCommand::KeyDown>(&command.value)) return "down:" + c->key;
  if (const auto* c = std::get_if<BrowserCommand::KeyUp>(&command.value)) return "up:" + c->key;
  if (const auto* c = std::get_if<BrowserCommand::InsertText>(&command.value)) return "insert:" + c->text;
  if (const auto* c = std::get_if<BrowserCommand::Move>(&command.value))
    return "move:" + number(c->x) + "," + number(c->y);
  if (const auto* c = std::get_if<BrowserCommand::Scroll>(&command.value))
    return "scroll:" + number(c->dx) + "," + number(c->dy) + "@" + number(c->x) + "," + number(c->y);
  if (const auto* c = std::get_if<BrowserCommand::Click>(&command.value))
    return "click:" + number(c->x) + "," + number(c->y) + "," + std::string(rawText(c->button)) +
           (c->isDouble ? ",double" : ",single");
  // Commands with no branch above appear under their bare command name, such as "back" or "reload"
  // from the context menu.
  return std::string(command.cmd());
}

// Member order matters here: the application must exist before the window, and the window before
// the canvas, which it owns as parent and deletes. The window stays hidden unless a test shows it.
class CanvasTest : public ::testing::Test {
 protected:
  CanvasTest() {
    canvas->resize(800, 600);
    canvas->setViewport(BrowserViewport{1280, 720});
    canvas->setOnCommand([this](BrowserCommand command) { sent.push_back(describe(command)); });
  }

  // The event carries no text, so the canvas can judge only by key code and modifiers. sendEvent
  // delivers synchronously, so the resulting commands are in the list when this returns.
  void key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
    QKeyEvent event(type, code, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(canvas, &event);
  }
  void press(int code, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
    key(QEvent::KeyPress, code, modifiers, autoRepeat);
  }
  void release(int code, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
    key(QEvent::KeyRelease, code, modifiers, autoRepeat);
  }
  // Returns the texts gathered since the last call and leaves the list empty, so each expectation
  // covers its own step alone.
  std::vector<std::string> take() { return std::exchange(sent, {}); }

  QApplication& app = qtWidgetsTestApp();  // before any widget
  QWidget window;
  BrowserCanvasView* canvas = new BrowserCanvasView(&window);
  std::vector<std::string> sent;
};

using Lines = std::vector<std::string>;

TEST_F(CanvasTest, KeySequencesBecomeModifierChangesThenKeyNames) {
  QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
  // Shift+A: Shift goes down, then the key in lower case.
  press(Qt::Key_Shift);
  press(Qt::Key_A, Qt::ShiftModifier);
  release(Qt::Key_A, Qt::ShiftModifier);
  // The release of Shift still reports Shift among its modifiers; it must count as up all the
  // same.
  release(Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(take(), (Lines{"down:Shift", "down:a", "up:a", "up:Shift"}));

  // Ctrl+V held down: one paste per physical press; neither the V press nor its release reaches the page.
  press(Qt::Key_Control);
  press(Qt::Key_V, Qt::ControlModifier);
  press(Qt::Key_V, Qt::ControlModifier, true);
  // Auto-repeat comes as release and press pairs, so a repeated release must not pass for the end
  // of the physical press.
  release(Qt::Key_V, Qt::ControlModifier, true);
  press(Qt::Key_V, Qt::ControlModifier, true);
  release(Qt::Key_V, Qt::ControlModifier);
  release(Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(take(), (Lines{"down:Control", "insert:pasted", "up:Control"}));

  // Two modifiers seen at once go down in the fixed order, before the key.
  press(Qt::Key_K, Qt::ShiftModifier | Qt::MetaModifier);
  // Nothing is released here: Meta and Shift stay down for the page, and the next steps build on
  // that.
  EXPECT_EQ(take(), (Lines{"down:Meta", "down:Shift", "down:k"}));
  // A modifier released while the canvas was not told: the next key releases it in the page too.
  press(Qt::Key_K, Qt::ShiftModifier);
  // The modifiers shrink from Meta and Shift to Shift alone, so Meta goes up first. Shift is
  // already down in the page and is not sent again.
  EXPECT_EQ(take(), (Lines{"up:Meta", "down:k"}));

  // Auto-repeat repeats the press only.
  press(Qt::Key_Z, Qt::ShiftModifier, true);
  release(Qt::Key_Z, Qt::ShiftModifier, true);
  EXPECT_EQ(take(), (Lines{"down:z"}));

  // Losing focus releases whatever the page believes held.
  press(Qt::Key_Control, Qt::ShiftModifier);
  // The page holds Shift from the steps above and Control from this press. Releasing both also
  // gives the next step a clean start, where Alt alone is expected.
  QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(canvas, &focusOut);
  EXPECT_EQ(take(), (Lines{"down:Control", "up:Control", "up:Shift"}));

  // A dead key sends only the pending modifier presses.
  press(Qt::Key_Dead_Acute, Qt::AltModifier);
  EXPECT_EQ(take(), (Lines{"down:Alt"}));
}

TEST(BrowserKeyNames, SpecialKeysTakeTheirPageNamesAndCharactersTheirLowerCase) {
  // Each row pairs a Qt key code with the name the page should get; nullopt marks keys that have
  // none. Qt gives letters their upper-case code whether or not Shift is held, hence the
  // lower-casing.
  const std::pair<int, std::optional<std::string>> cases[] = {
      {Qt::Key_Return, "Enter"},
      {Qt::Key_Enter, "Enter"},
      {Qt::Key_Tab, "Tab"},
      {Qt::Key_Backtab, "Tab"},
      {Qt::Key_Backspace, "Backspace"},
      {Qt::Key_Escape, "Escape"},
      {Qt::Key_Up, "ArrowUp"},
      {Qt::Key_Down, "ArrowDown"},
      {Qt::Key_Left, "ArrowLeft"},
      {Qt::Key_Right, "ArrowRight"},
      {Qt::Key_Delete, "Delete"},
      {Qt::Key_Home, "Home"},
      {Qt::Key_End, "End"},
      {Qt::Key_PageUp, "PageUp"},
      {Qt::Key_PageDown, "PageDown"},
      {Qt::Key_F1, "F1"},
      {Qt::Key_F12, "F12"},
      {Qt::Key_A, "a"},
      {Qt::Key_Exclam, "!"},
      {Qt::Key_Space, " "},
      {0x0416, "\xD0\xB6"},  // Ж → ж
      {Qt::Key_Dead_Grave, std::nullopt},
      {Qt::Key_CapsLock, std::nullopt},
      {Qt::Key_unknown, std::nullopt},
  };
  for (const auto& [code, name] : cases) {
    // Adds the key code to a failure message, which would otherwise not tell which row failed.
    SCOPED_TRACE(code);
    EXPECT_EQ(browserKeyName(code), name);
  }
}

TEST_F(CanvasTest, AnInputMethodsCommittedTextIsInsertedWholeAndItsCompositionIsNot) {
  // Qt sends input method events only to widgets with this attribute set.
  EXPECT_TRUE(canvas->testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_TRUE(canvas->inputMethodQuery(Qt::ImEnabled).toBool());
  // One event can carry text still being composed, text to commit, or both; the steps below use
  // one at a time.
  const auto send = [&](const QString& preedit, const QString& commit) {
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QCoreApplication::sendEvent(canvas, &event);
  };

  send(QStringLiteral("ni hao"), QString());
  EXPECT_EQ(take(), Lines{}) << "composing";
  send(QString(), QStringLiteral("你好"));
  send(QString(), QStringLiteral("é"));  // a dead key or compose sequence
  EXPECT_EQ(take(), (Lines{"insert:你好", "insert:é"}));

  // The input method's popup goes where the page was last clicked.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(200, 300));
  take();
  // The rectangle is in widget coordinates, where the click happened, not in page pixels, where
  // the same point would be 320,360.
  EXPECT_EQ(canvas->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft(), QPoint(200, 300));
}

TEST_F(CanvasTest, TabStaysInThePageAndTheApplicationsShortcutsStillWork) {
  auto* layout = new QVBoxLayout(&window);
  // Gives Tab another widget to move to; without it, the canvas keeping focus would prove nothing.
  auto* field = new QLineEdit(&window);
  layout->addWidget(field);
  layout->addWidget(canvas);
  int quitShortcuts = 0;
  auto* quit = new QAction(&window);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  window.addAction(quit);
  QObject::connect(quit, &QAction::triggered, [&] { ++quitShortcuts; });
  auto* pasteAction = new QAction(&window);
  // A rival for Ctrl+V: the canvas must win this key while Ctrl+Q still goes to the window's
  // action.
  pasteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
  window.addAction(pasteAction);
  int stolenPastes = 0;
  QObject::connect(pasteAction, &QAction::triggered, [&] { ++stolenPastes; });
  window.show();
  // Focus and shortcuts depend on a window that is really on screen, so the test stops here if it
  // never appears.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  canvas->setFocus();
  ASSERT_TRUE(canvas->hasFocus());
  QGuiApplication::clipboard()->setText(QStringLiteral("x"));

  QTest::keyClick(canvas, Qt::Key_Tab);
  EXPECT_TRUE(canvas->hasFocus());
  QTest::keyClick(canvas, Qt::Key_Q, Qt::ControlModifier);
  QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(quitShortcuts, 1);
  EXPECT_EQ(stolenPastes, 0);
  const auto lines = take();
  // Searches instead of comparing the whole list, because the Control presses and releases around
  // these keys are not the point here.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "down:Tab"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "insert:x"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "down:q"), lines.end()) << "a shortcut is the application's";
}

TEST_F(CanvasTest, MouseAndWheelAreSentInPagePixels) {
  // 800 × 600 showing 1280 × 720: the page is 800 × 450 at y = 75.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(400, 300));
  // The scale is 1280 / 800 = 1.6, so x is 400 × 1.6 = 640 and y is (300 - 75) × 1.6 = 360.
  EXPECT_EQ(take(), (Lines{"click:640,360,left,single"}));
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(10, 50));
  // Row 50 lies in the upper black bar: (50 - 75) × 1.6 = -40 is clamped to 0, while x is 10 × 1.6
  // = 16.
  EXPECT_EQ(take(), (Lines{"click:16,0,left,single"}));
  QTest::mouseClick(canvas, Qt::MiddleButton, {}, QPoint(400, 590));
  // Row 590 lies below the picture: (590 - 75) × 1.6 = 824 is clamped to the page height, 720.
  EXPECT_EQ(take(), (Lines{"click:640,720,middle,single"}));
  QTest::mouseClick(canvas, Qt::RightButton, {}, QPoint(400, 300));
  // The right button sends the page nothing.
  EXPECT_EQ(take(), Lines{});

  // A double click as the platform delivers it: press, release, press, double click, release.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    const QPointF at(400, 300);
    // Qt's button state on a release no longer includes the button just let go.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton, held, {});
    QCoreApplication::sendEvent(canvas, &event);
  }
  // Five events must give just two commands: the second plain press may not add a single click of
  // its own.
  EXPECT_EQ(take(), (Lines{"click:640,360,left,single", "click:640,360,left,double"}));

  // Moves with and without a button held.
  for (Qt::MouseButtons held : {Qt::MouseButtons(Qt::NoButton), Qt::MouseButtons(Qt::LeftButton)}) {
    const QPointF at(200, 150);
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, held, {});
    QCoreApplication::sendEvent(canvas, &move);
  }
  // (200, 150) maps to 200 × 1.6 = 320 and (150 - 75) × 1.6 = 120, the same with or without a
  // button held.
  EXPECT_EQ(take(), (Lines{"move:320,120", "move:320,120"}));

  // One notch towards the user scrolls the page down.
  QWheelEvent notch(QPointF(400, 300), canvas->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    {}, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(canvas, &notch);
  QWheelEvent touchpad(QPointF(0, 0), canvas->mapToGlobal(QPointF(0, 0)), QPoint(-7, 12), QPoint(-56, 96), Qt::NoButton,
                       {}, Qt::ScrollUpdate, false);
  QCoreApplication::sendEvent(canvas, &touchpad);
  // The notch has only an angle delta, and -120 becomes 100 page pixels down. The touchpad event
  // has both kinds; its pixel delta (-7, 12) is used with the signs turned, not the angle delta.
  // Its position above the picture is clamped to 0,0.
  EXPECT_EQ(take(), (Lines{"scroll:0,100@640,360", "scroll:7,-12@0,0"}));

  // Without a viewport and a picture the page is taken as 1280 × 720.
  canvas->setViewport(std::nullopt);
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(400, 300));
  EXPECT_EQ(take(), (Lines{"click:640,360,left,single"}));
  // Without a callback nothing is produced.
  canvas->setOnCommand(nullptr);
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(400, 300));
  EXPECT_TRUE(sent.empty());
}

// The regions of the paint events a widget gets.
class PaintRecorder : public QObject {
 public:
  std::vector<QRegion> regions;

 protected:
  // Passes the event on after noting it, so the watched widget still paints as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return QObject::eventFilter(watched, event);
  }
};

QImage filled(QColor color, QSize size) {
  // A new QImage of a given size holds undefined pixels until it is filled.
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

TEST_F(CanvasTest, PicturesPaintLetterboxedAndTheNextPictureRepaintsOnlyItsRectangle) {
  // 1280 × 720 on 800 × 600: the picture fills the width, rows 75 to 524, black above and below.
  const auto colourAt = [&](int x, int y) { return QColor(canvas->grab().toImage().pixel(x, y)); };
  canvas->setImage(filled(Qt::red, {1280, 720}));
  for (const auto& [y, colour] : std::vector<std::pair<int, QColor>>{
           {0, Qt::black}, {74, Qt::black}, {75, Qt::red}, {300, Qt::red}, {524, Qt::red}, {525, Qt::black}})
    EXPECT_EQ(colourAt(400, y), colour) << "row " << y;

  // A copy already scaled to the canvas paints as it stands; one of another size is passed over for the picture.
  canvas->setImage(filled(Qt::red, {1280, 720}), filled(Qt::blue, {800, 450}));
  // Rows 75 and 524 are the first and last of the 450 picture rows, so these checks catch a copy
  // placed one row off.
  EXPECT_EQ(colourAt(400, 75), QColor(Qt::blue));
  EXPECT_EQ(colourAt(400, 524), QColor(Qt::blue));
  EXPECT_EQ(colourAt(400, 525), QColor(Qt::black));
  canvas->setImage(filled(Qt::red, {1280, 720}), filled(Qt::blue, {640, 360}));
  EXPECT_EQ(colourAt(400, 300), QColor(Qt::red));

  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Lets the paints caused by showing the window finish before recording starts; otherwise the
  // first region recorded could be one of those instead of the new picture's.
  runPendingEvents();
  PaintRecorder recorder;
  canvas->installEventFilter(&recorder);
  canvas->setImage(filled(Qt::green, {1280, 720}));
  ASSERT_TRUE(runEventsUntil([&] { return !recorder.regions.empty(); }));
  EXPECT_EQ(recorder.regions.front(), QRegion(0, 75, 800, 450)) << "the next picture in the same place";

  recorder.regions.clear();
  canvas->setImage(filled(Qt::green, {720, 720}));
  ASSERT_TRUE(runEventsUntil([&] { return !recorder.regions.empty(); }));
  // A square picture scales to 600 × 600 at x = 100, so the bars move from top and bottom to the
  // sides and the whole canvas needs painting.
  EXPECT_EQ(recorder.regions.front(), QRegion(canvas->rect())) << "a picture of another shape moves the bars";
}

TEST_F(CanvasTest, TheCanvasSizeInDevicePixelsIsAnnouncedOnceForEachChange) {
  std::vector<std::pair<QSize, qreal>> announced;
  QObject::connect(canvas, &BrowserCanvasView::displaySizeChanged,
                   [&](QSize size, qreal ratio) { announced.emplace_back(size, ratio); });
  // Read from the widget so that the expected sizes hold on any screen; at a ratio of 2, 640 × 480
  // would be announced as 1280 × 960.
  const qreal ratio = canvas->devicePixelRatioF();
  canvas->resize(640, 480);
  // The window is never shown here, and Qt holds back a hidden widget's resize event; grabbing the
  // canvas makes it arrive.
  canvas->grab();
  canvas->resize(640, 480);
  canvas->resize(300, 200);
  canvas->grab();
  EXPECT_EQ(announced, (std::vector<std::pair<QSize, qreal>>{{(QSizeF(640, 480) * ratio).toSize(), ratio},
                                                             {(QSizeF(300, 200) * ratio).toSize(), ratio}}));
}

TEST_F(CanvasTest, TheContextMenuNavigatesPastesAndCopiesTheAddress) {
  // Made without a parent, so the test owns the menu and deletes it.
  std::unique_ptr<QMenu> menu(canvas->makeContextMenu(nullptr));
  QStringList titles;
  // The separator takes index 3, which puts Paste at 4 and Copy Address at 5 for the triggers
  // below.
  for (QAction* action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(titles, (QStringList{"Back", "Forward", "Reload", "-", "Paste", "Copy Address"}));
  for (QAction* action : menu->actions()) EXPECT_TRUE(action->shortcut().isEmpty());

  QGuiApplication::clipboard()->setText(QString());
  for (int i : {0, 1, 2, 4}) menu->actions().at(i)->trigger();
  EXPECT_EQ(take(), (Lines{"back", "forward", "reload"})) << "an empty clipboard pastes nothing";

  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  menu->actions().at(5)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept") << "no address: the clipboard stays";
  canvas->setCurrentURL("https://mail.test/inbox");
  menu->actions().at(5)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://mail.test/inbox");
  // Paste reads the clipboard when triggered, not when the menu was made, so it inserts the
  // address just copied.
  menu->actions().at(4)->trigger();
  EXPECT_EQ(take(), (Lines{"insert:https://mail.test/inbox"}));
}

}  // namespace
}  // namespace tolvanic
