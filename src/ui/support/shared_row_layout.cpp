/*
 * Lays items out in one row and, when the row is too narrow for all their size hints, shares the
 * width so that short items keep theirs and long ones give way. The size queries and setGeometry()
 * all work on the items shown() returns. setGeometry() passes their hints and minimums to
 * shares(), gives any surplus to an expanding item, then places them from left to right and
 * mirrors the result for right-to-left.
 */
#include "ui/support/shared_row_layout.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <numeric>

namespace tolvanic {

SharedRowLayout::SharedRowLayout(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; one handed out by takeAt() has left the list and belongs to the
// caller.
SharedRowLayout::~SharedRowLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void SharedRowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* SharedRowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* SharedRowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

// Hidden widgets and plain spacer items report themselves empty, so they take neither width nor
// spacing.
std::vector<QLayoutItem*> SharedRowLayout::shown() const {
  std::vector<QLayoutItem*> out;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) out.push_back(item);
  return out;
}

QSize SharedRowLayout::sizeHint() const {
  const auto items = shown();
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items) {
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  // The max keeps an empty row from counting a negative gap.
  width += spacing_ * std::max(0, static_cast<int>(items.size()) - 1);
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize SharedRowLayout::minimumSize() const {
  const auto items = shown();
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items) {
    width += item->minimumSize().width();
    // Only the width may shrink below the hint; the minimum height still covers the full hint
    // height.
    height = std::max(height, std::max(item->minimumSize().height(), item->sizeHint().height()));
  }
  width += spacing_ * std::max(0, static_cast<int>(items.size()) - 1);
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

// Both lists need the same length. Example: wanted 100, 40, 200, least 30 each, width 260, spacing
// 10. The room is 240, and 150 after the least widths. The second item takes its missing 10, the
// first its 70, the third the remaining 70 of the 170 it lacks: 100, 40, 100.
std::vector<int> SharedRowLayout::shares(const std::vector<int>& wanted, const std::vector<int>& least, int width,
                                         int spacing) {
  const std::size_t n = wanted.size();
  std::vector<int> out(n, 0);
  if (n == 0) return out;
  int room = std::max(0, width - spacing * static_cast<int>(n - 1));
  // First every item's least width, in order, as far as the room goes.
  for (std::size_t i = 0; i < n; ++i) {
    // When even the least widths don't fit, earlier items win: least 50 and 50 in a room of 70
    // gives 50 and 20.
    out[i] = std::min(std::max(0, least[i]), room);
    room -= out[i];
  }
  // Then the rest, shortest need first: each takes what it still needs or an even share of what is left.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto more = [&](std::size_t i) { return std::max(0, wanted[i] - out[i]); };
  // Shortest need first, so what an item leaves of its even share goes to those still to come;
  // ties keep the row's order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return more(a) < more(b); });
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    // The divisor ends at 1, so pixels lost to rounding reach the last item if it still needs
    // them.
    const int share = room / static_cast<int>(n - k);
    const int given = std::min(more(i), share);
    out[i] += given;
    room -= given;
  }
  return out;
}

void SharedRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = rect.marginsRemoved(contentsMargins());
  // The widths below follow the order of this list, so one index serves them all.
  const auto items = shown();
  std::vector<int> wanted;
  std::vector<int> least;
  for (const QLayoutItem* item : items) {
    wanted.push_back(item->sizeHint().width());
    least.push_back(item->minimumSize().width());
  }
  auto widths = shares(wanted, least, area.width(), spacing_);
  // What the items leave over goes to the first one that asks to expand, so that the ones after it stand at the
  // trailing end; without such an item the row ends where its items do.
  const int used =
      std::accumulate(widths.begin(), widths.end(), 0) + spacing_ * std::max(0, static_cast<int>(items.size()) - 1);
  for (std::size_t i = 0; i < items.size() && used < area.width(); ++i) {
    if (items[i]->expandingDirections() & Qt::Horizontal) {
      widths[i] += area.width() - used;
      break;
    }
  }
  const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
  int x = area.left();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int height =
        std::min(area.height(), std::max(items[i]->sizeHint().height(), items[i]->minimumSize().height()));
    // Computed as if left to right; visualRect() mirrors it within the area. In an area 200 wide
    // starting at 0, an item 50 wide at x 0 lands at 150 right to left.
    const QRect logical(x, area.top() + (area.height() - height) / 2, widths[i], height);
    items[i]->setGeometry(QStyle::visualRect(direction, area, logical));
    x += widths[i] + spacing_;
  }
}

}  // namespace tolvanic
