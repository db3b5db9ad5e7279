#include "ui/mainwindow/account_pane_view.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QHelpEvent>
#include <algorithm>
#include <functional>
#include <utility>

#include "ui/mainwindow/account_pane_painting.h"
#include "ui/support/l10n.h"
#include "ui/support/plain_text.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }
QString localized(std::string_view key) { return L10n::text(key); }

// Symbols that point at the leading edge are mirrored in right-to-left layouts.
bool isDirectional(std::string_view symbol) {
  return symbol == "rectangle.leadingthird.inset.filled" || symbol == "sidebar.left";
}

void drawSymbol(QPainter& painter, const QRectF& frame, std::string_view symbol, int size, const QColor& color,
                qreal ratio, Qt::LayoutDirection direction = Qt::LeftToRight) {
  paintSymbol(painter, frame, symbol, size, color, ratio, direction == Qt::RightToLeft && isDirectional(symbol));
}

// A button drawn as one symbol in a frame, optionally on a faint circle.
class SymbolButton : public QAbstractButton {
 public:
  SymbolButton(int frame, int symbolSize, int padding, bool circle, QWidget* parent)
      : QAbstractButton(parent), frame_(frame), symbolSize_(symbolSize), padding_(padding), circle_(circle) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
  }
  void setSymbol(std::string symbol) {
    symbol_ = std::move(symbol);
    update();
  }
  const std::string& symbol() const { return symbol_; }
  QSize sizeHint() const override {
    const int side = panePixels(frame_ + 2 * padding_);
    return {side, side};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const QColor primary = MailPalette::primary(palette());
    if (circle_) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(primary, underMouse() ? 0.12 : 0.06));
      painter.drawEllipse(area.adjusted(1, 1, -1, -1));
    } else if (underMouse() && isEnabled()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(MailPalette::primaryWash(palette()));
      painter.drawRoundedRect(area, 6, 6);
    }
    const QColor ink = !isEnabled() ? withOpacity(primary, 0.35) : isDown() ? MailPalette::accent() : primary;
    drawSymbol(painter, area, symbol_, panePixels(symbolSize_), ink, devicePixelRatioF(), layoutDirection());
    if (hasFocus()) paintAccountPaneFocusRing(painter, area, palette());
  }

 private:
  int frame_;
  int symbolSize_;
  int padding_;
  bool circle_;
  std::string symbol_;
};

// A borderless text button in the accent colour whose text wraps when the column is narrow. A word longer than the
// width (German "hinzufügen…" in the compact column) makes the text smaller, down to a floor, rather than being cut
// off at both ends; one still too long at the floor is broken inside.
class WrappingTextButton : public QAbstractButton {
 public:
  explicit WrappingTextButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const auto [drawn, flags] = fitted(width - 8);
    return QFontMetrics(drawn).boundingRect(QRect(0, 0, std::max(width - 8, 1), 10000), flags, text()).height() + 6;
  }
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 8, fontMetrics().height() + 6}; }
  QSize minimumSizeHint() const override { return {24, fontMetrics().height() + 6}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(accountPaneAccentText(palette()));
    const QRect inside = rect().adjusted(4, 3, -4, -3);
    const auto [drawn, flags] = fitted(inside.width());
    painter.setFont(drawn);
    painter.drawText(inside, flags, text());
    if (hasFocus()) paintAccountPaneFocusRing(painter, rect(), palette());
  }

 private:
  static constexpr int smallestPixelSize = 8;

  // The font and flags that fit the text's longest word into `width` (a pixel of slack on each side).
  std::pair<QFont, int> fitted(int width) const {
    QFont drawn = font();
    const auto widest = [&] {
      const QFontMetrics metrics(drawn);
      int result = 0;
      for (const auto& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result = std::max(result, metrics.horizontalAdvance(word));
      return result;
    };
    while (drawn.pixelSize() > smallestPixelSize && widest() > width - 2) drawn.setPixelSize(drawn.pixelSize() - 1);
    const int flags = Qt::AlignCenter | (widest() > width - 2 ? Qt::TextWrapAnywhere : Qt::TextWordWrap);
    return {drawn, flags};
  }
};

