#include "ui/mainwindow/mailbox_pane_view.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

#include "ui/mainwindow/account_pane_painting.h"
#include "ui/mainwindow/mailbox_tree_view.h"
#include "ui/support/bidi_text.h"
#include "ui/support/elided_label.h"
#include "ui/support/l10n.h"
#include "ui/support/plain_text.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }
QString localized(std::string_view key, const std::vector<FormatArgument>& arguments = {}) {
  return L10n::text(key, arguments);
}

void setForeground(QWidget* widget, const QColor& color) {
  QPalette colors = widget->palette();
  colors.setColor(QPalette::WindowText, color);
  colors.setColor(QPalette::Text, color);
  widget->setPalette(colors);
}

QLabel* plainLabel(QWidget* parent, int pixelSize, QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(accountPaneFont(pixelSize, weight));
  return label;
}

// The exit address: monospaced, selectable, shrinking to three quarters of its size before it is cut at the end.
// A caption and its value on one line while both fit whole, the value on a line of its own below, at the trailing
// edge, when they do not: a long translation or address never runs into the caption.
class CaptionAndValueRows : public QWidget {
 public:
  CaptionAndValueRows(QWidget* caption, QWidget* value, QWidget* parent)
      : QWidget(parent), value_(value), first_(new QHBoxLayout), second_(new QHBoxLayout), caption_(caption) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    first_->setSpacing(kSpacing);
    first_->addWidget(caption);
    first_->addStretch(1);
    first_->addWidget(value);
    second_->addStretch(1);
    stack->addLayout(first_);
    stack->addLayout(second_);
  }

  // Puts the value where it fits; again whenever a text or the width changes. Measured from the texts as they will
  // be drawn: right after a text changes, the layouts around it still hold the size of the one before.
  void place() {
    const bool together = shownWidth(caption_) + kSpacing + shownWidth(value_) <= width();
    QBoxLayout* into = together ? first_ : second_;
    if (into->indexOf(value_) >= 0) return;
    (together ? second_ : first_)->removeWidget(value_);
    into->addWidget(value_);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  // What a widget needs across: its own size hint, or for a row of parts, the parts not hidden, each measured the
  // same way, with the row's spacing and margins.
  static int shownWidth(const QWidget* widget) {
    const auto* row = qobject_cast<const QBoxLayout*>(widget->layout());
    if (!row || (row->direction() != QBoxLayout::LeftToRight && row->direction() != QBoxLayout::RightToLeft))
      return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize()).width();
    const QMargins margins = row->contentsMargins();
    int total = margins.left() + margins.right();
    int parts = 0;
    for (int i = 0; i < row->count(); ++i) {
      const QWidget* part = row->itemAt(i)->widget();
      if (!part || part->isHidden()) continue;
      total += shownWidth(part);
      ++parts;
    }
    return total + std::max(0, parts - 1) * std::max(0, row->spacing());
  }

  static constexpr int kSpacing = 7;
  QWidget* value_;
  QBoxLayout* first_;
  QBoxLayout* second_;
  QWidget* caption_;
};

class AddressLabel : public QLabel {
 public:
  explicit AddressLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("exitAddress"));
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  void setAddress(const QString& address) {
    address_ = address;
    setAccessibleName(address);  // read whole where a narrow pane cuts it
    fit();
  }
  QSize minimumSizeHint() const override { return {24, fontMetrics().height()}; }
  QSize sizeHint() const override {
    return {QFontMetrics(baseFont()).horizontalAdvance(address_) + 2, fontMetrics().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }

 private:
  static QFont baseFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(panePixels(11));
    font.setWeight(QFont::Medium);
    return font;
  }
  void fit() {
    QFont font = baseFont();
    const double natural = QFontMetricsF(font).horizontalAdvance(address_);
    const double room = std::max(width(), 1);
    if (natural > room) {
      font.setPixelSize(std::max(panePixels(8), static_cast<int>(font.pixelSize() * room / natural)));
    }
    setFont(font);
    setText(fontMetrics().horizontalAdvance(address_) > room
                ? fontMetrics().elidedText(address_, Qt::ElideRight, static_cast<int>(room))
                : address_);
  }
  QString address_;
};

