/*
 * Presents the message list to Qt's accessibility layer as a tree of three levels: the list, its
 * rows, and the dot and count inside a message row. Interfaces are made when child() first asks
 * for them, registered with QAccessible, and remembered by id in their parent, which also deletes
 * them. A row or part stores just its row number and reads the model afresh on each query. A
 * change in the rows' order or number therefore makes the list drop its row interfaces, and each
 * of these takes its parts along.
 */
#include "ui/messages/message_list_accessible.h"

#include <QPointer>
#include <QScrollBar>

#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/message_list_row_view.h"
#include "ui/messages/message_list_rows_model.h"
#include "ui/support/l10n.h"

namespace tolvanic {

namespace {

// Null for a null view or a model of another type; callers treat that as a list without rows.
const MessageListRowsModel* rowsModel(const MessageListView* view) {
  return view ? qobject_cast<const MessageListRowsModel*>(view->model()) : nullptr;
}

// Rounds outwards, so the painted area is fully covered: a span from 10.4 to 18.2 becomes 10 to
// 19. Only the corner needs mapping, since the size is the same on screen.
QRect onScreen(const MessageListView* view, const QRectF& inViewport) {
  const QRect rect = inViewport.toAlignedRect();
  return {view->viewport()->mapToGlobal(rect.topLeft()), rect.size()};
}

// The account dot or the conversation count inside a message row.
class MessageRowPartAccessible final : public QAccessibleInterface {
 public:
  enum class Part { accountDot, conversationCount };

  // The row is kept by id, not by pointer, so parent() looks it up and gives null after the row's
  // interface has been deleted.
  MessageRowPartAccessible(QAccessibleInterface* row, QPointer<MessageListView> view, int index, Part part)
      : rowID_(QAccessible::uniqueId(row)), view_(std::move(view)), row_(index), part_(part) {}

  bool isValid() const override { return message() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::accessibleInterface(rowID_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override {
    return part_ == Part::accountDot ? QAccessible::Graphic : QAccessible::StaticText;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.readOnly = true;
    if (!view_ || !view_->isVisible()) state.invisible = true;
    return state;
  }

  QString text(QAccessible::Text t) const override {
    const MessageListRowModel* row = message();
    if (!row || t != QAccessible::Name) return {};
    // The badge is checked again because the row's data may have changed since this part was made;
    // without one the name is empty.
    if (part_ == Part::accountDot)
      return row->accountBadge ? QString::fromStdString(row->accountBadge->name) : QString();
    return L10n::text("Message count: %lld", {static_cast<std::int64_t>(row->conversationMessageCount)});
  }

  QRect rect() const override {
    const MessageListRowModel* row = message();
    if (!row) return {};
    // A non-null message proves that the view and its model exist and that the row is in range, so
    // they are used here without another check.
    const QRectF cell = view_->visualRect(view_->model()->index(row_, 0));
    const auto direction = view_->layoutDirection();
    return onScreen(view_, part_ == Part::accountDot
                               ? MessageRowDelegate::accountDotRect(cell, *row, direction)
                               : MessageRowDelegate::conversationCountRect(cell, *row, direction));
  }

 private:
  // Null when the view is gone, the row is out of range, or the row holds a date heading or "load
  // more" instead of a message.
  const MessageListRowModel* message() const {
    const auto* model = rowsModel(view_);
    if (!model || row_ < 0 || row_ >= model->rowCount()) return nullptr;
    return model->entry(row_).message();
  }

  QAccessible::Id rowID_;
  QPointer<MessageListView> view_;
  int row_;
  Part part_;
};

// One row of the list: a message, a date heading or the "load more" row.
class MessageRowAccessible final : public QAccessibleInterface {
 public:
  MessageRowAccessible(MessageListView* view, int row) : view_(view), row_(row) {}
  // QAccessible keeps registered interfaces until told to delete them, so the parts would stay
  // registered after their row without this.
  ~MessageRowAccessible() override {
    for (const auto& [part, id] : parts_) QAccessible::deleteAccessibleInterface(id);
  }

  bool isValid() const override { return entry() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }

  int childCount() const override { return static_cast<int>(presentParts().size()); }
  // The index counts the parts present now, while the cache is keyed by the kind of part. In a row
  // with no badge and three messages the count is child 0; if a badge then appears the count
  // becomes child 1 and keeps its interface.
  QAccessibleInterface* child(int index) const override {
    const auto parts = presentParts();
    if (index < 0 || index >= static_cast<int>(parts.size())) return nullptr;
    const auto part = parts[static_cast<std::size_t>(index)];
    auto found = parts_.find(part);
    if (found == parts_.end()) {
      auto* self = const_cast<MessageRowAccessible*>(this);
      auto* made = new MessageRowPartAccessible(self, view_, row_, part);
      found = parts_.emplace(part, QAccessible::registerAccessibleInterface(made)).first;
    }
    return QAccessible::accessibleInterface(found->second);
  }
  // Compares with parts already handed out and makes none, so a part child() never returned gives
  // -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto parts = presentParts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto found = parts_.find(parts[i]);
      if (found != parts_.end() && QAccessible::accessibleInterface(found->second) == child) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i) {
      QAccessibleInterface* part = child(i);
      if (part && part->rect().contains(x, y)) return part;
    }
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    const QModelIndex index = view_->model()->index(row_, 0);
    const MessageListRowModel* message = entry()->message();
    switch (t) {
      case QAccessible::Name: {
        // The accessible text comes first, and the display text stands in when the model offers
        // none.
        const QString label = index.data(Qt::AccessibleTextRole).toString();
        return label.isEmpty() ? index.data(Qt::DisplayRole).toString() : label;
      }
      case QAccessible::Value:
        return message ? messageRowAccessibleValue(*message) : QString();
      case QAccessible::Description:
        return message ? messageRowAccessibleDescription(*message) : QString();
      case QAccessible::Help:
        return message ? messageRowAccessibleHint() : QString();
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    return onScreen(view_, view_->visualRect(view_->model()->index(row_, 0)));
  }
  QAccessible::Role role() const override {
    if (!isValid()) return QAccessible::NoRole;
    if (std::holds_alternative<MessageListEntry::SectionHeader>(entry()->value)) return QAccessible::StaticText;
    return QAccessible::ListItem;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    const QModelIndex index = view_->model()->index(row_, 0);
    // Headings and the "load more" row report neither selection nor focus.
    if (entry()->message()) {
      state.selectable = true;
      state.focusable = true;
      state.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index);
      state.focused = view_->hasFocus() && view_->currentIndex() == index;
    }
    // Both rectangles are in viewport coordinates, so a row scrolled out of view counts as hidden
    // even though the list itself is visible.
    if (!view_->isVisible() || !view_->viewport()->rect().intersects(view_->visualRect(index))) {
      state.invisible = true;
      state.offscreen = true;
    }
    return state;
  }