// The empty state's symbol: a click on it adds an account, as a click on the button under it does.
class ClickableSymbol : public QLabel {
 public:
  ClickableSymbol(std::function<void()> onClick, QWidget* parent) : QLabel(parent), onClick_(std::move(onClick)) {
    setObjectName(QStringLiteral("emptyStateAddAccountSymbol"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) onClick_();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

// The all-mailboxes row: the tray symbol, the title when expanded, and the unread badge (below the symbol when
// compact, where the column has no room beside it).
class AllMailboxesRow : public QAbstractButton {
 public:
  AllMailboxesRow(AccountPaneView* pane, QWidget* parent) : QAbstractButton(parent), pane_(pane) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("allMailboxesRow"));
  }
  void setState(bool expanded, bool selected, std::optional<QString> badge) {
    expanded_ = expanded;
    selected_ = selected;
    badge_ = std::move(badge);
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    int height = panePixels(8 + 22 + 8);
    if (!expanded_ && badge_)
      height += panePixels(3) + static_cast<int>(AccountPaneUnreadBadge::size(*badge_).height());
    return {panePixels(expanded_ ? 200 : 52), std::max(panePixels(44), height)};
  }
  QSize minimumSizeHint() const override { return {std::min(panePixels(52), 52), sizeHint().height()}; }

 protected:
  void enterEvent(QEnterEvent*) override { pane_->updateHover(HoverTarget::allMailboxes(), true); }
  void leaveEvent(QEvent*) override { pane_->updateHover(HoverTarget::allMailboxes(), false); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRectF area = rect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    paintAccountPaneRowBackground(painter, area, selected_, pane_->hovered() == HoverTarget::allMailboxes(), palette());
    const QColor foreground = accountPaneRowForeground(selected_, palette());
    const QRectF content = area.adjusted(paneLength(10), paneLength(8), -paneLength(10), -paneLength(8));
    const double icon = paneLength(22);
    if (expanded_) {
      const QRectF iconRect =
          visualRect(QRectF(content.left(), content.center().y() - icon / 2, icon, icon), area, rtl);
      drawSymbol(painter, iconRect, "tray.full", panePixels(18), foreground, devicePixelRatioF());
      double trailing = content.right();
      if (badge_) {
        const QSizeF size = AccountPaneUnreadBadge::size(*badge_);
        const QRectF badge = visualRect(
            QRectF(QPointF(content.right() - size.width(), content.center().y() - size.height() / 2), size), area, rtl);
        AccountPaneUnreadBadge::paint(painter, badge.topLeft(), *badge_, palette());
        trailing -= size.width() + paneLength(8);
      }
      const double textLeft = content.left() + icon + paneLength(8);
      const QRectF textRect =
          visualRect(QRectF(textLeft, content.top(), trailing - textLeft, content.height()), area, rtl);
      painter.setFont(accountPaneFont(13));
      painter.setPen(foreground);
      const QString title = painter.fontMetrics().elidedText(localized("All Mailboxes"), Qt::ElideRight,
                                                             static_cast<int>(textRect.width()));
      painter.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine, title);
    } else {
      const double badgeHeight = badge_ ? paneLength(3) + AccountPaneUnreadBadge::size(*badge_).height() : 0;
      const double top = area.center().y() - (icon + badgeHeight) / 2;
      drawSymbol(painter, QRectF(area.center().x() - icon / 2, top, icon, icon), "tray.full", panePixels(18),
                 foreground, devicePixelRatioF());
      if (badge_) {
        const QSizeF size = AccountPaneUnreadBadge::size(*badge_);
        AccountPaneUnreadBadge::paint(
            painter, QPointF(area.center().x() - size.width() / 2, top + icon + paneLength(3)), *badge_, palette());
      }
    }
    if (hasFocus()) paintAccountPaneFocusRing(painter, area, palette());
  }

 private:
  AccountPaneView* pane_;
  bool expanded_ = true;
  bool selected_ = false;
  std::optional<QString> badge_;
};