// A mailbox row's content inside its insets.
QRectF rowContent(const QRectF& area) {
  return area.adjusted(paneLength(8), paneLength(7), -paneLength(8), -paneLength(7));
}

class PaneButton : public QAbstractButton {
 public:
  explicit PaneButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      click();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }
};

// The scoped account's title with the pencil that renames it.
class TitleButton : public PaneButton {
 public:
  explicit TitleButton(QWidget* parent) : PaneButton(parent) {
    setObjectName(QStringLiteral("renameAccountButton"));
    markElidesByDesign(this);  // the account's name, cut short when long
    setFont(accountPaneFont(16, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    return {fontMetrics().horizontalAdvance(text()) + panePixels(6 + 14), fontMetrics().height()};
  }
  QSize minimumSizeHint() const override { return {panePixels(40), fontMetrics().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRectF area = rect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double gap = paneLength(6);
    const double pencil = paneLength(14);
    const double room = std::max(0.0, area.width() - gap - pencil);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(room));
    const double textWidth = std::min<double>(fontMetrics().horizontalAdvance(shown), room);
    painter.setPen(isDown() ? MailPalette::accent() : MailPalette::primary(palette()));
    painter.setLayoutDirection(Qt::LayoutDirectionAuto);
    painter.drawText(visualRect(QRectF(0, 0, textWidth + 1, area.height()), area, rtl),
                     Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     shown);
    paintSymbol(painter, visualRect(QRectF(textWidth + gap, 0, pencil, area.height()), area, rtl), "pencil",
                panePixels(11), MailPalette::secondary(palette()), devicePixelRatioF());
    if (hasFocus()) paintAccountPaneFocusRing(painter, area.adjusted(-3, -2, 3, 2), palette());
  }
};

// "New message" on the accent gradient.
class ComposeButton : public PaneButton {
 public:
  explicit ComposeButton(QWidget* parent) : PaneButton(parent) {
    setObjectName(QStringLiteral("composeButton"));
    setFont(accountPaneFont(13, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const qreal around = 2 * paneLength(14) + paneLength(16) + paneLength(8);
    return {static_cast<int>(std::ceil(around + drawnTextWidth(text(), font(), this))), panePixels(40)};
  }
  // Its words whole: the pane is never narrower than they need.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (!isEnabled()) painter.setOpacity(0.4);  // nothing to write from without an account
    painter.setPen(Qt::NoPen);
    painter.setBrush(MailPalette::accentGradient(area, layoutDirection()));
    painter.drawRoundedRect(area, 8, 8);
    if (isDown() || underMouse()) {
      painter.setBrush(withOpacity(Qt::white, isDown() ? 0.16 : 0.08));
      painter.drawRoundedRect(area, 8, 8);
    }
    const double inset = paneLength(14);
    const double symbol = paneLength(16);
    paintSymbol(painter, visualRect(QRectF(inset, 0, symbol, area.height()), area, rtl), "square.and.pencil",
                panePixels(16), Qt::white, devicePixelRatioF());
    const double textLeft = inset + symbol + paneLength(8);
    const QRectF textRect = visualRect(QRectF(textLeft, 0, area.width() - textLeft - inset, area.height()), area, rtl);
    painter.setPen(Qt::white);
    painter.drawText(textRect,
                     Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     cutToFit(text(), Qt::ElideRight, textRect.width(), font(), this));
    if (hasFocus()) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(Qt::white, 2));
      painter.drawRoundedRect(area.adjusted(3, 3, -3, -3), 6, 6);
    }
  }
};

// One role row: symbol, title and unread badge on the selection background.
class RoleRowButton : public PaneButton {
 public:
  explicit RoleRowButton(QWidget* parent) : PaneButton(parent) {
    setFont(accountPaneFont(13));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void setRow(MailboxPaneRoleRow row) {
    row_ = std::move(row);
    setObjectName(qText(row_.id()));
    setText(qText(row_.title));
    setToolTip(plainToolTip(qText(roleRowHelpText(row_))));
    setAccessibleName(qText(row_.title));
    setAccessibleDescription(qText(roleRowAccessibilityValue(row_.unread)) + QStringLiteral(". ") +
                             localized("Shows messages for this mailbox role"));
    setCheckable(true);
    setChecked(row_.isSelected);  // spoken as selected
    update();
  }
  const MailboxPaneRoleRow& row() const { return row_; }
  // Room for the symbol, the whole title and the badge.
  QSize sizeHint() const override {
    const auto badge = mailboxUnreadBadgeText(row_.unread);
    const int badgeRoom =
        badge ? static_cast<int>(std::ceil(AccountPaneUnreadBadge::size(qText(*badge)).width())) + panePixels(6) : 0;
    return {panePixels(8 + 22 + 6 + 8) + fontMetrics().horizontalAdvance(text()) + badgeRoom,
            std::max(panePixels(40), panePixels(7 + 7) + fontMetrics().height())};
  }

 protected:
  void nextCheckState() override {}  // the host decides the selection
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
      focusNextPrevChild(event->key() == Qt::Key_Down);
      return;
    }
    PaneButton::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRectF area = rect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    paintAccountPaneRowBackground(painter, area, row_.isSelected, underMouse(), palette());
    const QColor foreground = accountPaneRowForeground(row_.isSelected, palette());
    const QRectF content = rowContent(area);
    paintSymbol(painter, visualRect(QRectF(content.left(), content.top(), paneLength(22), content.height()), area, rtl),
                row_.symbolName, panePixels(16), foreground, devicePixelRatioF());
    double trailing = content.right();
    if (const auto badge = mailboxUnreadBadgeText(row_.unread)) {
      const QString text = qText(*badge);
      const QSizeF size = AccountPaneUnreadBadge::size(text);
      const QRectF at(QPointF(trailing - size.width(), content.center().y() - size.height() / 2), size);
      AccountPaneUnreadBadge::paint(painter, visualRect(at, area, rtl).topLeft(), text, palette());
      trailing -= size.width() + paneLength(6);
    }
    const double left = content.left() + paneLength(22 + 6);
    const QRectF textRect =
        visualRect(QRectF(left, area.top(), std::max(0.0, trailing - left), area.height()), area, rtl);
    painter.setPen(foreground);
    painter.drawText(textRect,
                     Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(textRect.width())));
    if (hasFocus()) paintAccountPaneFocusRing(painter, area, palette());
  }

 private:
  MailboxPaneRoleRow row_;
};

