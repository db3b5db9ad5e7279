/*
 * Builds one radio button per appearance case and keeps the checked button, the description and
 * the icon colours in step with the binding and the palette. A click writes through the binding,
 * then showValue() reads the value back and sets button and text from it. A palette change runs
 * outlineChoices(), which tints the picker and redraws the icons. The enum value doubles as the
 * button id, which links the group and the binding in both directions.
 */
#include "ui/settings/appearance_settings_view.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/settings/settings_pane_parts.h"
#include "ui/support/l10n.h"
#include "ui/support/language_follower.h"
#include "ui/support/mail_palette.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

AppearanceSettingsView::AppearanceSettingsView(AppearanceBinding binding, QWidget* parent)
    : QWidget(parent), binding_(std::move(binding)) {
  setObjectName(QStringLiteral("settings.detail.appearance"));
  auto* root =
      addPaneColumn(this, "Appearance", "Choose how Tolvanic looks across mail, settings, and browser windows.");
  auto* group = addSymbolGroup(root, "paintbrush", "Theme");
  auto* box = static_cast<QVBoxLayout*>(group->layout());

  auto* picker = new QWidget(group);
  picker_ = picker;
  picker->setObjectName(QStringLiteral("settings.appearance.picker"));
  auto* pickerColumn = new QVBoxLayout(picker);
  pickerColumn->setContentsMargins(0, 0, 0, 0);
  choices_ = new QButtonGroup(this);
  for (const auto appearance : kAllAppAppearances) {
    auto* option = new QRadioButton(picker);
    followLanguage(option,
                   [option, appearance] { option->setText(QString::fromStdString(appAppearanceTitle(appearance))); });
    option->setObjectName(QString::fromUtf8(appAppearanceRawValue(appearance)));
    option->setIcon(symbolIcon(appAppearanceSymbolName(appearance), palette().color(QPalette::WindowText), 16));
    choices_->addButton(option, static_cast<int>(appearance));
    pickerColumn->addWidget(option);
  }
  box->addWidget(picker);
  addGroupDivider(group);
  detail_ = makeSecondaryLabel(group);
  detail_->setObjectName(QStringLiteral("settings.appearance.detail"));
  box->addWidget(detail_);
  root->addStretch();

  // idClicked comes from a user's click and not from setChecked(), so showValue() can check a
  // button without writing to the binding again.
  connect(choices_, &QButtonGroup::idClicked, this, [this](int id) {
    binding_.set(static_cast<AppAppearance>(id));
    showValue();
  });
  followLanguage(detail_, [this] { showValue(); });
  outlineChoices();
}

void AppearanceSettingsView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) outlineChoices();
  QWidget::changeEvent(event);
}

void AppearanceSettingsView::outlineChoices() {
  // The style draws a radio button's ring a shade darker than the window: on a dark window, nearly black on black.
  // The picker's window tone sits between the window and its text; the picker fills no background of its own.
  const QPalette outer = palette();
  const QColor window = outer.color(QPalette::Window);
  const QColor text = outer.color(QPalette::WindowText);
  // Integer blend per channel, 45% window and 55% text: 30 and 240 give (1350 + 13200) / 100 =
  // 145.
  const auto mix = [](int a, int b) { return (a * 45 + b * 55) / 100; };
  // The two colours come from the pane's palette, not the picker's, because the picker already
  // carries the last blend. Mixing 145 with 240 again would give 197, drifting towards the text
  // with each run.
  QPalette tinted = picker_->palette();
  tinted.setColor(QPalette::Window, QColor(mix(window.red(), text.red()), mix(window.green(), text.green()),
                                           mix(window.blue(), text.blue())));
  picker_->setPalette(tinted);
  for (auto* option : choices_->buttons()) {
    const auto appearance = static_cast<AppAppearance>(choices_->id(option));
    option->setIcon(symbolIcon(appAppearanceSymbolName(appearance), text, 16));
  }
}

void AppearanceSettingsView::showValue() {
  const auto value = binding_.get();
  // A value without a button leaves the checked choice as it was, while the description still
  // follows the value.
  if (auto* button = choices_->button(static_cast<int>(value))) button->setChecked(true);
  detail_->setText(QString::fromStdString(appAppearanceDetail(value)));
}

}  // namespace tolvanic
