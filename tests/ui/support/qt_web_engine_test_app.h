#pragma once
// The QApplication of a test binary that shows the reader's web engine: the engine prepared before it exists, with
// the application's engine arguments (its resolver rules unless a test gives others; the first call decides).

#include <QApplication>
#include <string_view>

#include "ui/messages/reader_web_engine.h"

namespace tolvanic {

inline QApplication& webEngineApp(std::string_view resolverRules = ReaderEngineArguments::kResolverRules) {
  static char name[] = "tolvanic-reader-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [resolverRules] {
    prepareReaderWebEngine();
    static ReaderEngineArguments arguments(1, argv, resolverRules);
    return new QApplication(arguments.argc(), arguments.argv());
  }();
  return *app;
}

}  // namespace tolvanic
