#pragma once
// The QApplication of a test binary that shows the reader's web engine: the engine prepared before it exists.

#include <QApplication>

#include "ui/messages/reader_web_engine.h"

namespace tolvanic {

inline QApplication& webEngineApp() {
  static int argc = 1;
  static char name[] = "tolvanic-reader-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    prepareReaderWebEngine();
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace tolvanic