// "Outbox", shown while messages wait or failed to send: the symbol, the title and a note of how many, red once one
// failed. A click opens the outbox list.
class OutboxRowButton : public PaneButton {
 public:
  explicit OutboxRowButton(QWidget* parent) : PaneButton(parent) {
    setObjectName(QStringLiteral("outboxEntry"));
    setFont(accountPaneFont(13));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void setOutbox(const MailboxPaneOutbox& outbox) {
    outbox_ = outbox;
    setText(localized("Outbox"));
    note_ = qText(outboxRowNote(outbox));
    count_ = QString::number(outbox.failed > 0 ? outbox.failed : outbox.waiting);
    setToolTip(plainToolTip(qText(outboxRowHelpText(outbox))));
    setAccessibleName(text());
    setAccessibleDescription(qText(outboxRowHelpText(outbox)));
    updateGeometry();
    update();
  }
  const QString& note() const { return note_; }

  // Where the title and the note go and how much of each shows. The title is the row's name and keeps its whole
  // width: where the note (how many wait or failed) does not fit beside it, the note shortens to the count alone
  // (the symbol already says waiting or failed, the tooltip says it in words); only then is the title cut.
  struct Layout {
    QRectF title, note;
    QString titleShown, noteShown;
  };
  Layout layout() const {
    const QRectF area = rect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF content = rowContent(area);
    const QFontMetricsF small(accountPaneFont(11));
    const QFontMetricsF regular(font());
    const double gap = paneLength(6);
    const double left = content.left() + paneLength(22) + gap;
    const double room = std::max(0.0, content.right() - left - gap);
    const double titleNatural = std::ceil(regular.horizontalAdvance(text()));
    const bool noteFits = titleNatural + std::ceil(small.horizontalAdvance(note_)) <= room;
    Layout shown;
    shown.noteShown = noteFits ? note_ : count_;
    const double noteWidth = std::min(room, std::ceil(small.horizontalAdvance(shown.noteShown)));
    shown.note = visualRect(QRectF(content.right() - noteWidth, area.top(), noteWidth, area.height()), area, rtl);
    const double right = content.right() - noteWidth - gap;
    shown.title = visualRect(QRectF(left, area.top(), std::max(0.0, right - left), area.height()), area, rtl);
    shown.titleShown = regular.elidedText(text(), Qt::ElideRight, shown.title.width());
    return shown;
  }

  QSize sizeHint() const override {
    const QFontMetrics small(accountPaneFont(11));
    return {panePixels(8 + 22 + 6 + 6 + 8) + fontMetrics().horizontalAdvance(text()) + small.horizontalAdvance(note_),
            std::max(panePixels(40), panePixels(7 + 7) + fontMetrics().height())};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRectF area = rect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    paintAccountPaneRowBackground(painter, area, false, underMouse(), palette());
    const QColor foreground = accountPaneRowForeground(false, palette());
    const bool failed = outbox_.failed > 0;
    const QColor noteColor = failed ? MailPalette::standard(StandardColor::red, colorSchemeOf(palette()))
                                    : MailPalette::secondary(palette());
    const QRectF content = rowContent(area);
    paintSymbol(painter, visualRect(QRectF(content.left(), content.top(), paneLength(22), content.height()), area, rtl),
                failed ? "exclamationmark.triangle.fill" : "paperplane", panePixels(16),
                failed ? noteColor : foreground, devicePixelRatioF());
    const Layout shown = layout();
    const int align = Qt::AlignVCenter | Qt::AlignAbsolute | Qt::TextSingleLine;
    painter.setFont(accountPaneFont(11));
    painter.setPen(noteColor);
    painter.drawText(shown.note, align | (rtl ? Qt::AlignLeft : Qt::AlignRight), shown.noteShown);
    painter.setFont(font());
    painter.setPen(foreground);
    painter.drawText(shown.title, align | (rtl ? Qt::AlignRight : Qt::AlignLeft), shown.titleShown);
    if (hasFocus()) paintAccountPaneFocusRing(painter, area, palette());
  }

 private:
  MailboxPaneOutbox outbox_;
  QString count_;  // the note shortened to its number
  QString note_;
};

}  // namespace

