#pragma once
// The account form: the Email section (address, provider, authentication, password with its Gmail and Zoho help,
// the Microsoft sign-in rows), the Connection section, the Server Settings section (the six server fields) and the
// save row, all bound to one AccountDetailViewModel. The Settings window places it; it can also stand alone in a
// window of its own.
//
// Contract:
// - GUI thread only. The form keeps no state of its own: every control follows the model's changed() signal. A
//   language change builds the form again around the same model, so what was typed and picked stays.
// - Passwords show only as a secure field; no label, tooltip or error line ever carries one. Texts from the model,
//   profiles and servers are plain text.
// - Pages of the account (Gmail set-up, the Microsoft verification page) open only in the account's own browser
//   through the hand-off; the Zoho help links are public help pages and open in the system browser.
// - Closing the form of a new account that was never saved cleans up its browser; a saved account keeps it.
// - The form's windowTitle is the saved account's address, from the opening of a saved account's form or from a
//   new account's first save; empty until then. A window built around the form follows windowTitleChanged.
// - "Delete Account…" is offered only for a saved account whose host gave onDelete; it asks in a window-modal
//   confirmation naming the saved address, and only its destructive button calls onDelete. Deleting, and telling a
//   failure, is the host's.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/accounteditor/account_browser_handoff.h"
#include "ui/accounteditor/account_detail_view_model.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QPushButton;
class QStackedLayout;
class QMessageBox;

namespace tolvanic {

class AccountDetailView : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    std::shared_ptr<BrowserSessionControlling> browserManager;
    std::optional<PendingAccountBrowsers> pendingAccountBrowsers;
    std::function<void(Uuid)> openWindow;            // shows the account's browser window
    std::function<asio::awaitable<void>()> onSaved;  // awaited after every successful save
    std::function<void(Uuid)> onEditExisting;        // shows the saved account that has the typed address
    std::function<void()> onDelete;                  // deletes the saved account; none: no deletion offered
  };

  AccountDetailView(AccountDetailViewModel* model, Services services, QWidget* parent = nullptr);
  ~AccountDetailView() override;

  AccountDetailViewModel* model() const { return model_; }
  AccountBrowserHandoff& browserHandoff() { return *handoff_; }
  // The action of "Save Account"; never throws.
  asio::awaitable<void> saveAccount();
  // The action of "Delete Account…": opens the confirmation (once).
  void requestDeletion();
  QMessageBox* deletionConfirmation() const;

 protected:
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void build();
  void refresh();
  void leave();
  QWidget* buildEmailSection();
  QWidget* buildConnectionSection();
  QWidget* buildServerSection();
  void refreshConnection();
  // The form's values as one text, to tell whether it changed since the last save.
  std::string formFingerprint() const;

  QPointer<AccountDetailViewModel> model_;
  Services services_;
  std::shared_ptr<AccountBrowserHandoff> handoff_;  // shared with the tasks it serves
  std::shared_ptr<CancellationSource> gmailOperation_;
  bool left_ = false;

  QWidget* frame_ = nullptr;  // the scrolling form and the save row below it
  QScrollArea* scroll_ = nullptr;

  QLineEdit* email_ = nullptr;
  QLabel* detected_ = nullptr;
  QWidget* providerRow_ = nullptr;  // the detection or the picker, one at a time, at the taller one's height
  QStackedLayout* providerPages_ = nullptr;
  QLabel* providerTitle_ = nullptr;
  QWidget* providerPicker_ = nullptr;
  QComboBox* provider_ = nullptr;
  QComboBox* authentication_ = nullptr;
  QWidget* microsoftRows_ = nullptr;
  QPushButton* signIn_ = nullptr;
  QPushButton* signInCancel_ = nullptr;
  QLabel* signInError_ = nullptr;
  QLabel* registrationNote_ = nullptr;
  QWidget* signInProgress_ = nullptr;
  QLabel* userCode_ = nullptr;
  QLabel* signInMessage_ = nullptr;
  QPushButton* verificationLink_ = nullptr;
  QLabel* passwordTitle_ = nullptr;
  QLineEdit* password_ = nullptr;
  QWidget* gmailRows_ = nullptr;
  QWidget* gmailProgress_ = nullptr;
  QLabel* gmailMessage_ = nullptr;
  QWidget* zohoRows_ = nullptr;
  QLabel* zohoHint_ = nullptr;
  QLineEdit* imapHost_ = nullptr;
  QLineEdit* imapPort_ = nullptr;
  QComboBox* imapSecurity_ = nullptr;
  QLineEdit* smtpHost_ = nullptr;
  QLineEdit* smtpPort_ = nullptr;
  QComboBox* smtpSecurity_ = nullptr;
  QGroupBox* connection_ = nullptr;
  QComboBox* mode_ = nullptr;
  QLabel* connectionHint_ = nullptr;
  QWidget* profileRow_ = nullptr;
  QLabel* profileTitle_ = nullptr;
  QComboBox* profile_ = nullptr;
  QWidget* nodeRow_ = nullptr;
  QComboBox* node_ = nullptr;
  QLabel* inactiveNode_ = nullptr;  // why the chosen node will not connect while another is active
  // What the node list was built from: the model's profile list and the profile whose nodes it lists.
  struct NodeListSource {
    std::uint64_t profilesRevision = 0;
    std::optional<Uuid> profileID;
    friend bool operator==(const NodeListSource&, const NodeListSource&) = default;
  };
  std::optional<NodeListSource> nodeListSource_;
  std::optional<std::optional<std::string>> shownNodeName_;  // the node the list shows as chosen
  QPushButton* save_ = nullptr;
  QPushButton* delete_ = nullptr;
  std::string savedAddress_;  // what the deletion confirmation names
  QLabel* error_ = nullptr;
  QWidget* savingIndicator_ = nullptr;
  QLabel* saveNote_ = nullptr;
  std::optional<std::string> savedForm_;  // the form as last saved
  QPointer<QMessageBox> duplicateAlert_;
  QPointer<QMessageBox> deletionConfirmation_;
};

}  // namespace tolvanic
