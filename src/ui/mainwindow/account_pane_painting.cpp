#include "ui/mainwindow/account_pane_painting.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "ui/support/symbol_icons.h"

namespace tolvanic {

double interfacePixelSize(const QFont& font) {
  if (font.pixelSize() > 0) return font.pixelSize();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96;
  return font.pointSizeF() * dpi / 72;
}

double paneTextScale() {
  const double size = interfacePixelSize(QApplication::font());
  return size > 0 ? size / paneReferencePixelSize : 1;
}

double paneLength(double length) { return length * paneTextScale(); }

int panePixels(double length) { return static_cast<int>(std::lround(paneLength(length))); }

QFont accountPaneFont(int pixelSize, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPixelSize(std::max(1, panePixels(pixelSize)));
  font.setWeight(weight);
  return font;
}

void useThinScrollBar(QScrollBar* bar) {
  bar->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.55); border-radius: 3px; min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

QRectF visualRect(const QRectF& rect, const QRectF& within, bool rightToLeft) {
  if (!rightToLeft) return rect;
  return {within.left() + within.right() - rect.right(), rect.top(), rect.width(), rect.height()};
}

void paintSymbol(QPainter& painter, const QRectF& frame, std::string_view symbol, int size, const QColor& color,
                 qreal devicePixelRatio, bool mirrored) {
  QPixmap pixmap = symbolPixmap(symbol, color, size, devicePixelRatio);
  if (mirrored) {
    pixmap = QPixmap::fromImage(pixmap.toImage().mirrored(true, false));
    pixmap.setDevicePixelRatio(devicePixelRatio);
  }
  painter.drawPixmap(QPointF(frame.center().x() - size / 2.0, frame.center().y() - size / 2.0), pixmap);
}

void AccountPaneAvatar::paint(QPainter& painter, QPointF topLeft, double size, const QString& initial, int colorIndex,
                              const QColor& statusTint, const QPalette& widgetPalette, Qt::LayoutDirection direction) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = colorSchemeOf(widgetPalette);
  const auto index = static_cast<std::size_t>(colorIndex >= 0 && colorIndex < 12 ? colorIndex : 0);
  const QRectF circle(topLeft, QSizeF(size, size));
  painter.setPen(Qt::NoPen);
  painter.setBrush(MailPalette::standardUnderWhite(palette[index], scheme));
  painter.drawEllipse(circle);

  // The initial at 0.42 of the size, shrunk down to 0.6 of that when it is too wide (a doubled letter).
  double pixelSize = size * 0.42;
  QFont font = accountPaneFont(1, QFont::DemiBold);
  font.setPixelSize(static_cast<int>(pixelSize));
  const double room = size * 0.78;
  while (QFontMetricsF(font).horizontalAdvance(initial) > room && pixelSize > size * 0.42 * 0.6) {
    pixelSize -= 0.5;
    font.setPixelSize(static_cast<int>(pixelSize));
  }
  painter.setFont(font);
  painter.setLayoutDirection(Qt::LayoutDirectionAuto);
  painter.setPen(Qt::white);
  painter.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, initial);

  const double dot = paneLength(10);
  const double x = direction == Qt::RightToLeft ? circle.left() : circle.right() - dot;
  const QRectF dotRect(x, circle.bottom() - dot, dot, dot);
  painter.setBrush(statusTint);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(dotRect);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(MailPalette::windowBackground(widgetPalette), 1));
  painter.drawEllipse(dotRect.adjusted(0.5, 0.5, -0.5, -0.5));
  painter.restore();
}

// The interface fonts here draw digits of equal width already; Qt 6.4 cannot ask a font for them.
QFont AccountPaneUnreadBadge::font() { return accountPaneFont(11, QFont::DemiBold); }

QSizeF AccountPaneUnreadBadge::size(const QString& text) {
  const QFontMetricsF metrics(font());
  return {metrics.horizontalAdvance(text) + paneLength(14), metrics.height() + paneLength(4)};
}

void AccountPaneUnreadBadge::paint(QPainter& painter, QPointF topLeft, const QString& text, const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF rect(topLeft, size(text));
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(MailPalette::accent(), 0.13));
  painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
  painter.setFont(font());
  painter.setPen(accountPaneAccentText(palette));
  // "99+" reads the same in a mirrored row.
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextForceLeftToRight, text);
  painter.restore();
}

void paintAccountPaneRowBackground(QPainter& painter, const QRectF& rect, bool selected, bool hovered,
                                   const QPalette& palette) {
  if (!selected && !hovered) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (selected) {
    const bool dark = colorSchemeOf(palette) == ColorScheme::dark;
    painter.setBrush(dark ? withOpacity(MailPalette::accent(), 0.24) : MailPalette::accentWash());
  } else {
    painter.setBrush(MailPalette::primaryFaintWash(palette));
  }
  painter.drawRoundedRect(rect, 9, 9);
  if (selected) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(MailPalette::accent(), 0.12), 1));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
  }
  painter.restore();
}

void paintAccountPaneFocusRing(QPainter& painter, const QRectF& rect, const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(palette.color(QPalette::Highlight), 2));
  painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 8, 8);
  painter.restore();
}

QColor accountPaneAccentText(const QPalette& palette) {
  static const QColor pale = QColor::fromRgbF(0.72f, 0.66f, 1.0f);
  return colorSchemeOf(palette) == ColorScheme::dark ? pale : MailPalette::accent();
}

QColor accountPaneRowForeground(bool selected, const QPalette& palette) {
  return selected ? accountPaneAccentText(palette) : MailPalette::primary(palette);
}

}  // namespace tolvanic
