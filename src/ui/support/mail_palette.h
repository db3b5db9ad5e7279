#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>

#include "ui/support/app_appearance.h"

// The colours the windows draw with beyond the widget palette: three fixed brand colours that look the same in light
// and dark, washes derived from the palette in effect (so they follow the appearance preference), and our own sRGB
// values for the standard named colours (status tints, avatars), one set for light and one for dark.
namespace tolvanic {

enum class StandardColor { red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink, brown };

// Dark when the palette's window colour is dark.
ColorScheme colorSchemeOf(const QPalette& palette);

struct MailPalette {
  // Fixed sRGB colours, opacity 1, created once and shared.
  static const QColor& accent();
  static const QColor& accentBright();
  static const QColor& accentWash();

  // From the given palette (the application's when none is given).
  static QColor windowBackground(const QPalette& palette);
  static QColor controlBackground(const QPalette& palette);
  static QColor primary(const QPalette& palette);
  static QColor secondary(const QPalette& palette);
  static QColor primaryWash(const QPalette& palette);
  static QColor primaryFaintWash(const QPalette& palette);

  // accentBright to accent across `rect`, from the leading to the trailing edge.
  static QLinearGradient accentGradient(const QRectF& rect, Qt::LayoutDirection direction);

  static QColor standard(StandardColor color, ColorScheme scheme);
  // A named colour for a text or a small symbol on the window, a field or a grey wash over the window (the start-up
  // card's checklist): on the light window the light set's red, orange and green are too pale (orange 2.70:1), so
  // darker shades stand in; the dark set's red is lightened.
  static QColor standardText(StandardColor color, ColorScheme scheme);
  // A named colour as the fill under a white letter (an avatar's initial): deepened, where the colour itself is too
  // light for white to read on it at 4.5:1 (orange, yellow, green, pink), until it does.
  static QColor standardUnderWhite(StandardColor color, ColorScheme scheme);
};

// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

}  // namespace tolvanic