// Draws one account row from the rows model.
class AccountRowDelegate : public QStyledItemDelegate {
 public:
  AccountRowDelegate(const AccountPaneRowsModel& model, std::function<bool()> expanded,
                     std::function<std::optional<HoverTarget>()> hovered, std::function<bool()> scrollBarShown,
                     QObject* parent)
      : QStyledItemDelegate(parent),
        model_(model),
        expanded_(std::move(expanded)),
        hovered_(std::move(hovered)),
        scrollBarShown_(std::move(scrollBarShown)) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const AccountPaneRowModel* row = model_.rowAt(index.row());
    if (expanded_() || !row) return {panePixels(200), panePixels(9 + 34 + 9) + 2};
    int height = panePixels(9 + 36 + 9) + 2;
    if (const auto badge = accountPaneBadgeText(row->unread)) {
      height += panePixels(3) + static_cast<int>(AccountPaneUnreadBadge::size(qText(*badge)).height());
    }
    return {std::min(panePixels(52), 52), height};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const AccountPaneRowModel* row = model_.rowAt(index.row());
    if (!row) return;
    const bool rtl = option.direction == Qt::RightToLeft;
    const QPalette& palette = option.palette;
    const RowGeometry at = geometry(option, *row);
    const bool hovered = hovered_() == HoverTarget::account(row->accountID);
    paintAccountPaneRowBackground(*painter, at.area, row->isSelected, hovered, palette);
    const QColor tint = accountPaneStatusTint(row->status, palette);
    const auto badge = accountPaneBadgeText(row->unread);
    AccountPaneAvatar::paint(*painter, at.avatar.topLeft(), at.avatar.width(), qText(row->initial),
                             row->avatarColorIndex, tint, palette, option.direction);
    if (badge) AccountPaneUnreadBadge::paint(*painter, at.badge.topLeft(), qText(*badge), palette);
    if (expanded_()) {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(tint);
      painter->drawEllipse(at.dot);
      painter->restore();

      const QFont nameFont = accountPaneFont(14, row->isSelected ? QFont::DemiBold : QFont::Medium);
      const QFont addressFont = accountPaneFont(11);
      const QFontMetricsF nameMetrics(nameFont);
      const QFontMetricsF addressMetrics(addressFont);
      const QRectF& content = at.content;
      const double top = content.center().y() - (nameMetrics.height() + 1 + addressMetrics.height()) / 2;
      const int align = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine;
      painter->save();
      painter->setLayoutDirection(Qt::LayoutDirectionAuto);  // a Latin name keeps its order in a mirrored row
      painter->setFont(nameFont);
      painter->setPen(accountPaneRowForeground(row->isSelected, palette));
      painter->drawText(visualRect(QRectF(at.textLeft, top, at.textWidth, nameMetrics.height()), at.area, rtl), align,
                        nameMetrics.elidedText(qText(row->name), Qt::ElideRight, at.textWidth));
      painter->setFont(addressFont);
      painter->setPen(MailPalette::secondary(palette));
      painter->drawText(
          visualRect(QRectF(at.textLeft, top + nameMetrics.height() + 1, at.textWidth, addressMetrics.height()),
                     at.area, rtl),
          align, addressMetrics.elidedText(qText(row->address), Qt::ElideMiddle, at.textWidth));
      painter->restore();
    }
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
      paintAccountPaneFocusRing(*painter, at.area, palette);
    }
  }

  // Over the status dot the tooltip is the status; elsewhere the row's own.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    const AccountPaneRowModel* row = model_.rowAt(index.row());
    if (row && event->type() == QEvent::ToolTip && expanded_() &&
        geometry(option, *row).dot.adjusted(-3, -3, 3, 3).contains(event->pos())) {
      QToolTip::showText(event->globalPos(), qText(accountPaneStatusText(row->status)), view);
      return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

  // Where the parts of a row go, mirrored for right-to-left.
  struct RowGeometry {
    QRectF area;     // the row's background
    QRectF content;  // inside its insets
    QRectF avatar;
    QRectF badge;  // empty without a badge
    QRectF dot;    // expanded only
    double textLeft = 0;
    double textWidth = 0;
  };

  RowGeometry geometry(const QStyleOptionViewItem& option, const AccountPaneRowModel& row) const {
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRectF full = QRectF(option.rect).adjusted(0, 0, 0, -2);
    const double trailingInset = scrollBarShown_() ? 4 : 12;
    const double leadingInset = expanded_() ? 12 : std::max(2.0, (full.width() - paneLength(52)) / 2);
    RowGeometry at;
    at.area = expanded_()
                  ? full.adjusted(rtl ? trailingInset : leadingInset, 0, -(rtl ? leadingInset : trailingInset), 0)
                  : full.adjusted(leadingInset, 0, -leadingInset, 0);
    at.content = at.area.adjusted(paneLength(8), paneLength(9), -paneLength(8), -paneLength(9));
    const QRectF& content = at.content;
    const auto badge = accountPaneBadgeText(row.unread);
    const QSizeF badgeSize = badge ? AccountPaneUnreadBadge::size(qText(*badge)) : QSizeF(0, 0);
    if (!expanded_()) {
      // As large as the column leaves room for.
      const double side = std::min(paneLength(36), at.area.width());
      at.avatar = QRectF(at.area.center().x() - side / 2, content.top(), side, side);
      at.badge = QRectF(QPointF(at.area.center().x() - badgeSize.width() / 2, content.top() + side + paneLength(3)),
                        badgeSize);
      return at;
    }
    const double avatar = paneLength(34);
    at.avatar = visualRect(QRectF(content.left(), content.center().y() - avatar / 2, avatar, avatar), at.area, rtl);
    // The trailing column: the badge over the status dot.
    const double dot = paneLength(7);
    const double gap = paneLength(2);
    const double columnWidth = std::max(badgeSize.width(), dot);
    const double columnHeight = (badge ? badgeSize.height() + gap : 0) + dot;
    double y = content.center().y() - columnHeight / 2;
    if (badge) {
      at.badge = visualRect(QRectF(QPointF(content.right() - badgeSize.width(), y), badgeSize), at.area, rtl);
      y += badgeSize.height() + gap;
    }
    at.dot = visualRect(QRectF(content.right() - dot, y, dot, dot), at.area, rtl);
    at.textLeft = content.left() + avatar + paneLength(8);
    at.textWidth = content.right() - columnWidth - paneLength(8) - at.textLeft;
    return at;
  }

 private:
  const AccountPaneRowsModel& model_;
  std::function<bool()> expanded_;
  std::function<std::optional<HoverTarget>()> hovered_;
  std::function<bool()> scrollBarShown_;
};

