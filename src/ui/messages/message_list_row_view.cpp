/*
 * Turns one list entry into pixels: paint looks the entry up in the rows model and hands a message
 * to paintMessageRow, while a date header or the paging row is drawn in place. Fonts and lengths
 * come from a few small helpers that scale with the interface font, and sizeHint uses the same
 * helpers, so drawing and row height must change together. The rectangle of the account dot is
 * computed once and used both for drawing and for the tooltip's hit test. Nothing is kept between
 * calls; each row is laid out afresh from its data, and RowGeometry handles mirroring.
 */
#include "ui/messages/message_list_row_view.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "ui/mainwindow/account_pane_painting.h"
#include "ui/messages/message_list_rows_model.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"
#include "ui/support/plain_text.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {

// The order of the characters has no effect, and the same text gets the same colour on each run.
// "Al" gives 65 + 108 = 173, and 173 modulo 12 is 5. An empty text sums to 0 and takes the first
// colour.
int messageRowAvatarColorIndex(std::string_view partyText) {
  std::uint64_t sum = 0;
  // The length is passed because a string_view need not end in a null. Going through UCS-4 counts
  // a character outside the basic plane once, not as two surrogates.
  for (const char32_t scalar : QString::fromUtf8(partyText.data(), static_cast<qsizetype>(partyText.size())).toUcs4()) {
    sum += scalar;
  }
  return static_cast<int>(sum % AccountPaneAvatar::palette.size());
}

QString messageRowAvatarInitial(std::string_view partyText) {
  // Trimming comes first, so that leading spaces don't become the initial and a text of spaces
  // alone falls through to "?".
  const std::string trimmed = trimWhitespaceAndNewlines(partyText);
  if (trimmed.empty()) return QStringLiteral("?");
  // One whole grapheme is taken, not one byte or code point, so a letter keeps its combining
  // accents. Upper-casing comes after the cut, so its result is used in full.
  return QString::fromStdString(fullUpper(graphemePrefix(trimmed, 1)));
}

namespace {

// Lengths at the reference font, scaled with the interface font.
double rowInset() { return paneLength(10); }  // list row insets, leading and trailing
double innerX() { return paneLength(4); }     // the row's own margins
double innerY() { return paneLength(10); }
double avatarSize() { return paneLength(34); }
double avatarGap() { return paneLength(10); }

// Used on light schemes only; on dark ones paintMessageRow fills with a thin layer of the accent
// colour.
QColor selectionFill() { return QColor::fromRgbF(0.94f, 0.92f, 1.0f); }

// Lays out in left-to-right coordinates and mirrors rectangles for right-to-left rows.
struct RowGeometry {
  QRectF bounds;
  Qt::LayoutDirection direction;
  // Takes x from the leading edge and y from the top of `bounds`. Right to left, the rectangle is
  // reflected within the bounds: with bounds from 14 to 386, an avatar at x 0 and 34 wide covers
  // 14 to 48, or 352 to 386 when mirrored. Only the position changes, never the size, so callers
  // do their arithmetic once for both directions.
  QRectF place(double x, double y, double width, double height) const {
    const QRectF rect(bounds.left() + x, bounds.top() + y, width, height);
    if (direction == Qt::LeftToRight) return rect;
    return {bounds.left() + bounds.right() - rect.right(), rect.top(), width, height};
  }
};

QFont rowFont(int size, QFont::Weight weight = QFont::Normal) { return accountPaneFont(size, weight); }
QFont countFont() { return rowFont(10, QFont::Medium); }

// The party's and the subject's line: 18 pixels at the reference font, or as tall as their bold text is.
double lineHeight() { return std::max(paneLength(18), QFontMetricsF(rowFont(13, QFont::DemiBold)).height()); }
// Shared by the painting, the count capsule and the row height, which keeps the three in step when
// a larger font makes the first line taller.
double secondLineY() { return lineHeight() + paneLength(3); }
double snippetLineSpacing() { return QFontMetricsF(rowFont(12)).lineSpacing(); }
// The area inside both margins. At the reference font a row 400 wide leaves 14 on each side, so
// the content is 372 wide.
QRectF rowContent(const QRectF& rect) {
  return rect.adjusted(rowInset() + innerX(), innerY(), -(rowInset() + innerX()), -innerY());
}

// Draws `shown` (all or part of the mail text `whole`) in the direction of the whole text's first strong
// character, whatever the window's and whatever the part starts with; `edge` is the row's side it stands at.
void drawMailText(QPainter& painter, const QRectF& rect, Qt::Alignment edge, const QString& shown,
                  const QString& whole) {
  // AlignAbsolute is needed because forcing a right-to-left text direction would otherwise swap
  // left and right, moving the text to the other side of its rectangle.
  const int direction = whole.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
  painter.drawText(rect, edge | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine | direction, shown);
}

void drawSymbol(QPainter& painter, const QRectF& rect, std::string_view name, const QColor& color) {
  // The side is cut to a whole number, so callers round it beforehand. The device's pixel ratio is
  // passed along to get a pixmap that suits the screen.
  const QPixmap pixmap =
      symbolPixmap(name, color, static_cast<int>(rect.width()), painter.device()->devicePixelRatioF());
  painter.drawPixmap(rect.topLeft(), pixmap);
}

}  // namespace

