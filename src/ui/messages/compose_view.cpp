#include "ui/messages/compose_view.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTextCursor>

#include "ui/support/busy_indicator.h"
#include "ui/support/elided_label.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"

namespace tolvanic {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* plainLabel(QWidget* parent, const QString& objectName, int pointSize = 0, bool bold = false) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  if (pointSize > 0) font.setPointSize(pointSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

// The form's one primary action: the accent colour with white text (7:1), dimmed while it cannot be pressed.
void stylePrimary(QPushButton* button, bool dark) {
  const QString accent = MailPalette::accent().name();
  const QString dimmed = dark ? QStringLiteral("#3a3550") : QStringLiteral("#d9d3f5");
  const QString dimmedText = dark ? QStringLiteral("#a1a1a6") : QStringLiteral("#5b5670");
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 7px;"
                                       " padding: 6px 18px; font-weight: 600; }"
                                       "QPushButton:disabled { background: %2; color: %3; }"
                                       "QPushButton:focus { border: 2px solid palette(highlight); }")
                            .arg(accent, dimmed, dimmedText));
}

}  // namespace

ComposeView::ComposeView(ComposeViewModel* model, QWidget* parent) : QDialog(parent), model_(model) { build(); }

ComposeView::ComposeView(const ComposeContext& context, ComposeFromScope scope,
                         const std::vector<MailAccount>& accounts, std::shared_ptr<PrototypeCoordinating> coordinator,
                         GuiExecutor gui, std::function<void()> onSent, QWidget* parent)
    : QDialog(parent) {
  model_ = new ComposeViewModel(context, scope, accounts, std::move(coordinator), gui, std::move(onSent), this);
  build();
}

void ComposeView::build() {
  setObjectName(QStringLiteral("composeView"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(formWidth, formHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 18, 24, 20);
  column->setSpacing(12);

  // The header: what is being written, and Send at the trailing end where the eye ends up, with its progress.
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  title_ = plainLabel(this, QStringLiteral("composeTitle"), 15, true);
  title_->setTextInteractionFlags(Qt::NoTextInteraction);
  head->addWidget(title_, 1);
  spinner_ = new BusyIndicator(18, this);
  spinner_->setObjectName(QStringLiteral("sendProgress"));
  spinner_->setAccessibleName(L10n::text("Sending…"));
  head->addWidget(spinner_);
  send_ = new QPushButton(L10n::text("Send"), this);
  send_->setObjectName(QStringLiteral("sendButton"));
  send_->setDefault(false);
  send_->setAutoDefault(false);
  send_->setMinimumHeight(32);
  send_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
  connect(send_, &QPushButton::clicked, this, [this] { model_->send(); });
  head->addWidget(send_);
  column->addLayout(head);

  // Sender, recipients and subject: one label column, each label once.
  auto* fields = new QFormLayout;
  fields->setHorizontalSpacing(12);
  fields->setVerticalSpacing(8);
  fields->setLabelAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  const auto fieldLabel = [this](const char* key) {
    auto* label = plainLabel(this, QString());
    label->setText(L10n::text(key));
    label->setProperty("tone", "secondary");
    label->setMinimumHeight(fieldHeight);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return label;
  };
  QWidget* from = nullptr;
  if (model_->isFromLocked()) {
    lockedFromValue_ = plainLabel(this, QStringLiteral("lockedFromValue"));
    lockedFromValue_->setMinimumHeight(fieldHeight);
    from = lockedFromValue_;
  } else {
    fromMenu_ = new ElidedComboBox(this);  // addresses of any length
    fromMenu_->setObjectName(QStringLiteral("fromMenu"));
    fromMenu_->setAccessibleName(L10n::text("From"));
    fromMenu_->setMinimumHeight(fieldHeight);
    fromMenu_->addItem(L10n::text("Choose an account…"), QString());
    for (const auto& candidate : model_->fromCandidates())
      fromMenu_->addItem(qt(candidate.emailAddress), qt(candidate.id.text()));
    connect(fromMenu_, &QComboBox::activated, this, [this](int index) {
      const auto id = Uuid::parse(fromMenu_->itemData(index).toString().toStdString());
      if (id)
        model_->selectFrom(*id);
      else
        model_->clearFromSelection();
      render();  // a refused choice snaps back to the model's sender
    });
    from = fromMenu_;
  }
  QLabel* fromLabel = fieldLabel("From");
  fields->addRow(fromLabel, from);
  // A label added as a widget names no field of its own accord: the menu would be read by its value alone.
  fromLabel->setBuddy(from);
  fromReason_ = plainLabel(this, QStringLiteral("fromReason"));
  fromReason_->setWordWrap(true);
  fields->addRow(QString(), fromReason_);

  to_ = new QLineEdit(this);
  to_->setObjectName(QStringLiteral("toField"));
  to_->setAccessibleName(L10n::text("To"));
  to_->setMinimumHeight(fieldHeight);
  to_->setPlaceholderText(L10n::text("name@example.com"));
  to_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhEmailCharactersOnly);
  connect(to_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setToText(text.toStdString()); });
  fields->addRow(fieldLabel("To"), to_);

  subject_ = new QLineEdit(this);
  subject_->setObjectName(QStringLiteral("subjectField"));
  subject_->setAccessibleName(L10n::text("Subject"));
  subject_->setMinimumHeight(fieldHeight);
  connect(subject_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_->setSubject(text.toStdString()); });
  fields->addRow(fieldLabel("Subject"), subject_);
  column->addLayout(fields);

  body_ = new QPlainTextEdit(this);
  body_->setObjectName(QStringLiteral("bodyEditor"));
  body_->setAccessibleName(L10n::text("Body"));
  body_->setMinimumHeight(160);
  connect(body_, &QPlainTextEdit::textChanged, this, [this] { model_->setBody(body_->toPlainText().toStdString()); });
  column->addWidget(body_, 1);

  error_ = plainLabel(this, QStringLiteral("sendError"));
  error_->setWordWrap(true);
  column->addWidget(error_);
  status_ = plainLabel(this, QStringLiteral("sendStatus"));
  status_->setWordWrap(true);
  column->addWidget(status_);

  to_->setText(qt(model_->toText()));
  subject_->setText(qt(model_->subject()));
  {
    const QSignalBlocker quiet(body_);
    body_->setPlainText(qt(model_->body()));
  }
  // A reply already has its recipients: what the user types next is the message, above the quote.
  if (model_->toText().empty()) {
    setFocusProxy(to_);
    to_->setFocus();
  } else {
    body_->moveCursor(QTextCursor::Start);
    setFocusProxy(body_);
    body_->setFocus();
  }
  connect(model_, &ComposeViewModel::changed, this, &ComposeView::render);
  render();
}

