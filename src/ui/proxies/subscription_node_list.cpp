/*
 * Keeps the nodes and their latency state in a flat list model and draws each row by hand, without
 * a widget per row. The model turns results into text when they arrive, and the delegate reads
 * everything through roles. Painting, click handling and tooltips share buttonRect and
 * firstLineHeight, so the button reacts exactly where it is drawn. A click leaves as a row number
 * through onTest_.
 */
#include "ui/proxies/subscription_node_list.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QToolTip>

#include "ui/proxies/subscription_latency_model.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/plain_text.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

namespace {

constexpr int kMargin = 8;
constexpr int kVerticalPadding = 5;
constexpr int kGap = 8;
constexpr int kButtonSize = 22;
constexpr int kBusyWidth = 40;
constexpr int kBusyHeight = 8;
constexpr double kCaptionScale = 0.85;

// A font set in pixels reports a point size of -1 and is scaled by its pixel size instead: 13
// pixels give 11.05, cut to 11. The floor of 1 is there because Qt refuses a pixel size of 0.
QFont captionFont(const QFont& base) {
  QFont font = base;
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() * kCaptionScale);
  else
    font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * kCaptionScale)));
  return font;
}

// The first line is never lower than the button: a font 17 pixels high gives 22, one 30 pixels
// high gives 30.
int firstLineHeight(const QFontMetrics& metrics) { return std::max(metrics.height(), kButtonSize); }

}  // namespace

SubscriptionNodeListModel::SubscriptionNodeListModel(QObject* parent) : QAbstractListModel(parent) {}

// A reset makes the view discard its row state and lay everything out again, so an equal list ends
// here.
void SubscriptionNodeListModel::setNodes(const std::vector<ImportedProxyNode>& nodes) {
  if (nodes == nodes_) return;
  beginResetModel();
  nodes_ = nodes;
  endResetModel();
}

// The summaries are formatted once here, so painting only looks up a finished string. They are
// keyed by name: nodes that share a name show the same result.
void SubscriptionNodeListModel::setLatency(bool testable, const std::optional<std::string>& testing,
                                           const std::map<std::string, NodePingResult>& results) {
  testable_ = testable;
  testing_ = testing;
  results_.clear();
  for (const auto& [name, result] : results)
    results_.emplace(name, QString::fromStdString(SubscriptionLatencyModel::latencySummary(result.latencyMs)));
  // With no rows the range would end at row -1, which is no valid index.
  if (!nodes_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

// A valid parent is a row, and rows of a flat list have no children.
int SubscriptionNodeListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(nodes_.size());
}

QVariant SubscriptionNodeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& node = nodes_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(node.name);
    case typeRole:
      return QString::fromStdString(node.type);
    case resultRole: {
      const auto found = results_.find(node.name);
      return found == results_.end() ? QString() : found->second;
    }
    case testableRole:
      return testable_;
    case testingRole:
      // An empty testing_ equals no name, not even an empty one.
      return testing_ == node.name;
    case buttonEnabledRole:
      // One running test disables the button of every row, not just its own.
      return !testing_.has_value();
    default:
      return {};
  }
}

SubscriptionNodeDelegate::SubscriptionNodeDelegate(TestRequest onTest, QObject* parent)
    : QStyledItemDelegate(parent), onTest_(std::move(onTest)) {}

// Since right() is left + width - 1, the + 1 makes the margin exact. In a row at 0,0 that is 300
// wide, the button covers x 270 to 291 and leaves 8 pixels free; mirrored for right-to-left it
// starts at x 8. A line height of 22 puts its top at 5, one of 30 at 9.
QRect SubscriptionNodeDelegate::buttonRect(const QRect& row, Qt::LayoutDirection direction, int lineHeight) {
  const int line = std::max(lineHeight, kButtonSize);
  const QRect logical(row.right() - kMargin - kButtonSize + 1, row.top() + kVerticalPadding + (line - kButtonSize) / 2,
                      kButtonSize, kButtonSize);
  return QStyle::visualRect(direction, row, logical);
}

QSize SubscriptionNodeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Measured from the fonts only, never from the texts: thousands of rows are laid out without shaping a word.
  int height = kVerticalPadding * 2 + firstLineHeight(option.fontMetrics);
  // With a 17 pixel font a row is 10 + 22 = 32 high; a result in a 14 pixel caption font makes it
  // 48.
  if (!index.data(SubscriptionNodeListModel::resultRole).toString().isEmpty())
    height += QFontMetrics(captionFont(option.font)).height() + 2;
  // As narrow as a row can be: the list stretches every row to its own width, so a row never outgrows the list when
  // its vertical scroll bar appears (the name is cut with "…" instead).
  return {2 * kMargin + kButtonSize, height};
}

void SubscriptionNodeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  // Cleared only after initStyleOption, which fills in the display text. The style then draws just
  // the row's background, and the name is not drawn twice.
  background.text.clear();
  background.icon = {};
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

  const auto direction = option.direction;
  const QRect row = option.rect;
  const int line = firstLineHeight(option.fontMetrics);
  const QRect first(row.left() + kMargin, row.top() + kVerticalPadding, row.width() - 2 * kMargin, line);
  const QColor text = option.palette.color(QPalette::Text);
  const QColor secondary = MailPalette::secondary(option.palette);
  const QFont caption = captionFont(option.font);

  // Each part takes its width and a gap off this right end. In a row 300 wide at x 0 it starts at
  // 291; the button moves it to 261, the busy bar to 243. Without latency tests it stays at 291
  // and the type moves to the edge.
  int trailing = first.right();  // logical (left-to-right) coordinates, mirrored when drawn
  const bool testable = index.data(SubscriptionNodeListModel::testableRole).toBool();
  if (testable) {
    if (index.data(SubscriptionNodeListModel::testingRole).toBool()) {
      QStyleOptionProgressBar busy;
      busy.initFrom(widget);
      // Equal minimum and maximum make Qt draw a busy indicator instead of a percentage.
      busy.minimum = 0;
      busy.maximum = 0;
      busy.textVisible = false;
      busy.rect = QStyle::visualRect(
          direction, row,
          QRect(trailing - kBusyWidth + 1, first.top() + (line - kBusyHeight) / 2, kBusyWidth, kBusyHeight));
      style->drawControl(QStyle::CE_ProgressBar, &busy, painter, widget);
      trailing -= kBusyWidth + kGap;
    } else {
      const bool enabled = index.data(SubscriptionNodeListModel::buttonEnabledRole).toBool();
      const QRect button = buttonRect(row, direction, line);
      QColor color = secondary;
      if (!enabled) color.setAlphaF(color.alphaF() * 0.4);
      const auto icon = symbolIcon("timer", color, 16);
      icon.paint(painter, button, Qt::AlignCenter);
      trailing -= kButtonSize + kGap;
    }
  }

  // Font, pen and layout direction change below, and the view uses the same painter for the next
  // rows, so its state is restored at the end.
  painter->save();
  // Names and types come from the subscription: each reads in its own direction; the alignments are absolute.
  painter->setLayoutDirection(Qt::LayoutDirectionAuto);
  painter->setFont(caption);
  const QFontMetrics typeMetrics = painter->fontMetrics();
  const QString type = index.data(SubscriptionNodeListModel::typeRole).toString();
  // A little room over the measured advance: advances are rounded, and an exact fit would be elided.
  const int typeWidth = std::min(typeMetrics.horizontalAdvance(type) + 2, first.width() / 3);
  // The type gets at most a third of the line, 94 of 284 pixels, so a long one is cut instead of
  // crowding out the name.
  const QRect typeRect(trailing - typeWidth + 1, first.top(), typeWidth, line);
  painter->setPen(secondary);
  painter->drawText(QStyle::visualRect(direction, row, typeRect),
                    QStyle::visualAlignment(direction, Qt::AlignVCenter | Qt::AlignRight),
                    typeMetrics.elidedText(type, Qt::ElideRight, typeWidth));
  trailing -= typeWidth + kGap;

  const QString name = index.data(Qt::DisplayRole).toString();
  // In a very narrow row the parts on the right can use up the line; the width then stays at 0
  // instead of turning negative.
  const QRect nameRect(first.left(), first.top(), std::max(0, trailing - first.left() + 1), line);
  painter->setFont(option.font);
  painter->setPen(text);
  painter->drawText(QStyle::visualRect(direction, row, nameRect),
                    QStyle::visualAlignment(direction, Qt::AlignVCenter | Qt::AlignLeft),
                    option.fontMetrics.elidedText(name, Qt::ElideRight, nameRect.width()));

  const QString result = index.data(SubscriptionNodeListModel::resultRole).toString();
  if (!result.isEmpty()) {
    const QRect resultRect(first.left(), first.bottom() + 2, first.width(), typeMetrics.height());
    painter->setFont(caption);
    painter->setPen(secondary);
    // The summary is not text from the subscription, so it follows the row's direction instead of
    // the automatic one set above.
    painter->setLayoutDirection(direction);
    painter->drawText(QStyle::visualRect(direction, row, resultRect),
                      QStyle::visualAlignment(direction, Qt::AlignVCenter | Qt::AlignLeft),
                      typeMetrics.elidedText(result, Qt::ElideRight, resultRect.width()));
  }
  painter->restore();
}

bool SubscriptionNodeDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) {
  // The type is tested first because the cast below holds only for a mouse event. The two roles
  // match what paint shows: no button without latency tests, and a faded one that takes no click
  // while any test runs.
  if (event->type() != QEvent::MouseButtonRelease || !index.data(SubscriptionNodeListModel::testableRole).toBool() ||
      !index.data(SubscriptionNodeListModel::buttonEnabledRole).toBool())
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const QRect button = buttonRect(option.rect, option.direction, firstLineHeight(option.fontMetrics));
  // Both the position and option.rect are in viewport coordinates, so they compare directly. Other
  // buttons and clicks elsewhere in the row keep their default handling.
  if (mouse->button() != Qt::LeftButton || !button.contains(mouse->position().toPoint()))
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  if (onTest_) onTest_(index.row());
  return true;
}

bool SubscriptionNodeDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
  // Unlike a click, the tooltip does not ask whether the button is enabled, so it also appears
  // over a faded one.
  if (event->type() == QEvent::ToolTip && index.data(SubscriptionNodeListModel::testableRole).toBool() &&
      buttonRect(option.rect, option.direction, firstLineHeight(option.fontMetrics)).contains(event->pos())) {
    QToolTip::showText(event->globalPos(), plainToolTip(L10n::text("Test latency")), view);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace tolvanic
