// The real main window on a real X server (Xvfb): drawn in light, dark and a right-to-left language, saved as PNG
// files beside the test for people to look at, and checked for what a user would see first.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_shell.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/test_font_set.h"

namespace tolvanic {
namespace {

QImage capture(QWidget* window) {
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  runPendingEvents();
  return window->screen()->grabWindow(window->winId()).toImage();
}

TEST(MainWindowScreenshot, LightDarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  qtWidgetsTestApp();
  QTemporaryDir folder;
  AppEnvironment environment;
  auto defaults = std::make_shared<UserDefaults>(folder.filePath("Tolvanic.ini"));
  AppShell shell(environment, defaults);
  MainWindow* window = shell.scenes().openMainWindow();
  const QString output = fontSetFolder(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  QDir().mkpath(output);

  struct Row {
    const char* name;
    const char* appearance;
    const char* language;
    bool dark;
  };
  for (const Row& row :
       {Row{"light", "light", "en", false}, Row{"dark", "dark", "en", true}, Row{"rtl-he", "light", "he", false}}) {
    defaults->setString("tolvanic.ui.appearance", row.appearance);
    defaults->setString("tolvanic.ui.language", row.language);
    const QImage image = capture(window);
    ASSERT_FALSE(image.isNull()) << row.name;
    // On a screen of any scale.
    EXPECT_GE(image.deviceIndependentSize().width(), 1200) << row.name;
    EXPECT_GE(image.deviceIndependentSize().height(), 760) << row.name;
    EXPECT_TRUE(image.save(output + "/main-window-" + row.name + ".png")) << row.name;
    const int background = image.pixelColor(40, image.height() - 40).lightness();
    if (row.dark) {
      EXPECT_LT(background, 60) << row.name;
    } else {
      EXPECT_GT(background, 200) << row.name;
    }
    // The title is drawn in the middle in the text colour: the centre row holds both background and text pixels.
    int textPixels = 0;
    const int middle = image.height() / 2;
    for (int y = middle - 30; y < middle + 30; ++y) {
      for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x) {
        textPixels += std::abs(image.pixelColor(x, y).lightness() - background) > 100 ? 1 : 0;
      }
    }
    EXPECT_GT(textPixels, 50) << row.name << ": the title is not drawn";
  }
  EXPECT_TRUE(window->isRightToLeft());
  QWidget* settings = shell.scenes().showSettings();
  EXPECT_TRUE(capture(settings).save(output + "/settings-window-rtl-he.png"));
  // The open menu, where the shortcuts read in their own order.
  QMenu* menu = settings->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  menu->popup(settings->mapToGlobal(QPoint(settings->width() - 20, 30)));
  EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
  runPendingEvents();
  EXPECT_TRUE(menu->grab().save(output + "/app-menu-rtl-he.png"));
  menu->hide();
}

}  // namespace
}  // namespace tolvanic
