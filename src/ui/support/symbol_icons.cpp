#include "ui/support/symbol_icons.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>

namespace tolvanic {

namespace {

QString resourcePath(std::string_view name) {
  return QStringLiteral(":/symbols/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
         QStringLiteral(".svg");
}

}  // namespace

bool hasSymbol(std::string_view name) { return QFile::exists(resourcePath(name)); }

QPixmap symbolPixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio) {
  // Each drawing is rendered once per colour, size and ratio: buttons draw their symbols on every paint, and the
  // first window alone asks for dozens.
  const QString key =
      QStringLiteral("symbol:%1:%2:%3:%4")
          .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), color.name(QColor::HexArgb))
          .arg(size)
          .arg(devicePixelRatio);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;
  QFile file(resourcePath(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The drawings use currentColor; opacity is applied when painting so a translucent colour stays translucent.
  QByteArray svg = file.readAll();
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
  QPixmap pixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
  }
  pixmap.setDevicePixelRatio(devicePixelRatio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& color, int size, bool mirrored) {
  QIcon icon;
  // A one-colour drawing greyed by Qt stays as strong as the enabled one: the disabled form is drawn faint here.
  QColor faint = color;
  faint.setAlphaF(color.alphaF() * 0.35);
  const auto drawn = [&](const QColor& tint, qreal ratio) {
    QPixmap pixmap = symbolPixmap(name, tint, size, ratio);
    if (mirrored && !pixmap.isNull()) {
      pixmap = QPixmap::fromImage(pixmap.toImage().mirrored(true, false));
      pixmap.setDevicePixelRatio(ratio);
    }
    return pixmap;
  };
  for (const qreal ratio : {1.0, 2.0}) {
    icon.addPixmap(drawn(color, ratio));
    icon.addPixmap(drawn(faint, ratio), QIcon::Disabled);
  }
  return icon;
}

}  // namespace tolvanic
