#pragma once

#include <QDialog>
#include <functional>

#include "domain/mail_account.h"

class QLineEdit;

// The sheet that renames one account locally: its address, a field holding the alias, a caption naming the
// fallback, Cancel (Escape) and Save (Return, or submitting the field). Save hands the text exactly as typed to
// onSave and closes; Cancel closes without it.
namespace tolvanic {

class AccountAliasEditor : public QDialog {
  Q_OBJECT

 public:
  AccountAliasEditor(MailAccount account, const QString& alias, std::function<void(const QString&)> onSave,
                     QWidget* parent = nullptr);

  QLineEdit* aliasField() const { return field_; }
  void save();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  MailAccount account_;
  std::function<void(const QString&)> onSave_;
  QLineEdit* field_ = nullptr;
};

class UserDefaults;

// Opens the editor for the account with its current display name, and on Save writes the alias to the preferences.
AccountAliasEditor* openAccountAliasEditor(UserDefaults& defaults, const MailAccount& account, QWidget* parent);

}  // namespace tolvanic
