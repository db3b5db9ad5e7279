#pragma once
// The QApplication of a widgets test binary: offscreen unless the test runs on a display (under Xvfb).

#include <QApplication>

#include "ui/support/test_font_set.h"

namespace tolvanic {

inline QApplication& qtWidgetsTestApp() {
  static int argc = 1;
  static char name[] = "tolvanic-widgets-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareTestFontSet();
    auto* made = new QApplication(argc, argv);
    applyTestFontSet();
    return made;
  }();
  return *app;
}

}  // namespace tolvanic