AccountPaneView::AccountPaneView(AccountPaneLayoutState& layoutState, AccountPaneActions actions, QWidget* parent)
    : QWidget(parent), layoutState_(layoutState), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("accountPane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  buildHeader(column);
  buildAllMailboxesRow(column);
  buildAccountsHeader(column);
  buildEmptyState(column);
  buildAccountList(column);
  flexibleSpace_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
  column->addItem(flexibleSpace_);
  buildFooter(column);
  connect(&layoutState_, &AccountPaneLayoutState::effectiveModeChanged, this, &AccountPaneView::refresh);
  connect(&layoutState_, &AccountPaneLayoutState::preferredModeChanged, this, &AccountPaneView::refresh);
  connect(&layoutState_, &AccountPaneLayoutState::lastAvailableWidthChanged, this,
          &AccountPaneView::refreshCollapseControl);
  connect(&layoutState_, &AccountPaneLayoutState::forcedCompactChanged, this, &AccountPaneView::refreshCollapseControl);
  refresh();
}

void AccountPaneView::buildHeader(QBoxLayout* column) {
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("accountPaneHeader"));
  auto* row = new QHBoxLayout(header_);
  row->setSpacing(8);
  title_ = new QLabel(header_);
  title_->setTextFormat(Qt::PlainText);
  QFont titleFont = accountPaneFont(20, QFont::Bold);
  title_->setFont(titleFont);
  chevron_ = new QLabel(header_);
  headerSymbol_ = new QLabel(header_);
  headerSymbol_->setAlignment(Qt::AlignCenter);
  row->addWidget(title_);
  row->addStretch(1);
  row->addWidget(chevron_);
  row->addWidget(headerSymbol_, 1);
  column->addWidget(header_);
}

void AccountPaneView::buildAllMailboxesRow(QBoxLayout* column) {
  auto* holder = new QWidget(this);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(12, 0, 12, 0);
  auto* button = new AllMailboxesRow(this, holder);
  allMailboxesRow_ = button;
  row->addWidget(button);
  connect(button, &QAbstractButton::clicked, this, [this] {
    if (actions_.onSelectAllAccounts) actions_.onSelectAllAccounts();
  });
  column->addWidget(holder);
}