// Doesn't look at whether the row has a badge; callers check that first. The dot stands just
// before the time, so its place depends on the time's width. With content 372 wide and a time of
// 40, x is 372 - 40 - 6 - 7 = 319, leaving 6 between dot and time.
QRectF MessageRowDelegate::accountDotRect(const QRectF& rect, const MessageListRowModel& row,
                                          Qt::LayoutDirection direction) {
  const QRectF content = rowContent(rect);
  const RowGeometry geometry{content, direction};
  const QFontMetricsF timeMetrics(rowFont(11));
  // The font size and the extra 1 must match the time's measurement in paintMessageRow, or the dot
  // drifts from the text beside it.
  const double timeWidth = timeMetrics.horizontalAdvance(QString::fromStdString(row.timeText)) + 1;
  const double dot = paneLength(7);
  return geometry.place(content.width() - timeWidth - paneLength(6) - dot, (lineHeight() - dot) / 2, dot, dot);
}

QRectF MessageRowDelegate::conversationCountRect(const QRectF& rect, const MessageListRowModel& row,
                                                 Qt::LayoutDirection direction) {
  const RowGeometry geometry{rowContent(rect), direction};
  const QFontMetricsF metrics(countFont());
  // The added length leaves 5 on either side of the digits: digits 13 wide give a capsule of 23.
  // It grows with the number but keeps its trailing edge.
  const double width = metrics.horizontalAdvance(QString::number(row.conversationMessageCount)) + paneLength(10);
  const double height = std::max(paneLength(14), metrics.height());
  return geometry.place(geometry.bounds.width() - width, secondLineY() + (lineHeight() - height) / 2, width, height);
}