void ComposeView::reject() {
  if (asking_) return;  // a second close while the question is open changes nothing
  if (model_ && model_->hasUnsentText() && !confirmDiscard()) return;
  QDialog::reject();
}

bool ComposeView::confirmDiscard() {
  // A box of its own event loop: the application's quit closes its windows one by one and goes on only when this
  // one closed, so the answer has to be known before the close event returns. The box is the form's child: should
  // the form go while it asks (its main window deleted), the box goes with it.
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), L10n::text("Discard this message?"),
                              QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("discardQuestion"));
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::WindowModal);
  auto* discard = box->addButton(L10n::text("Discard"), QMessageBox::DestructiveRole);
  discard->setObjectName(QStringLiteral("discard"));
  auto* keep = box->addButton(L10n::text("Keep Editing"), QMessageBox::RejectRole);
  keep->setObjectName(QStringLiteral("keepEditing"));
  box->setDefaultButton(keep);  // Return, like Esc, keeps what was written
  box->setEscapeButton(keep);
  const QPointer<ComposeView> alive(this);
  asking_ = true;
  box->exec();
  if (!alive) return false;
  asking_ = false;
  const bool discarded = box->clickedButton() == discard;
  delete box;
  return discarded;
}

void ComposeView::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) render();
}

void ComposeView::render() {
  if (!model_) return;
  // Colours follow the palette of the moment (light or dark), in shades that keep 4.5:1 against the window.
  const bool dark = colorSchemeOf(palette()) == ColorScheme::dark;
  const QColor red = dark ? QColor(0xff, 0x69, 0x61) : QColor(0xd7, 0x00, 0x15);
  const QColor secondary = dark ? QColor(0xa1, 0xa1, 0xa6) : QColor(0x6c, 0x6c, 0x70);
  setTextColor(fromReason_, red);
  setTextColor(error_, red);
  setTextColor(status_, secondary);
  for (auto* label : findChildren<QLabel*>())
    if (label->property("tone").toString() == QLatin1String("secondary")) setTextColor(label, secondary);
  stylePrimary(send_, dark);
  const QString subject = qt(model_->subject()).simplified();
  const QString title = subject.isEmpty() ? L10n::text("New Message") : subject;
  setWindowTitle(title);
  // A long subject is cut with an ellipsis in the header, never clipped; the whole of it is the window's title.
  const int room = formWidth - 2 * 24 - send_->sizeHint().width() - spinner_->width() - 2 * 10;
  title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, room));
  title_->setAccessibleName(title);  // read whole
  const bool resolved = model_->fromStatus().kind == ComposeFromStatus::Kind::resolved;
  if (lockedFromValue_) {
    lockedFromValue_->setText(qt(model_->lockedFromDisplayEmail().value_or(L10n::localized("Unavailable"))));
    const bool dimmed = model_->isSending() || !resolved;
    setTextColor(lockedFromValue_, dimmed ? secondary : MailPalette::primary(palette()));
  }
  if (fromMenu_) {
    const auto& selected = model_->selectedFromAccountID();
    const int index = selected ? fromMenu_->findData(qt(selected->text())) : 0;
    // A chosen sender that is no configured account shows as no choice, with the reason below.
    fromMenu_->setCurrentIndex(index < 0 ? 0 : index);
  }
  const auto reason = model_->fromUnavailableReasonText();
  fromReason_->setVisible(reason.has_value());
  fromReason_->setText(qt(reason.value_or(std::string())));

  // Texts the user is typing are written back only when the model changed them, so the cursor stays put.
  if (to_->text().toStdString() != model_->toText()) to_->setText(qt(model_->toText()));
  if (subject_->text().toStdString() != model_->subject()) subject_->setText(qt(model_->subject()));
  if (body_->toPlainText().toStdString() != model_->body()) {
    const QSignalBlocker quiet(body_);
    body_->setPlainText(qt(model_->body()));
  }

  send_->setEnabled(model_->canSend());
  send_->setText(model_->isSending() ? L10n::text("Sending…") : L10n::text("Send"));
  spinner_->setVisible(model_->isSending());
  const auto error = model_->sendErrorMessage();
  error_->setVisible(error.has_value());
  error_->setText(qt(error.value_or(std::string())));
  const auto status = model_->statusMessage();
  status_->setVisible(status.has_value());
  status_->setText(qt(status.value_or(std::string())));
}

}  // namespace tolvanic