std::pair<QString, QString> mailboxPaneOutboxShownTexts(const QWidget* outboxEntry) {
  const auto* row = dynamic_cast<const OutboxRowButton*>(outboxEntry);
  if (!row) return {};
  const auto shown = row->layout();
  return {shown.titleShown, shown.noteShown};
}

namespace {

// "Folders": opens and closes the folder tree.
class DisclosureButton : public PaneButton {
 public:
  explicit DisclosureButton(QWidget* parent) : PaneButton(parent) {
    setObjectName(QStringLiteral("foldersDisclosure"));
    setCheckable(true);
    setFont(accountPaneFont(11));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    return {panePixels(20 + 4) + fontMetrics().horizontalAdvance(text()), fontMetrics().height() + panePixels(8)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRectF area = rect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QColor secondary = MailPalette::secondary(palette());
    paintSymbol(painter, visualRect(QRectF(paneLength(4), 0, paneLength(12), area.height()), area, rtl),
                isChecked() ? "chevron.down" : "chevron.right", panePixels(9), secondary, devicePixelRatioF(),
                !isChecked() && rtl);
    painter.setPen(secondary);
    const double textLeft = paneLength(20);
    const QRectF textRect =
        visualRect(QRectF(textLeft, 0, area.width() - textLeft - paneLength(4), area.height()), area, rtl);
    painter.drawText(textRect,
                     Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     text());
    if (hasFocus()) paintAccountPaneFocusRing(painter, area, palette());
  }
};

}  // namespace

MailboxPaneView::MailboxPaneView(MailboxPaneActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("mailboxPane"));
  setMinimumWidth(220);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  buildHeader(column);
  buildGuidance(column);
  buildList(column);
  buildExitLine(column);
  buildNotes(column);
  refresh();
}