void MessageRowDelegate::paintMessageRow(QPainter& painter, const QRectF& rect, const MessageListRowModel& row,
                                         bool selected, const QPalette& palette, Qt::LayoutDirection direction) {
  // Paired with the restore at the end, so that the font, pen, brush and automatic layout
  // direction set here don't carry over to the next row, which is drawn with the same painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = colorSchemeOf(palette);
  const QRectF rowRect = rect.adjusted(rowInset(), 0, -rowInset(), 0);
  if (selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(scheme == ColorScheme::dark ? withOpacity(MailPalette::accent(), 0.24) : selectionFill());
    // The fill spans the full row, edge to edge, while the accent bar drawn over it starts at the
    // row inset. It has to come before everything else, or it would cover the content.
    painter.drawRect(rect);
    const RowGeometry bar{rowRect, direction};
    painter.setBrush(MailPalette::accent());
    painter.drawRoundedRect(bar.place(0, paneLength(6), paneLength(3), rowRect.height() - paneLength(12)), 2, 2);
  }
  const QColor primary = MailPalette::primary(palette);
  const QColor secondary = MailPalette::secondary(palette);

  const QRectF content = rowContent(rect);
  const RowGeometry geometry{content, direction};
  // Each text runs in its own direction (an English subject in a Hebrew window is cut at its own end); the
  // alignment alone follows the window.
  painter.setLayoutDirection(Qt::LayoutDirectionAuto);

  // Avatar and unread dot.
  const double avatarSide = avatarSize();
  const QRectF avatar = geometry.place(0, 0, avatarSide, avatarSide);
  painter.setPen(Qt::NoPen);
  painter.setBrush(MailPalette::standardUnderWhite(
      AccountPaneAvatar::palette[static_cast<std::size_t>(messageRowAvatarColorIndex(row.partyText))], scheme));
  painter.drawEllipse(avatar);
  painter.setFont(rowFont(13, QFont::DemiBold));
  painter.setPen(Qt::white);
  painter.drawText(avatar, Qt::AlignCenter | Qt::TextSingleLine, messageRowAvatarInitial(row.partyText));
  const double dotSide = paneLength(9);
  // The dot overhangs the avatar's top and trailing edges by 2: with an avatar of 34 it runs from
  // 27 to 36 across and from -2 to 7 down. The row's upper margin gives it room.
  const QRectF dot = geometry.place(avatarSide - dotSide + paneLength(2), -paneLength(2), dotSide, dotSide);
  painter.setBrush(row.isUnread ? MailPalette::accent() : QColor(Qt::transparent));
  painter.setPen(QPen(MailPalette::windowBackground(palette), 1.5));
  painter.drawEllipse(dot);

  const double textX = avatarSide + avatarGap();
  const double textWidth = content.width() - textX;
  const Qt::Alignment leading = direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  const Qt::Alignment trailing = Qt::AlignVCenter | (direction == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight);
  const auto weight = row.isUnread ? QFont::DemiBold : QFont::Normal;

  // First line: party, account dot, time.
  const QFont timeFont = rowFont(11);
  const QString time = QString::fromStdString(row.timeText);
  const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time) + 1;
  const double line = lineHeight();
  painter.setFont(timeFont);
  painter.setPen(secondary);
  painter.drawText(geometry.place(content.width() - timeWidth, 0, timeWidth, line), trailing | Qt::TextSingleLine,
                   time);
  // What is left for the party after the time and a small gap: with 328 for the text and a time of
  // 40, that is 284.
  double partyRoom = textWidth - timeWidth - paneLength(4);
  if (row.accountBadge) {
    const QRectF badge = accountDotRect(rect, row, direction);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MailPalette::standard(
        AccountPaneAvatar::palette[static_cast<std::size_t>(std::clamp(row.accountBadge->colorIndex, 0, 11))], scheme));
    painter.drawEllipse(badge);
    // The dot's 7 plus the 6 between it and the time. In the example the party then has 271 and
    // ends at 44 + 271 = 315, 4 short of the dot at 319.
    partyRoom -= paneLength(13);
  }
  const QFont partyFont = rowFont(13, weight);
  painter.setFont(partyFont);
  painter.setPen(primary);
  const QString party = QString::fromStdString(row.partyText);
  drawMailText(painter, geometry.place(textX, 0, partyRoom, line), leading,
               QFontMetricsF(partyFont).elidedText(party, Qt::ElideRight, partyRoom), party);

  // Second line: subject, then star, paperclip and count at the trailing end.
  const double secondY = secondLineY();
  const double gap = paneLength(6);
  // The width already taken at the trailing end, gaps included. Each mark is placed inward of the
  // ones before it, and an absent mark takes no room, so the order of the three blocks sets the
  // order on screen. A capsule of 23 makes this 29, which puts a paperclip of 12 at 372 - 29 - 12
  // = 331 and raises it to 47.
  double marks = 0;
  if (row.conversationMessageCount > 1) {
    const QRectF capsule = conversationCountRect(rect, row, direction);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(MailPalette::primary(palette), 0.1));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setFont(countFont());
    painter.setPen(secondary);
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, QString::number(row.conversationMessageCount));
    marks += capsule.width() + gap;
  }
  if (row.hasAttachments) {
    const double side = std::round(paneLength(12));
    drawSymbol(painter, geometry.place(content.width() - marks - side, secondY + (line - side) / 2, side, side),
               "paperclip", secondary);
    marks += side + gap;
  }
  if (row.isStarred) {
    const double side = std::round(paneLength(13));
    drawSymbol(painter, geometry.place(content.width() - marks - side, secondY + (line - side) / 2, side, side),
               "star.fill", MailPalette::standard(StandardColor::yellow, scheme));
    marks += side + gap;
  }
  const QFont subjectFont = rowFont(13, weight);
  // The extra gap is taken off only when a mark is shown; otherwise the subject runs to the
  // trailing edge.
  const double subjectRoom = textWidth - marks - (marks > 0 ? paneLength(4) : 0);
  painter.setFont(subjectFont);
  painter.setPen(primary);
  const QString subject = QString::fromStdString(row.subject);
  drawMailText(painter, geometry.place(textX, secondY, subjectRoom, line), leading,
               QFontMetricsF(subjectFont).elidedText(subject, Qt::ElideRight, subjectRoom), subject);

  // Snippet, at most two lines, the second cut at its end. Laid out as one paragraph in its own direction, so that
  // a line starting with a word of the other direction, or a neutral at a line's end, keeps the preview's order.
  const QFont snippetFont = rowFont(12);
  const QFontMetricsF snippetMetrics(snippetFont);
  // Line feeds become spaces so that the preview is broken by width alone. Trimming also matters
  // for the later test on whether any text is left over.
  QString snippet = QString::fromStdString(row.snippet).trimmed();
  snippet.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QTextOption option;
  option.setTextDirection(snippet.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  option.setAlignment(Qt::AlignAbsolute | leading);
  // Breaks at words where possible, but splits a long unbroken run, such as a web address, so that
  // it doesn't leave the column.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Run twice, first to find the breaks and then to lay out what is drawn, so both passes share
  // width, spacing and options. Text beyond the second line gets no line and is not drawn.
  const auto layOut = [&](QTextLayout& layout) {
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(textWidth);
      line.setPosition(QPointF(0, i * snippetMetrics.lineSpacing()));
    }
    layout.endLayout();
  };
  QTextLayout whole(snippet, snippetFont);
  layOut(whole);
  QString shown = snippet;
  if (whole.lineCount() == 2) {
    const QTextLine second = whole.lineAt(1);
    // True when the two lines don't reach the end of the text. With 120 characters, a first line
    // of 50 and a second of 48 end at 98, so everything from character 50 on is shortened to one
    // line with an ellipsis. At 95 characters the second line ends the text and it stays as it is.
    if (second.textStart() + second.textLength() < snippet.size()) {
      // The break is kept where it was; the rest is cut at its logical end.
      shown = snippet.left(second.textStart()) + QChar(QChar::LineSeparator) +
              snippetMetrics.elidedText(snippet.mid(second.textStart()), Qt::ElideRight, textWidth);
    }
  }
  QTextLayout layout(shown, snippetFont);
  layOut(layout);
  painter.setFont(snippetFont);
  painter.setPen(secondary);
  const double snippetY = secondY + line + paneLength(3);
  // The rectangle has the full text width, so mirroring it gives the right origin; the option's
  // alignment then moves each line to the leading edge.
  layout.draw(&painter, geometry.place(textX, snippetY, textWidth, 2 * snippetMetrics.lineSpacing()).topLeft());
  painter.restore();
}

void MessageRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const MessageListRowsModel*>(index.model());
  // The cast fails for an index from another model, such as a proxy put in between, and then
  // nothing is drawn.
  if (!model) return;
  const MessageListEntry& entry = model->entry(index.row());
  const QRectF rect = option.rect;
  if (const auto* row = entry.message()) {
    paintMessageRow(*painter, rect, *row, option.state.testFlag(QStyle::State_Selected), option.palette,
                    option.direction);
    // Marks the current row when it is not selected; a selected row is already shown by its fill.
    if (option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_Selected) == false) {
      painter->save();
      painter->setPen(QPen(withOpacity(MailPalette::accent(), 0.5), 1));
      painter->drawRect(rect.adjusted(rowInset(), 0.5, -rowInset() - 1, -1));
      painter->restore();
    }
    return;
  }
  painter->save();
  const QString text = index.data(Qt::DisplayRole).toString();
  if (std::holds_alternative<MessageListEntry::SectionHeader>(entry.value)) {
    painter->setFont(rowFont(11, QFont::DemiBold));
    painter->setPen(MailPalette::secondary(option.palette));
    // The view's painter mirrors a relative alignment once more in a right-to-left view: the edge is given as is.
    const Qt::Alignment leading =
        Qt::AlignAbsolute | (option.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    painter->drawText(rect.adjusted(rowInset() + innerX(), paneLength(8), -(rowInset() + innerX()), -paneLength(2)),
                      leading | Qt::AlignVCenter | Qt::TextSingleLine, text);
  } else {
    // Reached for whatever is neither message nor header. std::get throws if the entry holds
    // another type, so a new kind of entry needs its own branch above.
    const auto& pagination = std::get<MessageListEntry::Pagination>(entry.value);
    painter->setFont(rowFont(11));
    painter->setPen(pagination.inProgress ? MailPalette::secondary(option.palette)
                                          : accountPaneAccentText(option.palette));
    painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
  }
  painter->restore();
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // A view may ask before it has a width; a fixed one stands in then.
  const int width = option.rect.width() > 0 ? option.rect.width() : 380;
  // Kind 0 is a section header, 1 a message, and other values get the paging row's height. A
  // missing value converts to 0 and so counts as a header.
  switch (index.data(MessageListRowsModel::EntryKindRole).toInt()) {
    case 0:
      return {width, sectionHeaderHeight()};
    case 1:
      return {width, messageRowHeight()};
    default:
      return {width, paginationRowHeight()};
  }
}

