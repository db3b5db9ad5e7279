#include "ui/support/appearance_palette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace tolvanic {

namespace {

QPalette makePalette(const QColor& window, const QColor& base, const QColor& alternate, const QColor& text,
                     const QColor& button, const QColor& highlight, const QColor& disabledText,
                     const QColor& placeholder, const QColor& link, const QColor& divider) {
  // Frames' light and shade come from this button colour, not from the desktop's palette at start-up (light ones
  // drew bright lines on a dark window); dividers, drawn in Mid, get a grey of their own that stands out quietly.
  QPalette palette(button, window);
  palette.setColor(QPalette::Mid, divider);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, alternate);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::red);
  palette.setColor(QPalette::Highlight, highlight);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, link);
  palette.setColor(QPalette::PlaceholderText, placeholder);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  return palette;
}

}  // namespace

// Every text colour keeps 4.5:1 on the window, base and button colours (placeholders on the base, selected text on
// the highlight); disabled text is exempt.
QPalette lightPalette() {
  return makePalette(QColor(0xf3, 0xf3, 0xf5), Qt::white, QColor(0xf7, 0xf7, 0xf9), QColor(0x1d, 0x1d, 0x1f),
                     QColor(0xe9, 0xe9, 0xec), QColor(0x25, 0x63, 0xeb), QColor(0x9a, 0x9a, 0xa0),
                     QColor(0x6e, 0x6e, 0x73), QColor(0x1d, 0x4e, 0xd8), QColor(0xc7, 0xc7, 0xcc));
}

QPalette darkPalette() {
  return makePalette(QColor(0x1e, 0x1f, 0x22), QColor(0x2a, 0x2b, 0x2f), QColor(0x25, 0x26, 0x2a),
                     QColor(0xe8, 0xe8, 0xea), QColor(0x34, 0x35, 0x3a), QColor(0x25, 0x63, 0xeb),
                     QColor(0x6e, 0x6e, 0x73), QColor(0x9a, 0x9a, 0xa0), QColor(0x60, 0xa5, 0xfa),
                     QColor(0x4a, 0x4b, 0x51));
}

AppearanceApplier::AppearanceApplier() : systemPalette_(QApplication::palette()) {}

QPalette AppearanceApplier::paletteFor(AppAppearance appearance) const {
  const auto scheme = appAppearanceColorScheme(appearance);
  if (!scheme) return systemPalette_;
  return *scheme == ColorScheme::dark ? darkPalette() : lightPalette();
}

void AppearanceApplier::apply(AppAppearance appearance) const {
  if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  }
  QApplication::setPalette(paletteFor(appearance));
}

}  // namespace tolvanic
