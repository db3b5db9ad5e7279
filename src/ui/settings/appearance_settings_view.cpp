#include "ui/settings/appearance_settings_view.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/proxies/proxy_form_support.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
  auto* label = makePlainLabel(text, parent);
  label->setWordWrap(true);
  useSecondaryColor(label);
  return label;
}

}  // namespace

AppearanceSettingsView::AppearanceSettingsView(AppearanceBinding binding, QWidget* parent)
    : QWidget(parent), binding_(std::move(binding)) {
  setObjectName(QStringLiteral("settings.detail.appearance"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(24, 24, 24, 24);
  root->setSpacing(20);

  auto* header = new QVBoxLayout;
  header->setSpacing(5);
  auto* title = makePlainLabel(L10n::text("Appearance"), this);
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  header->addWidget(title);
  header->addWidget(
      secondaryLabel(L10n::text("Choose how Tolvanic looks across mail, settings, and browser windows."), this));
  root->addLayout(header);

  // A group box title cannot carry an icon, so the label is a row of its own.
  auto* group = new QGroupBox(this);
  auto* box = new QVBoxLayout(group);
  auto* label = new QHBoxLayout;
  auto* icon = new QLabel(group);
  icon->setPixmap(symbolPixmap("paintbrush", palette().color(QPalette::WindowText), 16, devicePixelRatioF()));
  label->addWidget(icon);
  label->addWidget(makePlainLabel(L10n::text("Theme"), group));
  label->addStretch();
  box->addLayout(label);

  auto* picker = new QWidget(group);
  picker->setObjectName(QStringLiteral("settings.appearance.picker"));
  auto* pickerColumn = new QVBoxLayout(picker);
  pickerColumn->setContentsMargins(0, 0, 0, 0);
  choices_ = new QButtonGroup(this);
  for (const auto appearance : kAllAppAppearances) {
    auto* option = new QRadioButton(QString::fromStdString(appAppearanceTitle(appearance)), picker);
    option->setObjectName(QString::fromUtf8(appAppearanceRawValue(appearance)));
    option->setIcon(symbolIcon(appAppearanceSymbolName(appearance), palette().color(QPalette::WindowText), 16));
    choices_->addButton(option, static_cast<int>(appearance));
    pickerColumn->addWidget(option);
  }
  box->addWidget(picker);
  box->addSpacing(4);
  auto* divider = new QFrame(group);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  box->addWidget(divider);
  box->addSpacing(4);
  detail_ = secondaryLabel({}, group);
  detail_->setObjectName(QStringLiteral("settings.appearance.detail"));
  box->addWidget(detail_);
  root->addWidget(group);
  root->addStretch();

  connect(choices_, &QButtonGroup::idClicked, this, [this](int id) {
    binding_.set(static_cast<AppAppearance>(id));
    showValue();
  });
  showValue();
}

void AppearanceSettingsView::showValue() {
  const auto value = binding_.get();
  if (auto* button = choices_->button(static_cast<int>(value))) button->setChecked(true);
  detail_->setText(QString::fromStdString(appAppearanceDetail(value)));
}

}  // namespace tolvanic
