#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QScrollBar>
#include <array>
#include <string_view>

#include "ui/support/mail_palette.h"

// The small drawings the account pane is made of: the round account avatar with its status dot, the unread badge
// and the row background. The message list and the reader colour their account badges with the same avatar colours.
namespace tolvanic {

struct AccountPaneAvatar {
  // Twelve standard colours, indexed by avatarColorIndex.
  static constexpr std::array<StandardColor, 12> palette{
      StandardColor::red,    StandardColor::orange, StandardColor::yellow, StandardColor::green,
      StandardColor::mint,   StandardColor::teal,   StandardColor::cyan,   StandardColor::blue,
      StandardColor::indigo, StandardColor::purple, StandardColor::pink,   StandardColor::brown};

  // A circle of `size` at `topLeft` in the colour, the white initial, and the status dot at the bottom-trailing
  // corner. An index outside 0...11 is drawn with the first colour.
  static void paint(QPainter& painter, QPointF topLeft, double size, const QString& initial, int colorIndex,
                    const QColor& statusTint, const QPalette& widgetPalette, Qt::LayoutDirection direction);
};

struct AccountPaneUnreadBadge {
  static QFont font();
  static QSizeF size(const QString& text);
  static void paint(QPainter& painter, QPointF topLeft, const QString& text, const QPalette& palette);
};

// Rounded, filled with the accent wash when selected (the accent at 0.24 in dark), with a faint border; hovered
// and unselected rows get the faint primary wash; otherwise nothing.
void paintAccountPaneRowBackground(QPainter& painter, const QRectF& rect, bool selected, bool hovered,
                                   const QPalette& palette);
// The keyboard focus ring around a row.
void paintAccountPaneFocusRing(QPainter& painter, const QRectF& rect, const QPalette& palette);
// The text colour of a row: the accent when selected (brighter in dark), primary otherwise.
QColor accountPaneRowForeground(bool selected, const QPalette& palette);

// The accent as a text colour: the accent itself on light backgrounds, a pale tone of it on dark ones.
QColor accountPaneAccentText(const QPalette& palette);

// `rect`, laid out from the left edge of `within`, mirrored for right-to-left.
QRectF visualRect(const QRectF& rect, const QRectF& within, bool rightToLeft);
// The named symbol, `size` pixels square, centred in `frame`; `mirrored` flips it for right-to-left.
void paintSymbol(QPainter& painter, const QRectF& frame, std::string_view symbol, int size, const QColor& color,
                 qreal devicePixelRatio, bool mirrored = false);

// A 6-pixel vertical scroll bar without arrows that reads in light and dark. Styled on its own: a style sheet on the
// scrolled view would freeze its palette and leave it in the old colours after an appearance change.
void useThinScrollBar(QScrollBar* bar);

// The panes' texts, rows and symbols are given in logical pixels for an interface font of this size: Qt's own
// default (9 pt on a 96 dpi screen), what a desktop that sets no font gives. A desktop's larger or smaller text
// scales them all by the same ratio.
inline constexpr double paneReferencePixelSize = 12;
// The interface font's size in pixels, whether the desktop set it in points or in pixels.
double interfacePixelSize(const QFont& font);
// The interface font (QApplication::font()) over the reference size: 1 at Qt's default font.
double paneTextScale();
// A length given for the reference font, at the interface font in use; rounded to whole pixels.
double paneLength(double length);
int panePixels(double length);

// The interface font's family at `pixelSize` logical pixels of the reference font (scaled to the interface font in
// use), and the weight.
QFont accountPaneFont(int pixelSize, QFont::Weight weight = QFont::Normal);

}  // namespace tolvanic
