#pragma once
// Draws the message list's rows: a conversation (avatar with unread dot, party and time, subject with star,
// paperclip and count, a two-line snippet), a date section header, and the "load more" row. Text is drawn as plain
// text, never interpreted. Mirrors itself in right-to-left layouts.

#include <QStyledItemDelegate>

#include "ui/messages/message_list_rows.h"

namespace tolvanic {

// The avatar colour of a party text: the sum of its Unicode scalar values modulo 12.
int messageRowAvatarColorIndex(std::string_view partyText);
// The first visible character of the party text upper-cased, "?" when there is none.
QString messageRowAvatarInitial(std::string_view partyText);

class MessageRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Row heights at the interface font in use (82, 30 and 34 pixels at the reference font).
  static int messageRowHeight();
  static int sectionHeaderHeight();
  static int paginationRowHeight();

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The account dot's tooltip: the account's name as written.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Paints one conversation row into `rect`.
  static void paintMessageRow(QPainter& painter, const QRectF& rect, const MessageListRowModel& row, bool selected,
                              const QPalette& palette, Qt::LayoutDirection direction);
  // Where the account dot of a row in `rect` is drawn.
  static QRectF accountDotRect(const QRectF& rect, const MessageListRowModel& row, Qt::LayoutDirection direction);
  // Where the conversation count's capsule of a row in `rect` is drawn (the row shows it from two messages on).
  static QRectF conversationCountRect(const QRectF& rect, const MessageListRowModel& row,
                                      Qt::LayoutDirection direction);
};

}  // namespace tolvanic