void MailboxPaneView::buildHeader(QBoxLayout* column) {
  header_ = new QWidget(this);
  auto* stack = new QVBoxLayout(header_);
  stack->setContentsMargins(20, 17, 20, 8);
  stack->setSpacing(14);
  auto* titleBlock = new QVBoxLayout;
  titleBlock->setSpacing(3);
  auto* rename = new TitleButton(header_);
  renameButton_ = rename;
  connect(rename, &QAbstractButton::clicked, this, [this] {
    const auto& id = inputs_.scope.accountID();
    if (id && actions_.onRenameAccount) actions_.onRenameAccount(*id);
  });
  titleLabel_ = new ElidedLabel(Qt::ElideRight, header_);
  titleLabel_->setObjectName(QStringLiteral("scopeTitle"));
  titleLabel_->setFont(accountPaneFont(16, QFont::DemiBold));
  addressLabel_ = new ElidedLabel(Qt::ElideMiddle, header_);
  addressLabel_->setObjectName(QStringLiteral("accountAddress"));
  addressLabel_->setFont(accountPaneFont(12));
  titleBlock->addWidget(rename);
  titleBlock->addWidget(titleLabel_);
  titleBlock->addWidget(addressLabel_);
  stack->addLayout(titleBlock);
  composeButton_ = new ComposeButton(header_);
  connect(composeButton_, &QAbstractButton::clicked, this, [this] {
    if (actions_.onCompose) actions_.onCompose();
  });
  stack->addWidget(composeButton_);
  caption_ = plainLabel(header_, 11, QFont::DemiBold);
  caption_->setObjectName(QStringLiteral("mailboxesCaption"));
  stack->addWidget(caption_);
  column->addWidget(header_);
}

void MailboxPaneView::buildGuidance(QBoxLayout* column) {
  guidance_ = new QWidget(this);
  guidance_->setObjectName(QStringLiteral("noAccountGuidance"));
  auto* stack = new QVBoxLayout(guidance_);
  stack->setContentsMargins(12, 12, 12, 12);
  stack->setSpacing(6);
  stack->addStretch(1);
  guidanceSymbol_ = new QLabel(guidance_);
  guidanceSymbol_->setAlignment(Qt::AlignCenter);
  guidanceTitle_ = plainLabel(guidance_, 13);
  guidanceTitle_->setAlignment(Qt::AlignCenter);
  guidanceHint_ = plainLabel(guidance_, 11);
  guidanceHint_->setAlignment(Qt::AlignCenter);
  guidanceHint_->setWordWrap(true);
  stack->addWidget(guidanceSymbol_);
  stack->addWidget(guidanceTitle_);
  stack->addWidget(guidanceHint_);
  stack->addStretch(1);
  column->addWidget(guidance_, 1);
}

void MailboxPaneView::buildList(QBoxLayout* column) {
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("mailboxList"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->viewport()->setAutoFillBackground(false);
  useThinScrollBar(scroll_->verticalScrollBar());
  auto* content = new QWidget(scroll_);
  content->setAutoFillBackground(false);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(12, 0, 12, 8);
  stack->setSpacing(2);
  roleRowsLayout_ = new QVBoxLayout;
  roleRowsLayout_->setSpacing(2);
  stack->addLayout(roleRowsLayout_);
  outboxRow_ = new OutboxRowButton(content);
  connect(outboxRow_, &QAbstractButton::clicked, this, [this] {
    if (actions_.onOpenOutbox) actions_.onOpenOutbox();
  });
  stack->addWidget(outboxRow_);
  stack->addSpacing(10);
  foldersDisclosure_ = new DisclosureButton(content);
  foldersDisclosure_->setChecked(customFoldersExpanded_);
  connect(foldersDisclosure_, &QAbstractButton::toggled, this, &MailboxPaneView::setCustomFoldersExpanded);
  stack->addWidget(foldersDisclosure_);
  tree_ = new MailboxTreeView(content);
  tree_->setOnSelect([this](const MailboxKey& key) { select(MailboxTarget::physical(key)); });
  // The tree does not scroll: keep its current row in sight of the pane's scroll area.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (!current.isValid()) return;
    const QRect row = tree_->visualRect(current);
    const QPoint centre = tree_->viewport()->mapTo(scroll_->widget(), row.center());
    scroll_->ensureVisible(centre.x(), centre.y(), 0, row.height());
  });
  stack->addWidget(tree_);
  stack->addStretch(1);
  scroll_->setWidget(content);
  column->addWidget(scroll_, 1);
}

