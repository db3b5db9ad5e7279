#pragma once
// A page of the reader's web engine, showing one document. The engine lives in a module of its own
// (libtolvanic_reader_web.so, see reader_engine_start.h), loaded when the reader first shows a document, so that a
// start that shows none neither loads nor relocates it: this interface is all the application sees of it, and it
// passes everything the page needs (texts, the link callback) through it. GUI thread only.

#include <QString>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tolvanic {

class ReaderPage {
 public:
  using OpenLink = std::function<void(const QUrl&)>;

  virtual ~ReaderPage() = default;
  // The page's widget; deleting it (or its parent) deletes the page.
  virtual QWidget* widget() = 0;
  // Receives the web links the user clicks or opens from the context menu; without one they are dropped.
  virtual void setOnOpenLink(OpenLink onOpenLink) = 0;
  // The context menu's "Open Link" in the interface's language.
  virtual void setOpenLinkTitle(const QString& title) = 0;
  // Shows `document` as given, loading it unless exactly that text is already loaded. While a document loads, the
  // one asked for next waits, and one asked for after that takes its place: only the newest starts next.
  virtual void showDocument(std::string document) = 0;
  // Drops the document that waits for the present load to end: the one the page loads or shows stays.
  virtual void dropWaitingDocument() = 0;
  virtual const std::optional<std::string>& lastLoadedDocument() const = 0;
  // The engine has finished loading the last document asked for (successfully or not).
  virtual bool hasFinishedLoading() const = 0;
  // How many documents the page has started to load since it was made.
  virtual std::size_t documentLoads() const = 0;
  // Called each time a load ends (successfully or not), after the page has noted it; replaces the one before.
  virtual void setOnLoadEnded(std::function<void()> onLoadEnded) = 0;
};

// The module's one entry point, an extern "C" function of this name and type. The name carries the interface's
// version: a module built against another version of this header is not taken.
inline constexpr char kReaderPageFactory[] = "tolvanic_reader_page_v3";
using ReaderPageFactory = ReaderPage* (*)(QWidget* parent);

}  // namespace tolvanic
