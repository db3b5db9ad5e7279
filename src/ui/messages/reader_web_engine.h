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

class QWebEngineProfile;
class QWebEngineSettings;

namespace tolvanic {

inline constexpr char kReaderScheme[] = "tolvanic-reader";

void prepareReaderWebEngine();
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