 private:
  using Part = MessageRowPartAccessible::Part;

  // The pointer leads into the model's own entry, so use it at once and don't keep it across a
  // model change.
  const MessageListEntry* entry() const {
    const auto* model = rowsModel(view_);
    if (!model || row_ < 0 || row_ >= model->rowCount()) return nullptr;
    return &model->entry(row_);
  }
  // In reading order: the dot on the first line, then the count on the second.
  std::vector<Part> presentParts() const {
    std::vector<Part> parts;
    const MessageListRowModel* message = isValid() ? entry()->message() : nullptr;
    if (!message) return parts;
    if (message->accountBadge) parts.push_back(Part::accountDot);
    // A conversation of one message has no count element; from two on it has.
    if (message->conversationMessageCount > 1) parts.push_back(Part::conversationCount);
    return parts;
  }

  QPointer<MessageListView> view_;
  int row_;
  // Filled by the const child(), hence mutable. The ids are owned here and released in the
  // destructor.
  mutable std::map<Part, QAccessible::Id> parts_;
};

// Qt calls this with class names from the object's class upwards, so a subclass of the list is
// matched as well. Null lets Qt go on to its other factories.
QAccessibleInterface* messageListFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("tolvanic::MessageListView") && object && object->isWidgetType()) {
    return new MessageListAccessible(static_cast<MessageListView*>(object));
  }
  return nullptr;
}

}  // namespace

void installMessageListAccessibility() {
  // The static's initializer does the installing, so it runs on the first call alone.
  static const bool installed = [] {
    QAccessible::installFactory(messageListFactory);
    return true;
  }();
  (void)installed;
}

MessageListAccessible::MessageListAccessible(MessageListView* view) : QAccessibleWidget(view, QAccessible::List) {
  if (QAbstractItemModel* model = view->model()) {
    // Row interfaces are keyed by number: after an insertion at the top, the one kept for row 5
    // would speak for what used to be row 4. Plain data changes need no such reset, because texts
    // and states are read live.
    const auto forget = [this] { forgetRows(); };
    connections_ = {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, view, forget),
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, forget),
        QObject::connect(model, &QAbstractItemModel::rowsMoved, view, forget),
        QObject::connect(model, &QAbstractItemModel::modelReset, view, forget),
        QObject::connect(model, &QAbstractItemModel::layoutChanged, view, forget),
    };
  }
}

MessageListAccessible::~MessageListAccessible() {
  // The slots capture this object but are tied to the view, which may live longer; left connected,
  // they would run on a destroyed interface.
  for (const auto& connection : connections_) QObject::disconnect(connection);
  forgetRows();
}

MessageListView* MessageListAccessible::view() const { return static_cast<MessageListView*>(widget()); }

void MessageListAccessible::forgetRows() {
  // The map is emptied before the deletions, so a lookup made while they run finds no id that is
  // about to go.
  const auto rows = std::exchange(rows_, {});
  for (const auto& [row, id] : rows) QAccessible::deleteAccessibleInterface(id);
}

// Headings and the "load more" row count too, so child indexes equal model rows.
int MessageListAccessible::childCount() const {
  const auto* model = rowsModel(view());
  return model ? model->rowCount() : 0;
}

QAccessibleInterface* MessageListAccessible::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  auto found = rows_.find(index);
  if (found == rows_.end()) {
    found =
        rows_.emplace(index, QAccessible::registerAccessibleInterface(new MessageRowAccessible(view(), index))).first;
  }
  return QAccessible::accessibleInterface(found->second);
}

// Searches only rows already handed out; a row never asked for has no interface that could match.
int MessageListAccessible::indexOfChild(const QAccessibleInterface* child) const {
  for (const auto& [row, id] : rows_) {
    if (QAccessible::accessibleInterface(id) == child) return row;
  }
  return -1;
}

QAccessibleInterface* MessageListAccessible::childAt(int x, int y) const {
  // Screen coordinates are turned into viewport ones for the hit test; a point on empty space
  // below the rows gives null.
  const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
  return index.isValid() ? child(index.row()) : nullptr;
}

// Null unless the list itself has the keyboard focus, even when it has a current row.
QAccessibleInterface* MessageListAccessible::focusChild() const {
  const QModelIndex current = view()->currentIndex();
  if (!view()->hasFocus() || !current.isValid()) return nullptr;
  return child(current.row());
}

}  // namespace tolvanic