void MailboxPaneView::buildExitLine(QBoxLayout* column) {
  exitLine_ = new QWidget(this);
  exitLine_->setObjectName(QStringLiteral("exitLine"));
  auto* stack = new QVBoxLayout(exitLine_);
  stack->setContentsMargins(20, 4, 20, 5);
  stack->setSpacing(5);
  auto* divider = new QFrame(exitLine_);
  divider->setObjectName(QStringLiteral("exitDivider"));
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  stack->addWidget(divider);
  auto* leading = new QWidget(exitLine_);
  auto* caption = new QHBoxLayout(leading);
  caption->setContentsMargins(0, 0, 0, 0);
  caption->setSpacing(7);
  exitSymbol_ = new QLabel(leading);
  exitCaption_ = plainLabel(leading, 11);
  caption->addWidget(exitSymbol_);
  caption->addWidget(exitCaption_);
  auto* value = new QWidget(exitLine_);
  auto* row = new QHBoxLayout(value);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(7);
  detecting_ = new QWidget(exitLine_);
  detecting_->setObjectName(QStringLiteral("exitAddressDetecting"));
  auto* detectingRow = new QHBoxLayout(detecting_);
  detectingRow->setContentsMargins(0, 0, 0, 0);
  detectingRow->setSpacing(4);
  auto* progress = new QProgressBar(detecting_);
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedSize(22, 6);
  detectingLabel_ = plainLabel(detecting_, 10);
  detectingRow->addWidget(progress);
  detectingRow->addWidget(detectingLabel_);
  unavailableLabel_ = plainLabel(exitLine_, 10);
  unavailableLabel_->setObjectName(QStringLiteral("exitAddressUnavailable"));
  auto* address = new AddressLabel(exitLine_);
  addressValue_ = address;
  row->addWidget(detecting_);
  row->addWidget(unavailableLabel_);
  row->addWidget(address, 0);
  exitRows_ = new CaptionAndValueRows(leading, value, exitLine_);
  stack->addWidget(exitRows_);
  nodeLabel_ = new ElidedLabel(Qt::ElideMiddle, exitLine_);
  nodeLabel_->setObjectName(QStringLiteral("exitNode"));
  nodeLabel_->setFont(accountPaneFont(10));
  stack->addWidget(nodeLabel_);
  column->addWidget(exitLine_);
}

void MailboxPaneView::buildNotes(QBoxLayout* column) {
  notes_ = new QWidget(this);
  notes_->setObjectName(QStringLiteral("statusNotes"));
  notesLayout_ = new QVBoxLayout(notes_);
  notesLayout_->setContentsMargins(20, 6, 20, 6);
  notesLayout_->setSpacing(3);
  column->addWidget(notes_);
}

void MailboxPaneView::setInputs(MailboxPaneInputs inputs) {
  const bool watchedChanged = hasInputs_ && (!(inputs.directoryState == inputs_.directoryState) ||
                                             inputs.mailboxesByAccount != inputs_.mailboxesByAccount ||
                                             !(inputs.currentTarget == inputs_.currentTarget));
  inputs_ = std::move(inputs);
  hasInputs_ = true;
  refresh();
  if (!watchedChanged || !inboxFallbackTarget(inputs_.currentTarget, inputs_.scope, inputs_.mailboxesByAccount)) {
    return;
  }
  // Asked for after the host's change has run to its end, and only while the rule still holds then; several
  // changes in one turn ask once.
  if (fallbackPending_) return;
  fallbackPending_ = true;
  QTimer::singleShot(0, this, [this] {
    fallbackPending_ = false;
    if (const auto target = inboxFallbackTarget(inputs_.currentTarget, inputs_.scope, inputs_.mailboxesByAccount)) {
      select(*target);
    }
  });
}

void MailboxPaneView::setCustomFoldersExpanded(bool expanded) {
  if (customFoldersExpanded_ == expanded) return;
  customFoldersExpanded_ = expanded;
  foldersDisclosure_->setChecked(expanded);
  refreshFolders();
}

void MailboxPaneView::select(const MailboxTarget& target) {
  if (actions_.onSelectTarget) actions_.onSelectTarget(target);
}

void MailboxPaneView::retranslate() {
  tree_->retranslate();
  refresh();
}

