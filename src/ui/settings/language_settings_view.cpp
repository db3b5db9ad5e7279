/*
 * Builds the language pane and works out which languages its picker offers. The constructor lays
 * out the widgets and fills the picker once, while the texts that depend on the current language
 * are written in a follower callback. A user's pick goes through the binding's setter, and
 * showValue() then reads the binding back, so the picker shows what is stored, not what was
 * clicked.
 */
#include "ui/settings/language_settings_view.h"

#include <QComboBox>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/settings/settings_pane_parts.h"
#include "ui/support/language_follower.h"
#include "ui/support/l10n.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {

namespace {

// One matching candidate is enough, and names are compared exactly, letter case included.
bool hasTable(AppLanguage language, const std::vector<std::string>& tables) {
  for (const auto& candidate : localizationCandidates(appLanguageCode(language)))
    if (std::find(tables.begin(), tables.end(), candidate) != tables.end()) return true;
  return false;
}

// Names the language following the system would give, not the one chosen now.
QString followSystemText(AppLanguage system) {
  return L10n::text("Follow System") + QStringLiteral(" (") + QString::fromStdString(appLanguageNativeName(system)) +
         QStringLiteral(")");
}

}  // namespace

LanguageBinding languageBindingFor(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<const L10n> l10n) {
  // The lambdas hold the shared pointers by value, so the defaults and the localiser live at least
  // as long as a copy of the binding does.
  return {[defaults] { return defaults->string(kAppLanguageStorageKey).value_or("system"); },
          [defaults](const std::string& code) { defaults->setString(kAppLanguageStorageKey, code); },
          [l10n] { return l10n->systemLanguage(); }};
}

std::vector<AppLanguage> interfaceLanguageChoices(const std::vector<std::string>& tables,
                                                  std::optional<AppLanguage> chosen) {
  std::vector<AppLanguage> choices;
  for (const auto language : allAppLanguages()) {
    // The picker adds its own first entry for this case, so it is left out here even when it is
    // the chosen one.
    if (language == AppLanguage::system) continue;
    // An empty `chosen` equals no language, which leaves only the languages with a table.
    if (language == chosen || hasTable(language, tables)) choices.push_back(language);
  }
  return choices;
}

LanguageSettingsView::LanguageSettingsView(LanguageBinding binding, QWidget* parent)
    : QWidget(parent), binding_(std::move(binding)) {
  setObjectName(QStringLiteral("settings.detail.language"));
  auto* root = addPaneColumn(
      this, "Language",
      "Choose the language Tolvanic uses across mail, settings, and browser windows. Changes apply immediately.");
  auto* group = addSymbolGroup(root, "globe", "Interface Language");
  // The cast relies on addSymbolGroup() giving its group a QVBoxLayout.
  auto* box = static_cast<QVBoxLayout*>(group->layout());

  picker_ = new QComboBox(group);
  picker_->setObjectName(QStringLiteral("settings.language.picker"));
  picker_->setMaximumWidth(320);
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  const auto stored = binding_.get();
  const auto chosen = appLanguageFromCode(stored);
  // This entry must stay at index 0, where the follower below writes its text; the item data, not
  // the text, is what the binding stores.
  picker_->addItem(QString(), QStringLiteral("system"));
  picker_->insertSeparator(1);
  for (const auto language : interfaceLanguageChoices(builtInLocalizations(), chosen)) {
    picker_->addItem(QString::fromStdString(appLanguageNativeName(language)),
                     QString::fromUtf8(appLanguageCode(language)));
  }
  followLanguage(picker_, [this] {
    picker_->setItemText(0, followSystemText(binding_.systemLanguage()));
    picker_->setAccessibleName(L10n::text("Interface Language"));
    showValue();
  });
  box->addWidget(picker_, 0, Qt::AlignLeading);
  addGroupDivider(group);
  box->addWidget(showLocalizedText(
      makeSecondaryLabel(group),
      "Tolvanic follows the macOS system language by default. Pick a language above to always use it."));
  root->addStretch();

  // Qt emits activated() only for a user's choice, so the setCurrentIndex() in showValue() does
  // not lead back into the setter.
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    binding_.set(picker_->itemData(index).toString().toStdString());
    showValue();
  });
}

// findData() gives -1 when no entry carries the stored code, and setting index -1 clears the
// selection.
void LanguageSettingsView::showValue() {
  // A stored text that names no language selects nothing; absent means following the system.
  picker_->setCurrentIndex(picker_->findData(QString::fromStdString(binding_.get())));
}

}  // namespace tolvanic
