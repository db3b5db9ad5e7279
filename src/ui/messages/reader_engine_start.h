#pragma once
// The reader's web engine as the application starts it. The engine and its page live in a module of their own
// (libtolvanic_reader_web.so) that neither the program nor anything it loads at start links: the dynamic loader
// would otherwise spend a good part of the start relocating the engine before main(). The module is loaded when the
// reader first shows a document.
//
// prepareReaderWebEngine() must run before the QApplication is created: as root it turns off the sandbox Chromium
// cannot start there, settles the engine's flags, and sets up the graphics context the engine shares, left
// uncreated until the first reader page. None of it needs the engine itself.

#include <QString>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace tolvanic {

class ReaderPage;

void prepareReaderWebEngine();

// The arguments for the QApplication of a process that shows the reader: the program's own, then the engine's,
// which the engine reads from the application's arguments after `--webEngineArgs` when it starts. The engine answers
// every host name "not found", so nothing a message holds makes it look a name up (a prefetch hint, a link); links
// still open on a click, in the account's browser. Flags set in QTWEBENGINE_CHROMIUM_FLAGS (which would replace
// these, and which the engine splits at spaces) are moved here ahead of ours. Keep the object as long as the
// QApplication. Tests give other rules (the same ones with a name excepted) to prove that the rules are what holds
// names back.
class ReaderEngineArguments {
 public:
  static constexpr std::string_view kResolverRules = "MAP * ~NOTFOUND";
  ReaderEngineArguments(int argc, char** argv, std::string_view resolverRules = kResolverRules);
  ReaderEngineArguments(const ReaderEngineArguments&) = delete;
  ReaderEngineArguments& operator=(const ReaderEngineArguments&) = delete;
  int& argc() { return count_; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<char*> pointers_;
  int count_ = 0;
};

// Creates the shared graphics context set up by prepareReaderWebEngine(), once; every reader page is made after it
// (createReaderPage() does so). Creating it loads the OpenGL driver, so an application that opens no message never
// pays for that.
void createReaderGraphicsContext();

// The module's file, and where it is looked for: lib/tolvanic/ beside the program's bin/ (as installed), then, for a
// program that runs from its build tree (the application, the tests, the benchmarks), the module of that tree.
inline constexpr char kReaderModuleFile[] = "libtolvanic_reader_web.so";
std::vector<QString> readerModuleCandidates(const QString& programDirectory);

// A new reader page in `parent`, made by the module, which is loaded (and the engine with it) on the first call.
// Null when the module cannot be loaded or is not the one this program was built with; the reason is logged once.
ReaderPage* createReaderPage(QWidget* parent);

}  // namespace tolvanic