void MailboxPaneView::refresh() {
  content_ = MailboxPaneContentModel::make(inputs_.scope, inputs_.accounts, inputs_.aliases, inputs_.mailboxesByAccount,
                                           inputs_.currentTarget, inputs_.directoryState, inputs_.lastRefreshOutcome);
  refreshHeader();
  const bool guidance = content_.showsNoAccountGuidance;
  guidance_->setVisible(guidance);
  scroll_->setVisible(!guidance);
  refreshRoleRows();
  refreshFolders();
  refreshOutboxRow();
  refreshExitLine();
  refreshNotes();
  update();
}

void MailboxPaneView::refreshHeader() {
  const QPalette& colors = palette();
  const QColor secondary = MailPalette::secondary(colors);
  const MailAccount* scoped = nullptr;
  if (const auto& id = inputs_.scope.accountID()) {
    for (const MailAccount& account : inputs_.accounts) {
      if (account.id == *id) {
        scoped = &account;
        break;
      }
    }
  }
  const QString title = qText(content_.scopeTitle);
  renameButton_->setVisible(scoped != nullptr);
  renameButton_->setText(title);
  renameButton_->setToolTip(localized("Rename Alias…"));
  renameButton_->setAccessibleName(localized("Account %@", {content_.scopeTitle}));
  renameButton_->setAccessibleDescription(localized("Rename Alias…"));
  renameButton_->updateGeometry();
  titleLabel_->setVisible(scoped == nullptr);
  static_cast<ElidedLabel*>(titleLabel_)->setFullText(title);
  addressLabel_->setVisible(scoped != nullptr);
  if (scoped) {
    static_cast<ElidedLabel*>(addressLabel_)->setFullText(qText(scoped->emailAddress));
    setPlainToolTip(addressLabel_, qText(scoped->emailAddress));
  }
  setForeground(addressLabel_, secondary);

  composeButton_->setEnabled(!content_.showsNoAccountGuidance);
  composeButton_->setCursor(composeButton_->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  composeButton_->setText(localized("New message"));
  composeButton_->setToolTip(localized("New Message"));
  composeButton_->setAccessibleName(localized("New Message"));
  caption_->setText(localized("Mailboxes"));
  setForeground(caption_, secondary);

  guidanceSymbol_->setPixmap(symbolPixmap("tray", secondary, panePixels(26), devicePixelRatioF()));
  guidanceTitle_->setText(localized("No accounts yet"));
  guidanceHint_->setText(localized("Add an account to see its mailboxes."));
  setForeground(guidanceHint_, secondary);
  setReadableName(guidance_, guidanceTitle_->text() + QStringLiteral(" ") + guidanceHint_->text());
}

void MailboxPaneView::refreshRoleRows() {
  const auto& rows = content_.roleRows;
  while (roleRows_.size() > rows.size()) {
    delete roleRows_.back();
    roleRows_.pop_back();
  }
  while (roleRows_.size() < rows.size()) {
    auto* button = new RoleRowButton(scroll_->widget());
    connect(button, &QAbstractButton::clicked, this, [this, button] { select(button->row().target); });
    roleRowsLayout_->addWidget(button);
    roleRows_.push_back(button);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) static_cast<RoleRowButton*>(roleRows_[i])->setRow(rows[i]);
  // Rows made after the folders would otherwise follow them in the tab order.
  QWidget* previous = composeButton_;
  for (QAbstractButton* row : roleRows_) {
    QWidget::setTabOrder(previous, row);
    previous = row;
  }
  QWidget::setTabOrder(previous, outboxRow_);
  QWidget::setTabOrder(outboxRow_, foldersDisclosure_);
  QWidget::setTabOrder(foldersDisclosure_, tree_);
  QWidget::setTabOrder(tree_, addressValue_);
}

void MailboxPaneView::refreshFolders() {
  const auto& section = content_.customFoldersSection;
  foldersDisclosure_->setVisible(section.has_value());
  foldersDisclosure_->setText(localized("Folders"));
  foldersDisclosure_->setAccessibleName(localized("Custom Folders"));
  tree_->setAccessibleName(localized("Custom Folders"));
  tree_->setVisible(section && customFoldersExpanded_);
  if (section) {
    tree_->setContent(section->mailboxes, section->excludedRawPaths, section->selectedKey);
  } else {
    tree_->setContent({}, {}, std::nullopt);
  }
}

void MailboxPaneView::refreshOutboxRow() {
  outboxRow_->setVisible(!content_.showsNoAccountGuidance && inputs_.outbox.isShown());
  static_cast<OutboxRowButton*>(outboxRow_)->setOutbox(inputs_.outbox);
}

void MailboxPaneView::refreshExitLine() {
  const MailAccount* account =
      content_.showsNoAccountGuidance ? nullptr : exitLineAccount(inputs_.scope, inputs_.accounts);
  exitLine_->setVisible(account != nullptr);
  if (!account) return;
  const QPalette& colors = palette();
  const QColor secondary = MailPalette::secondary(colors);
  setForeground(exitLine_->findChild<QFrame*>(QStringLiteral("exitDivider")),
                withOpacity(MailPalette::primary(colors), 0.12));
  exitSymbol_->setPixmap(symbolPixmap("network", secondary, panePixels(12), devicePixelRatioF()));
  setReadableText(exitCaption_, localized("Public IP"));
  setForeground(exitCaption_, secondary);
  const auto& state = inputs_.publicIPState.value;
  const auto* available = std::get_if<AccountPublicIPState::Available>(&state);
  const bool unavailable = std::holds_alternative<AccountPublicIPState::Unavailable>(state);
  detecting_->setVisible(!available && !unavailable);
  detectingLabel_->setText(localized("Detecting…"));
  setForeground(detectingLabel_, secondary);
  unavailableLabel_->setVisible(unavailable);
  unavailableLabel_->setText(localized("Unavailable"));
  setForeground(unavailableLabel_, secondary);
  addressValue_->setVisible(available != nullptr);
  if (available) {
    static_cast<AddressLabel*>(addressValue_)->setAddress(qText(available->address));
    setPlainToolTip(addressValue_, qText(available->address));
  }
  static_cast<ElidedLabel*>(nodeLabel_)->setFullText(qText(exitLineNodeText(*account)));
  setForeground(nodeLabel_, secondary);
  static_cast<CaptionAndValueRows*>(exitRows_)->place();
  setReadableName(exitLine_, exitCaption_->text() + QStringLiteral(" ") +
                                 (available     ? qText(available->address)
                                  : unavailable ? unavailableLabel_->text()
                                                : detectingLabel_->text()) +
                                 QStringLiteral(", ") + static_cast<ElidedLabel*>(nodeLabel_)->fullText());
}

void MailboxPaneView::refreshNotes() {
  while (QLayoutItem* item = notesLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const bool shown = !content_.showsNoAccountGuidance && !content_.statusNotes.empty();
  notes_->setVisible(shown);
  if (!shown) return;
  const QPalette& colors = palette();
  const ColorScheme scheme = colorSchemeOf(colors);
  for (const MailboxPaneStatusNote& note : content_.statusNotes) {
    using Kind = MailboxPaneStatusNote::Kind;
    const char* symbol = "clock";
    QColor tint = MailPalette::standard(StandardColor::blue, scheme);
    switch (note.kind) {
      case Kind::progress:
        break;
      case Kind::warning:
        symbol = "exclamationmark.triangle";
        tint = MailPalette::standard(StandardColor::orange, scheme);
        break;
      case Kind::stale:
        symbol = "clock.arrow.circlepath";
        tint = MailPalette::secondary(colors);
        break;
      case Kind::failure:
        symbol = "wifi.slash";
        tint = MailPalette::standard(StandardColor::red, scheme);
        break;
    }
    auto* row = new QWidget(notes_);
    row->setObjectName(QStringLiteral("statusNote"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* icon = new QLabel(row);
    icon->setPixmap(symbolPixmap(symbol, tint, panePixels(11), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    // A note may name nodes and accounts of any length: it wraps, as high as its lines are drawn, and past six
    // lines ends in "…" (whole in its tooltip).
    auto* text = new LineCappedLabel(6, row);
    text->setFont(accountPaneFont(10));
    text->setFullText(qText(note.text));
    setForeground(text, MailPalette::secondary(colors));
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    setReadableName(row, text->fullText());
    notesLayout_->addWidget(row);
  }
}

void MailboxPaneView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange ||
      event->type() == QEvent::LayoutDirectionChange) {
    refresh();
  }
  QWidget::changeEvent(event);
}

void MailboxPaneView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MailPalette::windowBackground(palette()));
}

}  // namespace tolvanic
