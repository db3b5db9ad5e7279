#pragma once
// The Settings window's browser runtime pane: whether the runtime is installed and what its manifest records,
// "Reinstall Components" with the installer's newest log lines while it runs, and (with a browser manager) one row
// per account to reset its browser identity after a confirmation.
//
// Contract:
// - The manifest is read each time the pane is shown and again after every reinstall.
// - A reinstall subscribes to the installer's reports before it starts the installation, keeps the 40 newest log
//   lines (phases, completion and failure are not shown), ignores the installation's outcome, and runs to its end
//   after the pane is gone (writing into the pane only while it exists). Reset buttons are disabled meanwhile.
// - The confirmation is window-modal and opened without a nested event loop; Reset starts the deletion and closes
//   at once, its failure ignored; Cancel deletes nothing.
// - Addresses and log lines are plain text.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser_runtime_installer.h"
#include "browser/browser_session_controlling.h"
#include "domain/mail_account.h"
#include "ui/support/gui_executor.h"

class QVBoxLayout;

namespace tolvanic {

inline constexpr std::size_t kRuntimeLogTailLines = 40;
inline constexpr std::size_t kRuntimeLogShownLines = 8;

/// Appends a log line, keeping the newest kRuntimeLogTailLines.
void appendRuntimeLogLine(std::vector<std::string>& tail, std::string line);
/// The installation time as the interface locale writes a medium date and a short time, in local time.
std::string formatRuntimeInstalledAt(Timestamp at, const std::string& localeIdentifier);

class BrowserRuntimeSettingsView : public QWidget {
  Q_OBJECT

 public:
  BrowserRuntimeSettingsView(std::shared_ptr<BrowserRuntimeManaging> runtime,
                             std::shared_ptr<BrowserSessionControlling> manager, std::vector<MailAccount> accounts,
                             GuiExecutor gui, QWidget* parent = nullptr);

  const std::optional<BrowserRuntimeManifest>& manifest() const { return manifest_; }
  bool isReinstalling() const { return isReinstalling_; }
  const std::vector<std::string>& logTail() const { return logTail_; }
  /// The open identity reset confirmation, if any.
  QMessageBox* resetConfirmation() const { return confirmation_; }

  void reinstall();
  void requestReset(const MailAccount& account);
  /// Reads the manifest (done when the pane is shown).
  void loadManifest();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static asio::awaitable<void> runReinstall(QPointer<BrowserRuntimeSettingsView> pane,
                                            std::shared_ptr<BrowserRuntimeManaging> runtime, GuiExecutor gui);
  void render();

  std::shared_ptr<BrowserRuntimeManaging> runtime_;
  std::shared_ptr<BrowserSessionControlling> manager_;
  std::vector<MailAccount> accounts_;
  GuiExecutor gui_;
  std::optional<BrowserRuntimeManifest> manifest_;
  bool isReinstalling_ = false;
  std::vector<std::string> logTail_;
  QPointer<QMessageBox> confirmation_;
  std::optional<Task<void>> manifestLoad_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace tolvanic
