#include "ui/proxies/rotation_settings_view.h"

#include <QFormLayout>
#include <QPointer>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/proxies/proxy_form_support.h"
#include "ui/support/bidi_text.h"
#include "ui/support/elided_label.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/plain_text.h"
#include "ui/support/popover.h"

namespace tolvanic {

namespace {

QString nameOrDash(const std::optional<std::string>& name) {
  return name ? QString::fromStdString(*name) : QStringLiteral("\u2014");
}

}  // namespace

RotationSettingsView::RotationSettingsView(std::shared_ptr<PrototypeCoordinating> coordinator, Uuid accountID,
                                           std::optional<std::string> nodeName, GuiExecutor gui, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::make_shared<RotationSettingsViewModel>(std::move(coordinator), gui)),
      accountID_(accountID),
      nodeName_(std::move(nodeName)),
      gui_(gui) {
  setFixedWidth(360);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  section_ = new QGroupBox(this);
  auto* rows = new QFormLayout(section_);
  // A node's name is any length: one line cut in the middle with "…", whole in its tooltip. A wrapped name was
  // given the height of the lines it took at the form's first width, and cut at its foot once it took one more.
  bound_ = new ElidedLabel(Qt::ElideMiddle, section_, true);
  addPlainRow(rows, L10n::text("Bound node"), bound_);
  activeName_ = new ElidedLabel(Qt::ElideMiddle, section_, true);
  addPlainRow(rows, L10n::text("Active node"), activeName_);
  // Without an active node, a dash there and the reason on a row of the form's whole width below, where it wraps.
  active_ = makeFootnoteLabel({}, false, section_);
  active_->setObjectName(QStringLiteral("rotation.noActiveNode"));
  rows->addRow(active_);
  enabled_ = new QCheckBox(L10n::text("Enable scheduled rotation"), section_);
  enabled_->setObjectName(QStringLiteral("rotation.enabled"));
  rows->addRow(enabled_);
  intervalRow_ = new QWidget(section_);
  auto* intervalLine = new QHBoxLayout(intervalRow_);
  intervalLine->setContentsMargins(0, 0, 0, 0);
  auto* intervalLabel = new QLabel(L10n::text("Interval (minutes)"), intervalRow_);
  intervalLabel->setTextFormat(Qt::PlainText);
  interval_ = new QLineEdit(intervalRow_);
  interval_->setObjectName(QStringLiteral("rotation.interval"));
  intervalLabel->setBuddy(interval_);  // the field is read by its label
  intervalLine->addWidget(intervalLabel);
  intervalLine->addWidget(interval_, 1);
  rows->addRow(intervalRow_);
  auto* save = new QPushButton(L10n::text("Save"), section_);
  save->setObjectName(QStringLiteral("rotation.save"));
  rotate_ = new QPushButton(L10n::text("Rotate Now"), section_);
  auto* rotate = rotate_;
  rotate->setObjectName(QStringLiteral("rotation.rotateNow"));
  // The two actions side by side at the trailing edge, as a popover's buttons are, not stacked as fields.
  actions_ = new QWidget(section_);
  auto* actions = new QHBoxLayout(actions_);
  actions->setContentsMargins(0, 0, 0, 0);
  actions->addStretch(1);
  actions->addWidget(rotate);
  actions->addWidget(save);
  save->setDefault(true);
  rows->addRow(actions_);
  // In place of the toggle and the actions for a manual node, which has no other node to switch to.
  cannotRotate_ = makeFootnoteLabel(
      L10n::text("This account uses a manual SOCKS5 node: it is a single exit, with no other node to rotate to."),
      false, section_);
  cannotRotate_->setObjectName(QStringLiteral("rotation.cannotRotate"));
  rows->addRow(cannotRotate_);
  status_ = makeFootnoteLabel({}, false, section_);
  status_->setObjectName(QStringLiteral("rotation.status"));
  saveError_ = makeFootnoteLabel({}, true, section_);
  saveError_->setObjectName(QStringLiteral("rotation.saveError"));
  rows->addRow(status_);
  rows->addRow(saveError_);
  column->addWidget(section_);
  auto* note = new QGroupBox(this);
  auto* noteColumn = new QVBoxLayout(note);
  noteColumn->addWidget(makeCaptionLabel(
      L10n::text("Accounts are permanently bound to their node. While rotation is on, the profile has one active "
                 "node: only accounts bound to it send and receive mail, and rotation moves it between the nodes "
                 "accounts are bound to. With rotation off, every account connects through its own node."),
      note));
  column->addWidget(note);

  connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { viewModel_->setEnabled(on); });
  connect(interval_, &QLineEdit::textEdited, this,
          [this](const QString& text) { viewModel_->setIntervalMinutes(text.toStdString()); });
  connect(save, &QPushButton::clicked, this, [this] { startOperation(&RotationSettingsViewModel::save); });
  connect(rotate, &QPushButton::clicked, this, [this] { startOperation(&RotationSettingsViewModel::rotateNow); });
  connect(viewModel_.get(), &RotationSettingsViewModel::changed, this, [this] { render(); });
  render();
}

