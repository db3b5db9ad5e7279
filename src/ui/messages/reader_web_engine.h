#pragma once
// The locked-down web engine behind the reader, part of the reader's web module (see reader_engine_start.h for how
// the application prepares and loads it). Documents come from memory, in their own data address or through our own
// URL scheme; a request interceptor blocks every other URL, so nothing a message holds (images, style sheets, fonts,
// frames, form posts, pings, redirects) reaches the network, whatever the message does to the document's own
// policy. The profile is off the record and shared by every reader page; scripts, plug-ins and storage are off,
// downloads are refused. GUI thread only, in a QApplication prepared by prepareReaderWebEngine().

#include <QUrl>
#include <memory>
#include <string>

class QWebEngineProfile;
class QWebEngineSettings;

namespace tolvanic {

inline constexpr char kReaderScheme[] = "tolvanic-reader";

// The one reader profile, made on first use (after registering the scheme, which the engine takes only before it
// starts) and kept for the life of the application.
QWebEngineProfile* readerProfile();
// The settings every reader page runs with (also applied to the profile's defaults).
void applyReaderSettings(QWebEngineSettings* settings);

// Documents held for the pages: an address for each document, let through until it is released as often as it was
// registered. A small document is its own address (a data URL: the engine reads it without a request back to this
// thread); a larger one gets a fresh address of our scheme, served from its text, which is shared, not copied, with
// whoever holds it (a page, a request that reads it).
QUrl registerReaderDocument(std::shared_ptr<const std::string> html);
void releaseReaderDocument(const QUrl& url);
bool isReaderDocument(const QUrl& url);

}  // namespace tolvanic