void AccountPaneView::buildAccountsHeader(QBoxLayout* column) {
  accountsHeader_ = new QWidget(this);
  auto* row = new QHBoxLayout(accountsHeader_);
  row->setContentsMargins(22, 18, 22, 8);
  row->setSpacing(4);
  accountsCaption_ = new QLabel(accountsHeader_);
  accountsCaption_->setTextFormat(Qt::PlainText);
  accountsCaption_->setFont(accountPaneFont(11, QFont::DemiBold));
  auto* add = new SymbolButton(22, 14, 5, true, accountsHeader_);
  add->setObjectName(QStringLiteral("addAccountButton"));
  add->setSymbol("plus");
  addButton_ = add;
  connect(add, &QAbstractButton::clicked, this, [this] {
    if (actions_.onAddAccount) actions_.onAddAccount();
  });
  row->addWidget(accountsCaption_, 1);
  row->addWidget(add);
  column->addWidget(accountsHeader_);
}

void AccountPaneView::buildEmptyState(QBoxLayout* column) {
  emptyState_ = new QWidget(this);
  emptyState_->setObjectName(QStringLiteral("accountPaneEmptyState"));
  auto* stack = new QVBoxLayout(emptyState_);
  stack->setContentsMargins(12, 12, 12, 12);
  stack->setSpacing(6);
  emptySymbol_ = new ClickableSymbol(
      [this] {
        if (actions_.onAddAccount) actions_.onAddAccount();
      },
      emptyState_);
  emptySymbol_->setAlignment(Qt::AlignCenter);
  emptyTitle_ = new QLabel(emptyState_);
  emptyTitle_->setTextFormat(Qt::PlainText);
  emptyTitle_->setAlignment(Qt::AlignCenter);
  emptyTitle_->setFont(accountPaneFont(13));
  emptyHint_ = new QLabel(emptyState_);
  emptyHint_->setTextFormat(Qt::PlainText);
  emptyHint_->setAlignment(Qt::AlignCenter);
  emptyHint_->setWordWrap(true);
  emptyHint_->setFont(accountPaneFont(11));
  auto* add = new WrappingTextButton(emptyState_);
  add->setObjectName(QStringLiteral("emptyStateAddAccountButton"));
  emptyAddButton_ = add;
  connect(add, &QAbstractButton::clicked, this, [this] {
    if (actions_.onAddAccount) actions_.onAddAccount();
  });
  stack->addWidget(emptySymbol_);
  stack->addWidget(emptyTitle_);
  stack->addWidget(emptyHint_);
  stack->addSpacing(2);
  stack->addWidget(add);
  column->addWidget(emptyState_);
}

void AccountPaneView::buildAccountList(QBoxLayout* column) {
  accountList_ = new QListView(this);
  accountList_->setObjectName(QStringLiteral("accountList"));
  accountList_->setModel(&rowsModel_);
  accountList_->setFrameShape(QFrame::NoFrame);
  accountList_->setSelectionMode(QAbstractItemView::NoSelection);
  accountList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  accountList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  accountList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  accountList_->setMouseTracking(true);
  accountList_->setContextMenuPolicy(Qt::CustomContextMenu);
  accountList_->viewport()->setAutoFillBackground(false);
  accountList_->setAutoFillBackground(false);
  // A thin scroll bar, so that the compact column keeps room for its avatars.
  useThinScrollBar(accountList_->verticalScrollBar());
  markElidesByDesign(accountList_);  // account names and addresses
  accountList_->setItemDelegate(new AccountRowDelegate(
      rowsModel_, [this] { return expanded(); }, [this] { return hovered(); },
      [this] { return accountList_->verticalScrollBar()->isVisible(); }, accountList_));
  accountList_->viewport()->installEventFilter(this);
  accountList_->installEventFilter(this);
  connect(accountList_, &QListView::clicked, this, [this](const QModelIndex& index) {
    const AccountPaneRowModel* row = rowsModel_.rowAt(index.row());
    if (row && actions_.onSelectAccount) actions_.onSelectAccount(row->accountID);
  });
  connect(accountList_, &QWidget::customContextMenuRequested, this, &AccountPaneView::showContextMenu);
  column->addWidget(accountList_, 1);
}

void AccountPaneView::buildFooter(QBoxLayout* column) {
  footer_ = new QWidget(this);
  footerLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, footer_);
  footerLayout_->setSpacing(8);
  auto* collapse = new SymbolButton(22, 17, 2, false, footer_);
  collapse->setObjectName(QStringLiteral("collapseAccountPaneButton"));
  collapseButton_ = collapse;
  connect(collapse, &QAbstractButton::clicked, this, &AccountPaneView::togglePaneMode);
  auto* settings = new SymbolButton(22, 17, 2, false, footer_);
  settings->setObjectName(QStringLiteral("settingsButton"));
  settings->setSymbol("gearshape");
  settingsButton_ = settings;
  connect(settings, &QAbstractButton::clicked, this, [this] {
    if (actions_.onOpenSettings) actions_.onOpenSettings();
  });
  footerLayout_->addWidget(collapse, 0, Qt::AlignCenter);
  footerSpace_ = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
  footerLayout_->addItem(footerSpace_);
  footerLayout_->addWidget(settings, 0, Qt::AlignCenter);
  column->addWidget(footer_);
}

