/*
 * Turns a palette role or a named colour into the concrete colour to paint with. The secondary
 * colour, the washes and the control background are palette roles made more transparent, so what
 * is seen also depends on what lies behind them. Named colours come from one table, picked by
 * scheme; the text and under-white variants start from the same lookup and replace or darken its
 * result.
 */
#include "ui/support/mail_palette.h"

#include <cmath>

#include <array>

namespace tolvanic {

namespace {

QColor srgb(double red, double green, double blue) { return QColor::fromRgbF(red, green, blue, 1.0); }

struct StandardPair {
  // Written without an alpha byte: QColor::fromRgb() ignores alpha and yields an opaque colour.
  QRgb light;
  QRgb dark;
};

// Ours: tuned so white text stays readable on the avatar circle in both schemes, and the dark set a little lighter.
constexpr std::array<StandardPair, 12> kStandard{{
    {0xd93a34, 0xf0514a},  // red
    {0xe07a10, 0xf59230},  // orange
    {0xc99700, 0xe5b82a},  // yellow
    {0x2e9b4e, 0x3fb865},  // green
    {0x12a592, 0x36c2ae},  // mint
    {0x19879b, 0x3aa5ba},  // teal
    {0x1a9bd0, 0x48b6e6},  // cyan
    {0x2f6fde, 0x4c8df2},  // blue
    {0x5149c9, 0x7169e8},  // indigo
    {0x9445c4, 0xb067df},  // purple
    {0xd83f78, 0xed5f92},  // pink
    {0x94684a, 0xae8464},  // brown
}};

}  // namespace

ColorScheme colorSchemeOf(const QPalette& palette) {
  // Lightness of exactly 0.5 counts as light.
  return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

QColor withOpacity(QColor color, double opacity) {
  // Multiplied, not set, so a translucent colour gets fainter still: alpha 0.5 at opacity 0.38
  // becomes 0.19.
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

const QColor& MailPalette::accent() {
  static const QColor color = srgb(0.34, 0.20, 0.92);
  return color;
}

const QColor& MailPalette::accentBright() {
  static const QColor color = srgb(0.43, 0.29, 0.98);
  return color;
}

const QColor& MailPalette::accentWash() {
  static const QColor color = srgb(0.94, 0.92, 1.00);
  return color;
}

QColor MailPalette::windowBackground(const QPalette& palette) { return palette.color(QPalette::Window); }

QColor MailPalette::controlBackground(const QPalette& palette) {
  return withOpacity(palette.color(QPalette::Base), 0.38);
}

QColor MailPalette::primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }

// 0.68: at 0.6 it gave 4.27:1 on the light window.
QColor MailPalette::secondary(const QPalette& palette) { return withOpacity(primary(palette), 0.68); }

QColor MailPalette::primaryWash(const QPalette& palette) { return withOpacity(primary(palette), 0.10); }

QColor MailPalette::primaryFaintWash(const QPalette& palette) { return withOpacity(primary(palette), 0.055); }

QLinearGradient MailPalette::accentGradient(const QRectF& rect, Qt::LayoutDirection direction) {
  // Both end points lie on the top edge, which keeps the gradient purely horizontal; only their
  // order changes with the direction.
  const bool leftToRight = direction != Qt::RightToLeft;
  QLinearGradient gradient(leftToRight ? rect.topLeft() : rect.topRight(),
                           leftToRight ? rect.topRight() : rect.topLeft());
  gradient.setColorAt(0, accentBright());
  gradient.setColorAt(1, accent());
  return gradient;
}

QColor MailPalette::standard(StandardColor color, ColorScheme scheme) {
  // The enumerator is the index, so the table must keep the order of StandardColor: teal is 5 and
  // picks the sixth pair.
  const auto& pair = kStandard[static_cast<std::size_t>(color)];
  return QColor::fromRgb(scheme == ColorScheme::dark ? pair.dark : pair.light);
}

QColor MailPalette::standardText(StandardColor color, ColorScheme scheme) {
  const bool light = scheme == ColorScheme::light;
  switch (color) {
    case StandardColor::red:
      return light ? QColor(0xc0, 0x00, 0x1a) : QColor(0xff, 0x7a, 0x72);
    case StandardColor::orange:
      return light ? QColor(0x94, 0x4a, 0x00) : standard(color, scheme);
    case StandardColor::green:
      return light ? QColor(0x1a, 0x6e, 0x35) : standard(color, scheme);
    default:
      return standard(color, scheme);
  }
}

QColor MailPalette::standardUnderWhite(StandardColor color, ColorScheme scheme) {
  const auto luminance = [](const QColor& c) {
    // Undoes the sRGB curve, since luminance is a weighted sum of linear channels.
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  // Each darker(104) divides the HSV value by 1.04 and keeps the hue. Stopping at 0.18 leaves a
  // margin: 1.05 / 0.23 is about 4.57. Forty steps divide by about 4.8, more than even pure white
  // would need.
  QColor fill = standard(color, scheme);
  // White's luminance is 1: (1 + 0.05) / (L + 0.05) >= 4.5 once L <= 0.1833.
  for (int step = 0; step < 40 && luminance(fill) > 0.18; ++step) fill = fill.darker(104);
  return fill;
}

}  // namespace tolvanic
