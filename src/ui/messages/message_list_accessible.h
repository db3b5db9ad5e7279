#pragma once
// The message list as assistive technology reads it: one element per row, and a message row says who and what
// ("party, subject"), its state ("Unread, Starred" or "Read") and what activating it does ("Opens the message"),
// the last two together in its description, the one text of them the desktop's accessibility bus passes on. Its
// account dot (labelled with the account's name as written) and its conversation count ("Message count: 3") are
// elements of their own inside the row. Qt's own list interface knows only a row's name and description, and
// nothing of what the delegate paints. GUI thread only.

#include <QAccessibleWidget>
#include <QMetaObject>
#include <map>
#include <vector>

namespace tolvanic {

class MessageListView;

// Installs the interface for every MessageListView; once per process, further calls do nothing.
void installMessageListAccessibility();

class MessageListAccessible : public QAccessibleWidget {
 public:
  explicit MessageListAccessible(MessageListView* view);
  ~MessageListAccessible() override;

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;

  MessageListView* view() const;

 private:
  // The rows' interfaces are made on demand and dropped whenever the rows change shape.
  void forgetRows();

  mutable std::map<int, QAccessible::Id> rows_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace tolvanic
