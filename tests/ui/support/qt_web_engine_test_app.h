#pragma once
// The QApplication of a test binary that shows the reader's web engine: the reader's scheme registered before it
// exists, and Chromium's sandbox off only where it cannot start (as root in CI containers).

#include <QApplication>
#include <unistd.h>

#include "ui/messages/reader_web_engine.h"

namespace tolvanic {

inline QApplication& webEngineApp() {
  static int argc = 1;
  static char name[] = "tolvanic-reader-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    prepareReaderWebEngine();
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace tolvanic
