#pragma once
// The runs of text a widget paints, read off a paint engine of our own: where a text really lands, whatever the
// widget's direction, style or scrolling did to it.

#include <QPaintDevice>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QString>
#include <QTextItem>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace tolvanic {

// One run of text as painted: where, its characters in logical order, its font and whether it runs right to left;
// its ink (the pen under the painter's opacity) and the box it takes on the device.
struct PaintedRun {
  QPointF at;
  QString text;
  QString fontKey;
  bool rightToLeft = false;
  QColor ink;
  QRect box;
};

// A paint device that keeps the runs of text painted on it, each with the x where it was drawn.
class TextRunRecorder final : public QPaintDevice, public QPaintEngine {
 public:
  explicit TextRunRecorder(QSize size) : QPaintEngine(QPaintEngine::AllFeatures), size_(size) {}
  std::vector<std::pair<double, QString>> runs;
  std::vector<PaintedRun> placed;

  QPaintEngine* paintEngine() const override { return const_cast<TextRunRecorder*>(this); }
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawRects(const QRect*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QPointF where = painter()->combinedTransform().map(at);
    runs.emplace_back(where.x(), item.text());
    const QFontMetricsF metrics(item.font());
    const QRectF box(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(item.text()),
                     metrics.ascent() + metrics.descent());
    QColor ink = painter()->pen().color();
    ink.setAlphaF(ink.alphaF() * static_cast<float>(painter()->opacity()));
    placed.push_back({where, item.text(), item.font().key(), item.renderFlags().testFlag(QTextItem::RightToLeft), ink,
                      painter()->combinedTransform().mapRect(box).toAlignedRect()});
  }
  Type type() const override { return QPaintEngine::User; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  QSize size_;
};

// The runs of text `widget` paints, left to right as painted.
inline std::vector<std::pair<double, QString>> paintedTextRuns(QWidget& widget) {
  TextRunRecorder recorder(widget.size());
  widget.render(&recorder);
  return recorder.runs;
}

// The lines of text `widget` paints as a reader sees them, top to bottom: the runs in one font on one baseline from
// left to right, a right-to-left run's characters reversed and mirrored (as its glyphs are). Only the order is read,
// not the positions, so the fonts at hand do not matter.
inline std::vector<QString> paintedLines(QWidget& widget) {
  TextRunRecorder recorder(widget.size());
  widget.render(&recorder);
  std::vector<std::tuple<long, QString, double, QString>> pieces;  // baseline, font, x, characters as seen
  for (const PaintedRun& run : recorder.placed) {
    QString seen;
    for (const QChar c : run.text) seen += run.rightToLeft ? c.mirroredChar() : c;
    if (run.rightToLeft) std::reverse(seen.begin(), seen.end());
    pieces.emplace_back(std::lround(run.at.y()), run.fontKey, run.at.x(), seen);
  }
  std::sort(pieces.begin(), pieces.end());
  std::vector<QString> lines;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool sameLine = i > 0 && std::get<0>(pieces[i]) == std::get<0>(pieces[i - 1]) &&
                          std::get<1>(pieces[i]) == std::get<1>(pieces[i - 1]);
    if (sameLine) {
      lines.back() += std::get<3>(pieces[i]);
    } else {
      lines.push_back(std::get<3>(pieces[i]));
    }
  }
  return lines;
}

}  // namespace tolvanic
