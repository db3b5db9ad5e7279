/*
 * Keeps the inputs of the folder tree and turns a change in them into new rows, a new height and a
 * repaint. setContent(), setCollapsed() and retranslate() lead to rebuild(), which runs the
 * builder, marks rows as selected or collapsed and hands the list to the model. Clicks and keys go
 * through activate() or setCollapsed(): a mailbox is reported through the callback, a header
 * changes the collapsed set. The delegate paints straight from the model's rows and shares
 * rowHeight() with the view's size hints.
 */
#include "ui/mainwindow/mailbox_tree_view.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/mainwindow/account_pane_painting.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

namespace {

constexpr int rowGap = 2;

QFont titleFont() { return accountPaneFont(13); }

// The leading inset of a row: 14 per level and 8, but never so deep that less than 170 remain for the disclosure,
// the icon, the title and the badge: deep folders line up at the limit rather than losing their names.
double leadingInset(std::int64_t depth, double width) {
  // With paneLength() giving back its argument and a width of 240, the limit is 70: depth 3 gets
  // 50, while depths 5 and 6 want 78 and 92 and both get 70. Below a width of 178 each row gets 8.
  const double wanted = static_cast<double>(depth) * paneLength(14) + paneLength(8);
  return std::max(paneLength(8), std::min(wanted, width - paneLength(170)));
}

class MailboxTreeRowDelegate : public QStyledItemDelegate {
 public:
  MailboxTreeRowDelegate(MailboxTreeView* view) : QStyledItemDelegate(view), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {panePixels(160), view_->rowHeight()};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const MailboxTreeDisplayRow* shown = view_->rowsModel().rowAt(index.row());
    if (!shown) return;
    const MailboxTreeBuilder::Row& row = shown->row;
    const QPalette& palette = option.palette;
    const bool rtl = option.direction == Qt::RightToLeft;
    const qreal ratio = view_->devicePixelRatioF();
    const QRectF area = QRectF(option.rect).adjusted(0, 0, 0, -rowGap);
    const bool selected = shown->isSelected && !row.isGroupHeader;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The hover wash asks for an enabled row, so a header without children, which flags()
    // disables, does not light up.
    if (selected || (option.state & QStyle::State_MouseOver && option.state & QStyle::State_Enabled)) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(selected ? withOpacity(MailPalette::accent(), 0.15) : MailPalette::primaryFaintWash(palette));
      painter->drawRoundedRect(area, 6, 6);
    }
    const QColor secondary = MailPalette::secondary(palette);
    const QColor foreground = selected ? accountPaneAccentText(palette) : MailPalette::primary(palette);
    const double centre = area.center().y();
    // From here positions run from the leading edge as in a left-to-right layout, and visualRect()
    // places each one for the actual direction.
    double x = area.left() + leadingInset(row.depth, area.width());
    if (row.hasChildren) {
      // A mailbox row does not collapse: its chevron always points down.
      const bool collapsed = row.isGroupHeader && shown->isCollapsed;
      const double chevron = paneLength(12);
      paintSymbol(*painter, visualRect(QRectF(x, centre - chevron / 2, chevron, chevron), area, rtl),
                  collapsed ? "chevron.right" : "chevron.down", panePixels(10), secondary, ratio, collapsed && rtl);
    }
    // Advanced even without a chevron, so the icons of one depth line up.
    x += paneLength(12 + 4);
    const double folder = paneLength(20);
    paintSymbol(*painter, visualRect(QRectF(x, centre - folder / 2, folder, folder), area, rtl), "folder",
                panePixels(16), foreground, ratio);
    x += folder + paneLength(4);
    double trailing = area.right() - paneLength(8);
    if (row.unreadBadge && !row.isGroupHeader) {
      const QString badge = QString::fromStdString(*row.unreadBadge);
      const QSizeF size = AccountPaneUnreadBadge::size(badge);
      const QRectF at(QPointF(trailing - size.width(), centre - size.height() / 2), size);
      AccountPaneUnreadBadge::paint(*painter, visualRect(at, area, rtl).topLeft(), badge, palette);
      trailing -= size.width() + paneLength(4);
    }
    // The badge has already moved `trailing`, so the title cannot run under it; the floor of zero
    // keeps a narrow row from giving a negative width.
    const QRectF textRect = visualRect(QRectF(x, area.top(), std::max(0.0, trailing - x), area.height()), area, rtl);
    painter->setFont(titleFont());
    painter->setPen(row.isGroupHeader ? secondary : foreground);
    // Each title is its own paragraph in its own direction; hidden characters were made visible by the model.
    painter->setLayoutDirection(Qt::LayoutDirectionAuto);
    const QString title = index.data(Qt::DisplayRole).toString();
    // With AlignAbsolute the side follows the layout; without it Qt would swap left and right for
    // a title whose own direction is right to left.
    painter->drawText(
        textRect, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
        painter->fontMetrics().elidedText(title, Qt::ElideRight, static_cast<int>(textRect.width())));
    painter->restore();
    if (option.state & QStyle::State_HasFocus && view_->hasFocus()) {
      paintAccountPaneFocusRing(*painter, area, palette);
    }
  }

 private:
  MailboxTreeView* view_;
};

}  // namespace

