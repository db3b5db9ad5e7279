#include "ui/messages/compose_view.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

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

QLabel* header(QWidget* parent, const char* key) {
  auto* label = plainLabel(parent, QString(), 0, true);
  label->setText(L10n::text(key));
  return label;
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
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(6);

  column->addWidget(header(this, "From"), 0, Qt::AlignLeading);
  if (model_->isFromLocked()) {
    auto* row = new QHBoxLayout;
    auto* label = plainLabel(this, QStringLiteral("lockedFromLabel"));
    label->setText(L10n::text("From"));
    row->addWidget(label);
    row->addStretch(1);
    lockedFromValue_ = plainLabel(this, QStringLiteral("lockedFromValue"));
    row->addWidget(lockedFromValue_);
    column->addLayout(row);
  } else {
    fromMenu_ = new QComboBox(this);
    fromMenu_->setObjectName(QStringLiteral("fromMenu"));
    fromMenu_->setAccessibleName(L10n::text("From"));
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
    column->addWidget(fromMenu_);
  }
  fromReason_ = plainLabel(this, QStringLiteral("fromReason"), 9);
  fromReason_->setWordWrap(true);
  column->addWidget(fromReason_);

  column->addWidget(header(this, "To"), 0, Qt::AlignLeading);
  to_ = new QLineEdit(this);
  to_->setObjectName(QStringLiteral("toField"));
  to_->setPlaceholderText(L10n::text("name@example.com"));
  to_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhEmailCharactersOnly);
  connect(to_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setToText(text.toStdString()); });
  column->addWidget(to_);

  column->addWidget(header(this, "Subject"), 0, Qt::AlignLeading);
  subject_ = new QLineEdit(this);
  subject_->setObjectName(QStringLiteral("subjectField"));
  subject_->setPlaceholderText(L10n::text("Subject"));
  connect(subject_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_->setSubject(text.toStdString()); });
  column->addWidget(subject_);

  column->addWidget(header(this, "Body"), 0, Qt::AlignLeading);
  body_ = new QPlainTextEdit(this);
  body_->setObjectName(QStringLiteral("bodyEditor"));
  body_->setMinimumHeight(200);
  connect(body_, &QPlainTextEdit::textChanged, this, [this] { model_->setBody(body_->toPlainText().toStdString()); });
  column->addWidget(body_, 1);

  auto* sendRow = new QHBoxLayout;
  send_ = new QPushButton(L10n::text("Send"), this);
  send_->setObjectName(QStringLiteral("sendButton"));
  send_->setDefault(false);
  send_->setAutoDefault(false);
  connect(send_, &QPushButton::clicked, this, [this] { model_->send(); });
  sendRow->addWidget(send_);
  spinner_ = new QProgressBar(this);
  spinner_->setObjectName(QStringLiteral("sendProgress"));
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(48, 8);
  spinner_->setAccessibleName(L10n::text("Sending…"));
  sendRow->addWidget(spinner_);
  sendRow->addStretch(1);
  column->addLayout(sendRow);
  error_ = plainLabel(this, QStringLiteral("sendError"), 9);
  error_->setWordWrap(true);
  column->addWidget(error_);
  status_ = plainLabel(this, QStringLiteral("sendStatus"), 9);
  status_->setWordWrap(true);
  column->addWidget(status_);

  to_->setText(qt(model_->toText()));
  subject_->setText(qt(model_->subject()));
  {
    const QSignalBlocker quiet(body_);
    body_->setPlainText(qt(model_->body()));
  }
  connect(model_, &ComposeViewModel::changed, this, &ComposeView::render);
  render();
}

void ComposeView::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) render();
}

void ComposeView::render() {
  if (!model_) return;
  // Colours follow the palette of the moment (light or dark).
  const QColor red = MailPalette::standard(StandardColor::red, colorSchemeOf(palette()));
  setTextColor(fromReason_, red);
  setTextColor(error_, red);
  setTextColor(status_, MailPalette::secondary(palette()));
  const bool resolved = model_->fromStatus().kind == ComposeFromStatus::Kind::resolved;
  if (lockedFromValue_) {
    lockedFromValue_->setText(qt(model_->lockedFromDisplayEmail().value_or(L10n::localized("Unavailable"))));
    const bool dimmed = model_->isSending() || !resolved;
    setTextColor(lockedFromValue_, dimmed ? MailPalette::secondary(palette()) : MailPalette::primary(palette()));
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
  spinner_->setVisible(model_->isSending());
  const auto error = model_->sendErrorMessage();
  error_->setVisible(error.has_value());
  error_->setText(qt(error.value_or(std::string())));
  const auto status = model_->statusMessage();
  status_->setVisible(status.has_value());
  status_->setText(qt(status.value_or(std::string())));
}

}  // namespace tolvanic
