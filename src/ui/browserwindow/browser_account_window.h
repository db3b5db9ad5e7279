#pragma once
// Names (README): `Camoufox…` is the account browser, which runs Debian's Chromium.

#include <QWidget>
#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "async/task.h"
#include "browser/browser_runtime_installer.h"
#include "browser/browser_session_controlling.h"
#include "domain/mail_account.h"
#include "ui/support/gui_executor.h"

class QMenuBar;

// One account's browser window. It never starts a browser: when shown it attaches its session model to whatever
// session the manager has for the account (events and snapshot) and follows the runtime installation when the runtime
// is missing; whoever opens a page for the account launches the browser. Closing the window closes the account's
// session. The account it shows (title, name, route) is a saved account with the id, else the pending one of the
// account editor, else none; it is looked up once per showing. A language change re-reads every text in place and
// keeps the session.
namespace tolvanic {

class BrowserSessionViewModel;
class BrowserWindowContent;

struct BrowserWindowServices {
  std::shared_ptr<BrowserSessionControlling> manager;
  std::shared_ptr<BrowserRuntimeProviding> runtime;
  // Every saved account (may fail; a failure counts as none matching).
  std::function<asio::awaitable<std::vector<MailAccount>>()> loadAccounts;
  // The account editor's unsaved account of an id; may be empty.
  std::function<asio::awaitable<std::optional<MailAccount>>(Uuid)> pendingAccount;
  GuiExecutor gui;
  // Where page pictures are decoded (a worker pool).
  asio::any_io_executor decoder;
};

class BrowserAccountWindow : public QWidget {
  Q_OBJECT
 public:
  // The smallest the content below the menu bar becomes; larger where it needs more in the fonts and language in use.
  static constexpr int kMinimumWidth = 720;
  static constexpr int kMinimumHeight = 480;

  BrowserAccountWindow(Uuid accountID, BrowserWindowServices services, QWidget* parent = nullptr);
  ~BrowserAccountWindow() override;

  // Puts the application's menu bar on top of the window.
  void setMenuBar(QMenuBar* bar);
  void retranslate();

  Uuid accountID() const { return accountID_; }
  const std::optional<MailAccount>& account() const { return account_; }
  BrowserSessionViewModel* model() const { return model_; }
  BrowserWindowContent* content() const { return content_; }
  // Whether the first account look-up of the latest showing has ended.
  bool accountLoaded() const { return accountLoaded_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void fitPage();
  void setAccount(std::optional<MailAccount> account);
  static asio::awaitable<void> loadAccount(QPointer<BrowserAccountWindow> window, BrowserWindowServices services,
                                           Uuid accountID);
  static asio::awaitable<void> checkRuntime(QPointer<BrowserSessionViewModel> model,
                                            std::shared_ptr<BrowserRuntimeProviding> runtime);

  Uuid accountID_;
  BrowserWindowServices services_;
  std::optional<MailAccount> account_;
  bool accountLoaded_ = false;
  bool attached_ = false;
  bool pageFitted_ = false;  // grown to the page once since shown
  QSize openedSize_;         // as shown; a size the user gives it differs
  BrowserSessionViewModel* model_;
  BrowserWindowContent* content_;
  Task<void> loadTask_;
};

}  // namespace tolvanic