MailboxTreeView::MailboxTreeView(QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("mailboxTree"));
  setModel(&model_);
  markElidesByDesign(this);  // folder names from the server
  // setItemDelegate() does not take ownership; the parent passed to the delegate does.
  setItemDelegate(new MailboxTreeRowDelegate(this));
  setFrameShape(QFrame::NoFrame);
  // The highlight follows selectedKey_, so Qt's own selection stays off and cannot disagree with
  // it.
  setSelectionMode(QAbstractItemView::NoSelection);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(this, &QListView::clicked, this, &MailboxTreeView::activate);
}

int MailboxTreeView::rowHeight() const {
  // With panePixels() giving back its argument, a font 17 high gives 10 + 20 + 2 = 32, and a font
  // 24 high gives 36.
  return 2 * panePixels(5) + std::max(panePixels(20), QFontMetrics(titleFont()).height()) + rowGap;
}

QSize MailboxTreeView::sizeHint() const { return {panePixels(160), model_.rowCount() * rowHeight()}; }

// The full height is also the minimum: a squeezed tree would hide rows with no scroll bar to reach
// them.
QSize MailboxTreeView::minimumSizeHint() const { return {panePixels(80), sizeHint().height()}; }

void MailboxTreeView::setContent(std::vector<MailboxDescriptor> mailboxes, MailboxTreeBuilder::PathSet excludedRawPaths,
                                 std::optional<MailboxKey> selectedKey) {
  // The pane passes its section at every change of any of its inputs; most leave the tree as it is.
  if (mailboxes == mailboxes_ && excludedRawPaths == excludedRawPaths_ && selectedKey == selectedKey_) return;
  // The collapsed set is left alone, so folders stay collapsed across a new catalogue, even one
  // that is gone for a while and comes back.
  mailboxes_ = std::move(mailboxes);
  excludedRawPaths_ = std::move(excludedRawPaths);
  selectedKey_ = std::move(selectedKey);
  rebuild();
}

void MailboxTreeView::rebuild() {
  const auto rows = MailboxTreeBuilder::rows(mailboxes_, excludedRawPaths_, collapsedRawPaths_);
  std::vector<MailboxTreeDisplayRow> shown;
  shown.reserve(rows.size());
  for (const auto& row : rows) {
    const bool selected = selectedKey_ && *selectedKey_ == row.key;
    const bool collapsed = collapsedRawPaths_.count(row.key.rawMailboxPath()) > 0;
    shown.push_back({row, selected, collapsed});
  }
  const int before = model_.rowCount();
  model_.setRows(std::move(shown));
  if (model_.rowCount() != before) updateGeometry();
  viewport()->update();
}

void MailboxTreeView::retranslate() {
  rebuild();
  // Asked for even at an equal row count, because a font change can alter the height of each row.
  updateGeometry();
}

void MailboxTreeView::setCollapsed(const std::string& rawPath, bool collapsed) {
  if (collapsed ? !collapsedRawPaths_.insert(rawPath).second : collapsedRawPaths_.erase(rawPath) == 0) return;
  rebuild();
}

void MailboxTreeView::activate(const QModelIndex& index) {
  const MailboxTreeDisplayRow* shown = model_.rowAt(index.row());
  if (!shown) return;
  const MailboxTreeBuilder::Row& row = shown->row;
  if (!row.isGroupHeader) {
    if (onSelect_) onSelect_(row.key);
    return;
  }
  // The rebuild replaces the model's rows, so `shown` and `row` are not to be used after this.
  if (row.hasChildren) setCollapsed(row.key.rawMailboxPath(), !shown->isCollapsed);
}

void MailboxTreeView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const MailboxTreeDisplayRow* shown = model_.rowAt(current.row());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int key = event->key();
  if (shown && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
    activate(current);
    return;
  }
  const bool towardsLeading = key == (rtl ? Qt::Key_Right : Qt::Key_Left);
  const bool towardsTrailing = key == (rtl ? Qt::Key_Left : Qt::Key_Right);
  if (shown && (towardsLeading || towardsTrailing)) {
    const MailboxTreeBuilder::Row& row = shown->row;
    const bool header = row.isGroupHeader && row.hasChildren;
    // Left on an expanded header collapses it and Right on a collapsed one expands it (sides
    // swapped in right-to-left). Left on a collapsed header falls through to the parent step;
    // Right on an expanded one does nothing.
    if (header && towardsLeading != shown->isCollapsed) {
      setCollapsed(row.key.rawMailboxPath(), towardsLeading);
    } else if (towardsLeading && row.depth > 0) {
      // To the parent: the nearest row above that sits one level up.
      for (int above = current.row() - 1; above >= 0; --above) {
        if (model_.rowAt(above)->row.depth < row.depth) {
          setCurrentIndex(model_.index(above));
          break;
        }
      }
    }
    // Taken even when nothing happened, so the list view does not act on sideways arrows itself.
    return;
  }
  QListView::keyPressEvent(event);
}

void MailboxTreeView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) retranslate();
  QListView::changeEvent(event);
}

}  // namespace tolvanic