bool AccountPaneView::expanded() const { return layoutState_.effectivePaneMode() == AccountPaneMode::expanded; }

void AccountPaneView::setInputs(AccountPaneInputs inputs) {
  inputs_ = std::move(inputs);
  refresh();
}

void AccountPaneView::updateHover(const HoverTarget& target, bool inside) {
  if (!hover_.updateHover(target, inside)) return;
  allMailboxesRow_->update();
  accountList_->viewport()->update();
}

void AccountPaneView::togglePaneMode() {
  layoutState_.setPreferredMode(layoutState_.preferredPaneMode() == AccountPaneMode::compact
                                    ? AccountPaneMode::expanded
                                    : AccountPaneMode::compact);
}

void AccountPaneView::retranslate() { refresh(); }

void AccountPaneView::refreshCollapseControl() {
  // The control names what a click does. While the window is too narrow for the expanded pane a click could only
  // swap the stored preference, not the pane: the control is then unavailable and its tooltip says why.
  const bool wide = expanded();
  const bool available = wide || layoutState_.hasRoomForExpanded();
  auto* collapse = static_cast<SymbolButton*>(collapseButton_);
  collapse->setSymbol(wide ? "rectangle.leadingthird.inset.filled" : "sidebar.left");
  collapse->setEnabled(available);
  const QString label = localized(wide ? "Collapse Account Pane" : "Expand Account Pane");
  const QString reason = available ? QString() : localized("The window is too narrow to expand the account pane.");
  collapse->setAccessibleName(label);
  collapse->setAccessibleDescription(reason);
  collapse->setToolTip(available ? label : reason);
}

void AccountPaneView::refresh() {
  content_ = AccountPaneContent::makeContent(inputs_.accounts, inputs_.mailboxesByAccount, inputs_.accountScope,
                                             inputs_.lastAggregateRefreshResult, inputs_.aggregateUnreadCount,
                                             inputs_.aliases);
  rowsModel_.setRows(content_.rows);
  const bool wide = expanded();
  const QPalette& colors = palette();
  const qreal ratio = devicePixelRatioF();
  const QColor secondary = MailPalette::secondary(colors);

  // Header.
  const QString product = localized("Tolvanic");
  header_->layout()->setContentsMargins(wide ? 20 : 10, 17, wide ? 20 : 10, 16);
  header_->setAccessibleName(product);
  title_->setText(product);
  title_->setVisible(wide);
  chevron_->setPixmap(symbolPixmap("chevron.down", secondary, panePixels(12), ratio));
  chevron_->setVisible(wide);
  headerSymbol_->setPixmap(symbolPixmap("envelope.fill", MailPalette::accent(), panePixels(20), ratio));
  headerSymbol_->setVisible(!wide);

  // All mailboxes.
  const auto badge = accountPaneBadgeText(content_.allMailboxesUnread);
  static_cast<AllMailboxesRow*>(allMailboxesRow_)
      ->setState(wide, !inputs_.accountScope.accountID().has_value(),
                 badge ? std::optional<QString>(qText(*badge)) : std::nullopt);
  allMailboxesRow_->setToolTip(plainToolTip(qText(accountPaneAllMailboxesHelpText(content_.allMailboxesUnread))));
  allMailboxesRow_->setAccessibleName(localized("All Mailboxes"));
  allMailboxesRow_->setAccessibleDescription(qText(accountPaneUnreadValueText(content_.allMailboxesUnread)) +
                                             QStringLiteral(". ") + localized("Shows mailboxes from all accounts"));

  // Accounts header.
  accountsCaption_->setText(wide ? localized("Mail Accounts") : QString());
  QPalette captionColors = accountsCaption_->palette();
  captionColors.setColor(QPalette::WindowText, secondary);
  accountsCaption_->setPalette(captionColors);
  addButton_->setToolTip(localized("Add Account"));
  addButton_->setAccessibleName(localized("Add Account"));

  // Empty state or list.
  emptyState_->setVisible(content_.hasNoAccounts);
  accountList_->setVisible(!content_.hasNoAccounts);
  flexibleSpace_->changeSize(0, 0, QSizePolicy::Minimum,
                             content_.hasNoAccounts ? QSizePolicy::Expanding : QSizePolicy::Fixed);
  // The compact column is 76 wide: narrower margins leave the button's wrapped words room.
  emptyState_->layout()->setContentsMargins(wide ? 12 : 4, 12, wide ? 12 : 4, 12);
  emptySymbol_->setPixmap(symbolPixmap("person.crop.circle.badge.plus", secondary, panePixels(26), ratio));
  emptyTitle_->setText(localized("No accounts yet"));
  emptyTitle_->setVisible(wide);
  emptyHint_->setText(localized("Add an account to get started."));
  emptyHint_->setPalette(captionColors);
  emptyHint_->setVisible(wide);
  emptyAddButton_->setText(localized("Add Account…"));
  emptyAddButton_->setFont(accountPaneFont(wide ? 13 : 11));
  emptyAddButton_->setToolTip(localized("Add Account"));
  emptySymbol_->setToolTip(localized("Add Account"));
  emptyAddButton_->setAccessibleName(localized("Add Account"));
  emptyState_->setAccessibleName(wide ? localized("No accounts yet") : localized("Add Account"));
  accountList_->doItemsLayout();
  accountList_->viewport()->update();

  // Footer: a row when expanded; stacked when compact, where the narrow column has no room for both side by side.
  footerLayout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  footerLayout_->setContentsMargins(wide ? 22 : 10, 16, wide ? 22 : 10, 16);
  footerSpace_->changeSize(0, 0, wide ? QSizePolicy::Expanding : QSizePolicy::Minimum,
                           wide ? QSizePolicy::Minimum : QSizePolicy::Fixed);
  footerLayout_->invalidate();
  refreshCollapseControl();
  settingsButton_->setToolTip(localized("Settings"));
  settingsButton_->setAccessibleName(localized("Settings"));
  update();
}

