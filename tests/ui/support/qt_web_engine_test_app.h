#pragma once
// The QApplication of a test binary that shows the reader's web engine: the engine prepared before it exists, with
// the application's engine arguments (its resolver rules unless a test gives others; the first call decides), and
// the engine's shared graphics context made after it, as the reader makes it before its first page.

#include <QApplication>
#include <string_view>

#include "ui/messages/reader_engine_start.h"
#include "ui/support/test_font_set.h"

namespace tolvanic {

inline QApplication& webEngineApp(std::string_view resolverRules = ReaderEngineArguments::kResolverRules) {
  static char name[] = "tolvanic-reader-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [resolverRules] {
    prepareReaderWebEngine();
    prepareTestFontSet();
    static ReaderEngineArguments arguments(1, argv, resolverRules);
    auto* made = new QApplication(arguments.argc(), arguments.argv());
    applyTestFontSet();
    createReaderGraphicsContext();
    return made;
  }();
  return *app;
}

}  // namespace tolvanic
