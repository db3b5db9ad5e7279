#pragma once
// The reader's web view: shows one HTML document, loads it again only when its text changes, and hands out only
// what the user clicks. A click on an http or https link (also one that opens a new window) is cancelled in the
// view and handed to onOpenLink; every other navigation is cancelled, except the load of the view's own document.
// Nothing runs scripts and nothing opens windows (see reader_web_engine.h for the rest of the lock-down).
// GUI thread only.

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <optional>
#include <string>

namespace tolvanic {

class MailWebView : public QWebEngineView {
  Q_OBJECT

 public:
  using OpenLink = std::function<void(const QUrl&)>;

  // The page: the navigation policy and the link hand-out.
  class Coordinator : public QWebEnginePage {
   public:
    struct Decision {
      bool allow = false;
      std::optional<QUrl> handOut;
      friend bool operator==(const Decision&, const Decision&) = default;
    };
    // Link activations are always cancelled and hand out exactly http and https (any letter case) unchanged;
    // other navigations to http or https are cancelled; everything else is allowed. An empty URL stands for none.
    static Decision navigationDecision(NavigationType type, const QUrl& url);

    explicit Coordinator(QObject* parent);
    OpenLink onOpenLink;
    // The document the view asked for; the one navigation allowed besides the table's cancellations.
    QUrl pendingDocument;

   protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // The engine's console notes quote message content (refused addresses); they stay out of the logs.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

   private:
    void handOut(const QUrl& url);
  };

  explicit MailWebView(QWidget* parent = nullptr);
  ~MailWebView() override;

  Coordinator* coordinator() const { return coordinator_; }
  // Replaces the callback (also with none).
  void setOnOpenLink(OpenLink onOpenLink);
  // Shows `document` in the given appearance, loading it unless exactly that text is already loaded.
  void setRenderedDocument(const std::string& document, bool dark);
  const std::optional<std::string>& lastLoadedDocument() const { return lastLoadedDocument_; }
  // The engine has finished loading the last document (successfully or not).
  bool hasFinishedLoading() const { return finished_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void loadDocumentIfNeeded(std::string served);

  Coordinator* coordinator_;
  std::optional<std::string> lastLoadedDocument_;
  QUrl documentUrl_;
  bool finished_ = false;
};

}  // namespace tolvanic