void AccountPaneView::showContextMenu(const QPoint& position) {
  QModelIndex index = accountList_->indexAt(position);
  QPoint at = position;
  if (!index.isValid()) {
    // From the keyboard: the current row.
    index = accountList_->currentIndex();
    if (!index.isValid()) return;
    at = accountList_->visualRect(index).center();
  }
  const AccountPaneRowModel* row = rowsModel_.rowAt(index.row());
  if (!row) return;
  const Uuid accountID = row->accountID;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("accountRowMenu"));
  QAction* rename =
      menu.addAction(symbolIcon("pencil", MailPalette::primary(palette()), 16), localized("Rename Alias…"));
  connect(rename, &QAction::triggered, this, [this, accountID] {
    if (actions_.onRenameAccount) actions_.onRenameAccount(accountID);
  });
  menu.exec(accountList_->viewport()->mapToGlobal(at));
}

void AccountPaneView::trackListHover(const QPoint& position) {
  const QModelIndex index = accountList_->indexAt(position);
  const AccountPaneRowModel* row = index.isValid() ? rowsModel_.rowAt(index.row()) : nullptr;
  const auto& current = hovered();
  if (current && current->accountID && (!row || row->accountID != *current->accountID)) {
    updateHover(*current, false);
  }
  if (row) updateHover(HoverTarget::account(row->accountID), true);
}

bool AccountPaneView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == accountList_->viewport()) {
    if (event->type() == QEvent::MouseMove) trackListHover(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (event->type() == QEvent::Leave && hovered() && hovered()->accountID) updateHover(*hovered(), false);
  }
  if (watched == accountList_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const QModelIndex current = accountList_->currentIndex();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && current.isValid()) {
      if (const AccountPaneRowModel* row = rowsModel_.rowAt(current.row()); row && actions_.onSelectAccount) {
        actions_.onSelectAccount(row->accountID);
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AccountPaneView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange ||
      event->type() == QEvent::LayoutDirectionChange) {
    refresh();
  }
  QWidget::changeEvent(event);
}

void AccountPaneView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MailPalette::windowBackground(palette()));
  painter.fillRect(rect(), MailPalette::controlBackground(palette()));
}

}  // namespace tolvanic
