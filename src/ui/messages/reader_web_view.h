#pragma once
// The reader's web view, the page the reader's web module makes (see reader_page.h): shows one HTML document, loads
// it again only when its text changes, and hands out only what the user clicks. A click on an http or https link
// (also one that opens a new window) is cancelled in the view and handed to onOpenLink (dropped without one); every
// other navigation is cancelled, except the load of the view's own document. Forms never submit, whatever window
// they aim at. Nothing runs scripts and nothing opens
// windows (see reader_web_engine.h for the rest of the lock-down). GUI thread only.

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/messages/reader_page.h"

namespace tolvanic {

class MailWebView : public QWebEngineView, public ReaderPage {
  Q_OBJECT

 public:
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
    QString openLinkTitle = QStringLiteral("Open Link");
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

  QWidget* widget() override { return this; }
  // Replaces the callback (also with none).
  void setOnOpenLink(OpenLink onOpenLink) override;
  void setOpenLinkTitle(const QString& title) override { coordinator_->openLinkTitle = title; }
  void showDocument(std::string document) override;
  void dropWaitingDocument() override { waiting_.reset(); }
  const std::optional<std::string>& lastLoadedDocument() const override { return *lastLoadedDocument_; }
  bool hasFinishedLoading() const override { return finished_ && !waiting_; }
  std::size_t documentLoads() const override { return loads_; }
  void setOnLoadEnded(std::function<void()> onLoadEnded) override { onLoadEnded_ = std::move(onLoadEnded); }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void startLoad(std::string document);
  void loadEnded();

  Coordinator* coordinator_;
  // Shared with the engine's read of it (never null).
  std::shared_ptr<const std::optional<std::string>> lastLoadedDocument_;
  QUrl documentUrl_;
  bool finished_ = false;
  bool loading_ = false;                // a load started and not finished
  bool documentLoadRetried_ = false;    // the current document was loaded once more after another load took it
  std::optional<std::string> waiting_;  // the newest document asked for while one loads
  std::size_t loads_ = 0;
  std::function<void()> onLoadEnded_;
};

}  // namespace tolvanic
