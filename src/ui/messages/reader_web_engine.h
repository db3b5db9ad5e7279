#pragma once
// The locked-down web engine behind the reader. Documents are served from memory through our own URL scheme; a
// request interceptor blocks every other URL, so nothing a message holds (images, style sheets, fonts, frames, form
// posts, pings, redirects) reaches the network, whatever the message does to the document's own policy. The profile
// is off the record and shared by every reader page; scripts, plug-ins and storage are off, downloads are refused.
//
// prepareReaderWebEngine() must run before the QApplication is created (it registers the scheme, as root turns off
// the sandbox Chromium cannot start there, and sets up the graphics context the engine shares, left uncreated until
// the first reader page); the rest is used on the GUI thread only.

#include <QByteArray>
#include <QUrl>
#include <string>
#include <string_view>
#include <vector>

class QWebEngineProfile;
class QWebEngineSettings;

namespace tolvanic {

inline constexpr char kReaderScheme[] = "tolvanic-reader";

void prepareReaderWebEngine();

// The arguments for the QApplication of a process that shows the reader: the program's own, then the engine's,
// which the engine reads from the application's arguments after `--webEngineArgs`. The engine answers every host
// name "not found", so nothing a message holds makes it look a name up (a prefetch hint, a link); links still open
// on a click, in the account's browser. Flags set in QTWEBENGINE_CHROMIUM_FLAGS (which would replace these, and
// which the engine splits at spaces) are moved here ahead of ours. Keep the object as long as the QApplication.
// Tests give other rules (the same ones with a name excepted) to prove that the rules are what holds names back.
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
// Creates the shared graphics context set up by prepareReaderWebEngine(), once; every reader page is made after it.
// Creating it loads the OpenGL driver, so an application that opens no message never pays for that.
void createReaderGraphicsContext();

// The one reader profile, made on first use and kept for the life of the application.
QWebEngineProfile* readerProfile();
// The settings every reader page runs with (also applied to the profile's defaults).
void applyReaderSettings(QWebEngineSettings* settings);

// Documents held for the scheme: a fresh address for each document, served until it is released or replaced.
QUrl registerReaderDocument(QByteArray html);
void releaseReaderDocument(const QUrl& url);
bool isReaderDocument(const QUrl& url);

}  // namespace tolvanic
