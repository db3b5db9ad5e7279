/*
 * Shows the view model's rows, its empty state and its last error in a scrolling column. State
 * flows one way: the view model's signals lead to rebuildRows and refreshError, which read its
 * current values and set the widgets from them. The buttons only pass a job's id back to the view
 * model, and the outcome returns through those same signals. Observation starts with the view, but
 * the first load waits until the view is shown.
 */
#include "ui/messages/outbox_list_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/mainwindow/account_pane_painting.h"
#include "ui/support/elided_label.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

namespace {

// Without the fixed format Qt would guess it from the text, and an error holding "<b>x</b>" would
// lose its tags and turn bold.
QLabel* plainLabel(QWidget* parent, int size, QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(accountPaneFont(size, weight));
  return label;
}

// The colour becomes the label's own and no longer follows the application's palette, so callers
// tint again after a palette change.
void tint(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

OutboxListView::OutboxListView(std::shared_ptr<PrototypeCoordinating> coordinator, GuiExecutor gui,
                               NotificationCenter& center, QWidget* parent)
    : QWidget(parent), viewModel_(new OutboxListViewModel(std::move(coordinator), gui, this)) {
  setObjectName(QStringLiteral("outboxList"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(6);
  header_ = plainLabel(content, 11, QFont::DemiBold);
  header_->setObjectName(QStringLiteral("outboxHeader"));
  empty_ = plainLabel(content, 13);
  empty_->setObjectName(QStringLiteral("outboxEmpty"));
  // The rows have a box of their own, so rebuildRows can empty its layout without touching the
  // header, the empty text or the error.
  rowsBox_ = new QWidget(content);
  rowsLayout_ = new QVBoxLayout(rowsBox_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(8);
  error_ = plainLabel(content, 11);
  error_->setObjectName(QStringLiteral("outboxError"));
  error_->setWordWrap(true);
  column->addWidget(header_);
  column->addWidget(empty_);
  column->addWidget(rowsBox_);
  column->addSpacing(10);
  column->addWidget(error_);
  // Takes up the spare height, so a short list stays at the top.
  column->addStretch(1);
  scroll->setWidget(content);

  connect(viewModel_, &OutboxListViewModel::rowsChanged, this, &OutboxListView::rebuildRows);
  connect(viewModel_, &OutboxListViewModel::errorMessageChanged, this, &OutboxListView::refreshError);
  viewModel_->startObserving(center);
  header_->setText(L10n::text("Outbox"));
  // The signals fire only when a value changes, so the starting state, no rows and no error, has
  // to be drawn by hand.
  rebuildRows();
  refreshError();
}

// The view model is a child object, deleted only after this body, so it can still be used here.
// Only the first load is cancelled; tasks from buttons or notifications run on, find the model
// gone and apply nothing.
OutboxListView::~OutboxListView() {
  viewModel_->stopObserving();
  if (firstLoad_) firstLoad_->cancel();
}

void OutboxListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The handle is kept after the load ends, so hiding and showing the view again does not load a
  // second time.
  if (!firstLoad_) firstLoad_ = viewModel_->load();
}

void OutboxListView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Label colours, the icon's red and looked-up texts are fixed when set, so both changes need
  // them set again. Only child widgets get a new palette, so this handler does not trigger itself.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
    header_->setText(L10n::text("Outbox"));
    rebuildRows();
    refreshError();
  }
}

void OutboxListView::refreshError() {
  const auto& message = viewModel_->errorMessage();
  error_->setVisible(message.has_value());
  error_->setText(QString::fromStdString(message.value_or(std::string())));
  tint(error_, MailPalette::standardText(StandardColor::red, colorSchemeOf(palette())));
}

void OutboxListView::rebuildRows() {
  // takeAt only detaches an item, and returns null once the layout is empty. The widget still
  // belongs to rowsBox_, so it is deleted along with its item, or old rows would stay on screen.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto& rows = viewModel_->rows();
  empty_->setText(L10n::text("No messages in the outbox"));
  empty_->setVisible(rows.empty());
  tint(empty_, MailPalette::secondary(palette()));
  const QColor red = MailPalette::standard(StandardColor::red, colorSchemeOf(palette()));
  for (const auto& row : rows) {
    auto* box = new QWidget(rowsBox_);
    box->setObjectName(QStringLiteral("outboxRow"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(2);
    auto* top = new QHBoxLayout();
    // A subject of any length: cut with "…" where the time beside it begins, whole in its tooltip.
    auto* subject = new ElidedLabel(Qt::ElideRight, box, true);
    subject->setFont(accountPaneFont(13, row.isFailed ? QFont::DemiBold : QFont::Normal));
    subject->setObjectName(QStringLiteral("outboxSubject"));
    subject->setFullText(QString::fromStdString(row.subject));
    auto* time = plainLabel(box, 11);
    time->setText(QString::fromStdString(row.relativeTime));
    tint(time, MailPalette::secondary(palette()));
    // The stretch gives the subject all the width that the time leaves over.
    top->addWidget(subject, 1);
    top->addWidget(time);
    auto* bottom = new QHBoxLayout();
    // Two lines at most, cut with "…" beyond, as high as its lines are drawn (descenders and a fallback face's taller
    // line included); the whole text is its tooltip and accessible name.
    auto* status = new LineCappedLabel(2, box);
    status->setFont(accountPaneFont(11));
    status->setObjectName(QStringLiteral("outboxStatus"));
    status->setFullText(QString::fromStdString(row.statusText));
    // Ignoring the width hint keeps a long status from widening the row beyond the view; the label
    // gets what the buttons leave.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Text in the red that reads at 4.5:1; the symbols keep the standard red.
    tint(status, row.isFailed ? MailPalette::standardText(StandardColor::red, colorSchemeOf(palette()))
                              : MailPalette::secondary(palette()));
    bottom->addWidget(status, 1);
    // Copied because a click comes long after this loop, when the view model may have replaced the
    // vector that row refers to.
    const Uuid id = row.id;
    // A failed row gets both buttons, a pending or sending one only the delete button, and a sent
    // one neither.
    if (row.canRetry) {
      auto* retry = new QPushButton(L10n::text("Retry"), box);
      retry->setObjectName(QStringLiteral("outboxRetry"));
      // The returned handle is dropped because the task runs on without it.
      connect(retry, &QPushButton::clicked, this, [this, id] { viewModel_->retry(id); });
      bottom->addWidget(retry);
    }
    if (row.canDelete) {
      auto* remove = new QToolButton(box);
      remove->setObjectName(QStringLiteral("outboxDelete"));
      remove->setIcon(symbolIcon("trash", red, 14));
      remove->setToolTip(L10n::text("Delete"));
      // The button shows only an icon, so a screen reader needs this name.
      remove->setAccessibleName(L10n::text("Delete"));
      remove->setAutoRaise(true);
      connect(remove, &QToolButton::clicked, this, [this, id] { viewModel_->deleteJob(id); });
      bottom->addWidget(remove);
    }
    stack->addLayout(top);
    stack->addLayout(bottom);
    rowsLayout_->addWidget(box);
  }
}

}  // namespace tolvanic
