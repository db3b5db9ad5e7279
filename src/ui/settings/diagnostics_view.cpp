/*
 * Loads a diagnostics snapshot in the background and turns it into a scrollable list of labels.
 * Showing the pane or pressing refresh calls reload(), which starts runLoad(); its result goes to
 * apply(), which stores the snapshot, rebuilds the list and emits snapshotChanged(). A language
 * change rebuilds from the stored snapshot without a new load. The loads reach the pane only
 * through the Shared block, so they can outlast it.
 */
#include "ui/settings/diagnostics_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "async/attempt.h"
#include "async/cancellation.h"
#include "diagnostics/diagnostics_display_row.h"
#include "ui/support/l10n.h"
#include "ui/support/language_follower.h"
#include "ui/support/mail_palette.h"
#include "ui/support/plain_text.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {
namespace {

// The explicit format matters because QLabel otherwise guesses from the text whether it is rich
// text, and would render markup found in a value.
QLabel* plainLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

// Sets the colour from the palette the widget has now, so call it again if the text should follow
// a later palette.
void dim(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, MailPalette::secondary(widget->palette()));
  widget->setPalette(palette);
}

}  // namespace

// What a running load holds in place of the pane. The QPointer turns null when the pane is
// destroyed, while the shared provider stays alive until the last load lets go of the block.
struct DiagnosticsView::Shared {
  QPointer<DiagnosticsView> view;
  std::shared_ptr<OperationalDiagnosticsProviding> provider;
};

DiagnosticsView::DiagnosticsView(std::shared_ptr<OperationalDiagnosticsProviding> provider, GuiExecutor gui,
                                 QWidget* parent)
    : QWidget(parent), shared_(std::make_shared<Shared>()), gui_(gui) {
  shared_->view = this;
  shared_->provider = std::move(provider);
  setObjectName(QStringLiteral("settings.detail.diagnostics"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(16, 8, 12, 8);
  auto* title = showLocalizedText(plainLabel(this, {}), "Diagnostics");
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
  title->setFont(titleFont);
  bar->addWidget(title);
  bar->addStretch(1);
  refresh_ = new QToolButton(this);
  refresh_->setObjectName(QStringLiteral("diagnostics.refresh"));
  refresh_->setIcon(symbolIcon("arrow.clockwise", MailPalette::primary(palette()), 16));
  refresh_->setAutoRaise(true);
  followLanguage(refresh_, [this] {
    setWindowTitle(L10n::text("Diagnostics"));
    setPlainToolTip(refresh_, L10n::text("Refresh diagnostics"));
    refresh_->setAccessibleName(L10n::text("Refresh diagnostics"));
  });
  connect(refresh_, &QToolButton::clicked, this, &DiagnosticsView::reload);
  bar->addWidget(refresh_);
  column->addLayout(bar);

  loading_ = showLocalizedText(plainLabel(this, {}), "Loading diagnostics…");
  loading_->setObjectName(QStringLiteral("diagnostics.loading"));
  loading_->setAlignment(Qt::AlignCenter);
  dim(loading_);
  column->addWidget(loading_, 1);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("diagnostics.list"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The list and the loading label have the same stretch and only one is visible at a time, so the
  // list takes over the label's space when the first snapshot arrives.
  scroll_->hide();
  column->addWidget(scroll_, 1);
  // The rows are drawn from the snapshot; a language change draws them again where the list was scrolled to.
  followLanguage(this, [this] {
    // rebuildList() dereferences the snapshot, so a language change before the first one must stop
    // here.
    if (!snapshot_) return;
    // Read before the rebuild, because the list widget it refers to is replaced. On restoring, the
    // scroll bar clamps the value to its new range if the translated rows are shorter.
    const int scrolled = scroll_->verticalScrollBar()->value();
    rebuildList();
    scroll_->verticalScrollBar()->setValue(scrolled);
  });
}

DiagnosticsView::~DiagnosticsView() = default;

void DiagnosticsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
}

asio::awaitable<void> DiagnosticsView::runLoad(std::shared_ptr<Shared> shared) {
  auto loading = shared->provider->operationalDiagnosticsSnapshot();  // named (g++ 12 rule)
  auto outcome = co_await attempt(std::move(loading));
  // A failed load changes nothing: an earlier list stays, and without one the loading text
  // remains. The view is tested after the wait, when the pane may be gone.
  if (shared->view && outcome.value) shared->view->apply(std::move(*outcome.value));
}

void DiagnosticsView::reload() {
  // Captures the Shared block and not this, so the detached task never depends on the pane still
  // existing.
  auto run = [shared = shared_](CancellationToken) { return runLoad(shared); };
  auto task = spawn(gui_, {}, std::move(run));
  task.detach("diagnostics load");
}

void DiagnosticsView::apply(OperationalDiagnosticsSnapshot snapshot) {
  // Snapshot and widgets are both up to date before the signal goes out, so a receiver that calls
  // snapshot() sees what is on screen.
  snapshot_ = std::move(snapshot);
  rebuildList();
  emit snapshotChanged();
}

// Needs a stored snapshot. Builds the new list completely, then swaps it into the scroll area,
// which takes ownership of it.
void DiagnosticsView::rebuildList() {
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(10);
  if (snapshot_->accounts.empty()) {
    auto* none = plainLabel(list, L10n::text("No accounts configured."));
    none->setObjectName(QStringLiteral("diagnostics.noAccounts"));
    dim(none);
    column->addWidget(none);
  }
  const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (const auto& account : snapshot_->accounts) {
    auto* heading = plainLabel(list, QString::fromStdString(account.maskedEmailAddress));
    heading->setObjectName(QStringLiteral("diagnostics.section"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addSpacing(6);
    column->addWidget(heading);
    for (const auto& row : DiagnosticsDisplayRow::rows(account)) {
      auto* rowWidget = new QWidget(list);
      rowWidget->setObjectName(QStringLiteral("diagnostics.row"));
      // The row container carries one accessible text for label and value together, since the two
      // are separate labels on screen.
      rowWidget->setAccessibleName(QString::fromStdString(row.accessibilityText));
      auto* lines = new QVBoxLayout(rowWidget);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(2);
      auto* label = plainLabel(rowWidget, QString::fromStdString(row.label));
      label->setObjectName(QStringLiteral("diagnostics.rowLabel"));
      QFont caption = label->font();
      // Scales the inherited size, so a 10 point font gives an 8.5 point caption.
      caption.setPointSizeF(caption.pointSizeF() * 0.85);
      label->setFont(caption);
      dim(label);
      auto* value = plainLabel(rowWidget, QString::fromStdString(row.value));
      value->setObjectName(QStringLiteral("diagnostics.rowValue"));
      value->setFont(mono);
      value->setWordWrap(true);
      value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      lines->addWidget(label);
      lines->addWidget(value);
      column->addWidget(rowWidget);
    }
  }
  column->addStretch(1);
  scroll_->setWidget(list);  // the old list goes with it
  // These two calls matter for the first snapshot, which replaces the loading text; on later
  // rebuilds they change nothing.
  loading_->hide();
  scroll_->show();
}

}  // namespace tolvanic
