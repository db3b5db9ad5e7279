#pragma once
// The Settings window's language pane: a header, then the "Interface Language" group with a picker of "Follow
// System (<the language in effect>)" and the interface languages, and a footnote. It stores nothing: it shows the
// binding's stored choice and writes a picked entry through the binding at once; the application then switches
// every window to the new language. A stored text that is no language code leaves the picker without a selection.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/support/app_language.h"

class QComboBox;

namespace tolvanic {

class L10n;
class UserDefaults;

/// The interface-language preference as the window reaches it.
struct LanguageBinding {
  std::function<std::string()> get;             // the stored choice, "system" when none is stored
  std::function<void(const std::string&)> set;  // writes a code ("system" to follow the system)
  std::function<AppLanguage()> systemLanguage;  // the system's language, whatever is chosen
};

/// The preference stored in `defaults`, with the system's language as `l10n` resolves it.
LanguageBinding languageBindingFor(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<const L10n> l10n);

/// The languages the picker offers below "Follow System", in table order: each that one of `tables` (the names of
/// the string tables the program carries) serves, and the `chosen` one even without a table of its own.
std::vector<AppLanguage> interfaceLanguageChoices(const std::vector<std::string>& tables,
                                                  std::optional<AppLanguage> chosen);

class LanguageSettingsView : public QWidget {
  Q_OBJECT

 public:
  explicit LanguageSettingsView(LanguageBinding binding, QWidget* parent = nullptr);

  QComboBox* picker() const { return picker_; }

 private:
  void showValue();

  LanguageBinding binding_;
  QComboBox* picker_;
};

}  // namespace tolvanic