void RotationSettingsView::startOperation(asio::awaitable<void> (RotationSettingsViewModel::*operation)()) {
  auto body = [model = viewModel_, operation]() -> asio::awaitable<void> { co_await ((*model).*operation)(); };
  CancellationToken never;
  spawn(gui_, never, std::move(body)).detach("rotation settings");
}

QSize RotationSettingsView::sizeHint() const { return {width(), heightForWidth(width())}; }

RotationSettingsView::~RotationSettingsView() {
  if (loading_) loading_->cancel();
}

void RotationSettingsView::startLoad() {
  if (loading_) loading_->cancel();
  auto body = [self = QPointer(this), id = accountID_]() -> asio::awaitable<void> {
    if (self) co_await self->viewModel_->load(id);
  };
  CancellationToken never;
  auto task = spawn(gui_, never, std::move(body));
  loading_ = task.handle();
  task.detach("rotation settings load");
}

void RotationSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  startLoad();
}

void RotationSettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (auto loading = std::exchange(loading_, std::nullopt)) loading->cancel();
}

void RotationSettingsView::render() {
  const auto& m = *viewModel_;
  const auto title = m.profileName() ? *m.profileName() : nodeName_ ? *nodeName_ : L10n::localized("pool default");
  // A profile's name is any length: cut with "…" so that the title fits the popover, whole in the tooltip.
  const QFont font = section_->font();
  const qreal room = width() - 56 - drawnTextWidth(L10n::text("Node Rotation — %@", {std::string()}), font, section_);
  const QString wholeName = QString::fromStdString(title);
  const QString name = cutToFit(wholeName, Qt::ElideRight, std::max(room, 60.0), font, section_);
  // In its own direction: a cut Latin name in a Hebrew title keeps its "…" at its end.
  section_->setTitle(
      L10n::text("Node Rotation — %@", {bidiIsolated(name, textDirection(wholeName, Qt::LeftToRight)).toStdString()}));
  const QString whole = withoutBidiMarks(L10n::text("Node Rotation — %@", {title}));
  setPlainToolTip(section_, whole);
  // What is read is the whole title: the rows the section holds are read by it too (a widget without a name of its
  // own is named by its group's title, which is cut and marked).
  for (QWidget* part : {static_cast<QWidget*>(section_), intervalRow_, actions_}) part->setAccessibleName(whole);
  bound_->setFullText(nameOrDash(m.boundNodeName()));
  activeName_->setFullText(nameOrDash(m.activeNodeName()));
  const bool explained = !m.activeNodeName() && m.activeNodeText() != "\u2014";
  active_->setText(explained ? QString::fromStdString(m.activeNodeText()) : QString());
  active_->setVisible(explained);
  if (enabled_->isChecked() != m.enabled()) enabled_->setChecked(m.enabled());
  enabled_->setVisible(m.rotates());
  intervalRow_->setVisible(m.rotates() && m.enabled());
  actions_->setVisible(m.rotates());
  // With rotation off every account connects through its own node, as the note below says: a switch by hand would
  // give the profile an active node and hold the other accounts back, so it is offered only while rotation is on.
  rotate_->setVisible(m.rotationOn());
  cannotRotate_->setVisible(!m.rotates());
  if (interval_->text().toStdString() != m.intervalMinutes())
    interval_->setText(QString::fromStdString(m.intervalMinutes()));
  status_->setVisible(m.statusMessage().has_value());
  status_->setText(m.statusMessage() ? QString::fromStdString(*m.statusMessage()) : QString());
  saveError_->setVisible(m.saveErrorMessage().has_value());
  saveError_->setText(m.saveErrorMessage() ? QString::fromStdString(*m.saveErrorMessage()) : QString());
  // A popover is sized once when shown, before the texts arrive: it grows with the lines they wrap to, once the
  // layouts between have taken the new texts in. Sized by its contents, not by adjustSize, which would hold a window
  // to two thirds of the screen and squeeze the texts.
  if (auto* popover = qobject_cast<Popover*>(window()))
    QTimer::singleShot(0, popover, [popover] { popover->resize(popover->sizeHint()); });
}

}  // namespace tolvanic
