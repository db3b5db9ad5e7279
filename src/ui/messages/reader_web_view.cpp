#include "ui/messages/reader_web_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <functional>

#include "common/ascii.h"
#include "ui/messages/reader_web_engine.h"

namespace tolvanic {
namespace {

// The parent, once the reader's profile exists: the engine starts with it, and nothing must start it before.
QWidget* withReaderProfile(QWidget* parent) {
  readerProfile();
  return parent;
}

bool isWebLink(const QUrl& url) {
  const std::string scheme = asciiLowered(url.scheme().toStdString());
  return scheme == "http" || scheme == "https";
}

// Takes the first navigation of a window the document asked for only to learn what it is: the engine tells a link
// from a form there, and not in the request for the window. Only a user's click on a web link is handed out; a form's
// submission (any method or target, by button, image or Enter) and anything else go nowhere. It never loads anything
// and goes after that first navigation, or with its opener.
class NewWindowProbe final : public QWebEnginePage {
 public:
  NewWindowProbe(QObject* opener, bool userInitiated, std::function<void(const QUrl&)> handOut)
      : QWebEnginePage(readerProfile(), opener), userInitiated_(userInitiated), handOut_(std::move(handOut)) {
    applyReaderSettings(settings());
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
    if (userInitiated_ && type == NavigationTypeLinkClicked) {
      if (const auto link = MailWebView::Coordinator::navigationDecision(type, url).handOut) handOut_(*link);
    }
    userInitiated_ = false;
    deleteLater();
    return false;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  bool userInitiated_;
  std::function<void(const QUrl&)> handOut_;
};

}  // namespace

MailWebView::Coordinator::Decision MailWebView::Coordinator::navigationDecision(NavigationType type, const QUrl& url) {
  const bool web = !url.isEmpty() && isWebLink(url);
  if (type == NavigationTypeLinkClicked) return {false, web ? std::optional(url) : std::nullopt};
  return {!web, std::nullopt};
}

MailWebView::Coordinator::Coordinator(QObject* parent) : QWebEnginePage(readerProfile(), parent) {
  applyReaderSettings(settings());
  setBackgroundColor(Qt::transparent);
  connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
    setFeaturePermission(origin, feature, PermissionDeniedByUser);
  });
  connect(this, &QWebEnginePage::fullScreenRequested, this,
          [](QWebEngineFullScreenRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  // What asks for a new window (a link or a form with a target, a middle click) never gets one; a user's click on a
  // web link is handed out like any other, a form never.
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
    request.openIn(new NewWindowProbe(this, request.isUserInitiated(), [this](const QUrl& url) { handOut(url); }));
  });
}

bool MailWebView::Coordinator::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  const Decision decision = navigationDecision(type, url);
  if (decision.handOut) handOut(*decision.handOut);
  // Stricter than the table: the only navigation that goes ahead is the one load of our own document, so a refresh
  // directive, a form or a frame cannot replace it with anything, not even with a non-web address.
  if (!decision.allow || !isMainFrame || pendingDocument.isEmpty() || url != pendingDocument) return false;
  pendingDocument = QUrl();
  return true;
}

QWebEnginePage* MailWebView::Coordinator::createWindow(WebWindowType) { return nullptr; }

void MailWebView::Coordinator::handOut(const QUrl& url) {
  if (!onOpenLink) return;
  // Out of the engine's call first: the receiver may open windows or replace this view.
  QMetaObject::invokeMethod(
      this,
      [this, url] {
        if (onOpenLink) onOpenLink(url);
      },
      Qt::QueuedConnection);
}

MailWebView::MailWebView(QWidget* parent)
    : QWebEngineView(withReaderProfile(parent)),
      coordinator_(new Coordinator(this)),
      lastLoadedDocument_(std::make_shared<const std::optional<std::string>>()) {
  setPage(coordinator_);
  setAcceptDrops(false);
  connect(coordinator_, &QWebEnginePage::loadFinished, this, [this] {
    // A form the user sent off in the page before stays pending in the engine until the next load, then starts and
    // is cancelled, taking that load with it: the document asked for is loaded once more rather than never.
    if (loading_ && !waiting_ && !documentLoadRetried_ && coordinator_->url() != documentUrl_) {
      documentLoadRetried_ = true;
      coordinator_->pendingDocument = documentUrl_;
      coordinator_->load(documentUrl_);
      return;
    }
    loadEnded();
  });
  // A renderer that ends mid-load finishes nothing: what waits starts in the next one.
  connect(coordinator_, &QWebEnginePage::renderProcessTerminated, this, &MailWebView::loadEnded);
}

MailWebView::~MailWebView() {
  if (!documentUrl_.isEmpty()) releaseReaderDocument(documentUrl_);
}

void MailWebView::setOnOpenLink(OpenLink onOpenLink) { coordinator_->onOpenLink = std::move(onOpenLink); }

void MailWebView::showDocument(std::string document) {
  if (*lastLoadedDocument_ && **lastLoadedDocument_ == document) {
    waiting_.reset();  // the one loading, or loaded, is the one wanted again
    return;
  }
  // While a document loads, one asked for after it waits, and one asked for after that takes its place: only the
  // newest starts next, so a burst of selections loads two documents, not one each.
  if (loading_) {
    waiting_ = std::move(document);
    return;
  }
  startLoad(std::move(document));
}

void MailWebView::startLoad(std::string document) {
  if (!documentUrl_.isEmpty()) releaseReaderDocument(documentUrl_);
  lastLoadedDocument_ = std::make_shared<const std::optional<std::string>>(std::move(document));
  documentUrl_ =
      registerReaderDocument(std::shared_ptr<const std::string>(lastLoadedDocument_, &**lastLoadedDocument_));
  finished_ = false;
  coordinator_->pendingDocument = documentUrl_;
  ++loads_;
  loading_ = true;
  documentLoadRetried_ = false;
  coordinator_->load(documentUrl_);
}

void MailWebView::loadEnded() {
  loading_ = false;
  if (waiting_) {
    std::string next = std::move(*waiting_);
    waiting_.reset();
    startLoad(std::move(next));
  } else if (coordinator_->url() == documentUrl_) {
    finished_ = true;
  }
  if (onLoadEnded_) onLoadEnded_();
}

void MailWebView::contextMenuEvent(QContextMenuEvent* event) {
  // Only what makes sense for a message: no reload, back, save, view source or inspect.
  const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
  QMenu menu(this);
  menu.addAction(page()->action(QWebEnginePage::Copy));
  menu.addAction(page()->action(QWebEnginePage::SelectAll));
  if (request && !request->linkUrl().isEmpty()) {
    const QUrl link = request->linkUrl();
    menu.addSeparator();
    menu.addAction(page()->action(QWebEnginePage::CopyLinkToClipboard));
    if (isWebLink(link)) {
      menu.addAction(coordinator_->openLinkTitle, this, [this, link] {
        if (coordinator_->onOpenLink) coordinator_->onOpenLink(link);
      });
    }
  }
  menu.exec(event->globalPos());
}

}  // namespace tolvanic

// The module's entry point (see reader_page.h).
extern "C" Q_DECL_EXPORT tolvanic::ReaderPage* tolvanic_reader_page_v3(QWidget* parent) {
  return new tolvanic::MailWebView(parent);
}