// Two lines, the snippet's two and the insets: 82 pixels at the reference font, or what the font in use needs.
int MessageRowDelegate::messageRowHeight() {
  // Adds up the same steps as paintMessageRow, so a change to the spacing there belongs here too.
  // With lines of 18 and a snippet spacing of 15 it is 21 + 18 + 3 + 30 = 72, and the margins of
  // 10 and 2 make 84, which wins over 82.
  const double content = secondLineY() + lineHeight() + paneLength(3) + 2 * snippetLineSpacing();
  return std::max(panePixels(82), static_cast<int>(std::ceil(innerY() + content + paneLength(2))));
}

int MessageRowDelegate::sectionHeaderHeight() {
  // The 8 and 2 are the paddings paint cuts off above and below the text; the 4 is spare. Text 17
  // high needs 31, more than the minimum.
  return std::max(panePixels(30), static_cast<int>(std::ceil(QFontMetricsF(rowFont(11, QFont::DemiBold)).height() +
                                                             paneLength(8 + 2 + 4))));
}

int MessageRowDelegate::paginationRowHeight() { return panePixels(34); }

bool MessageRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  const auto* model = qobject_cast<const MessageListRowsModel*>(index.model());
  // Other help events keep the standard handling.
  if (event->type() != QEvent::ToolTip || !model) return QStyledItemDelegate::helpEvent(event, view, option, index);
  const MessageListRowModel* row = model->entry(index.row()).message();
  if (row && row->accountBadge &&
      accountDotRect(option.rect, *row, option.direction).adjusted(-3, -3, 3, 3).contains(event->pos())) {
    QToolTip::showText(event->globalPos(), plainToolTip(QString::fromStdString(row->accountBadge->name)), view);
    return true;
  }
  // Away from the dot, a tooltip still showing is taken down. The base class is not called, so a
  // tooltip text from the model would not appear on these rows.
  QToolTip::hideText();
  event->ignore();
  return true;
}

}  // namespace tolvanic
