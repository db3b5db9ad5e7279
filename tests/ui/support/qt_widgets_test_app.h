#pragma once
// The QApplication of a widgets test binary: offscreen unless the test runs on a display (under Xvfb).

#include <QApplication>

namespace tolvanic {

inline QApplication& qtWidgetsTestApp() {
  static int argc = 1;
  static char name[] = "tolvanic-widgets-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace tolvanic
