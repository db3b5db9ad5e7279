#pragma once
// The runs of text a widget paints, read off a paint engine of our own: where a text really lands, whatever the
// widget's direction, style or scrolling did to it.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

namespace tolvanic {

// A paint device that keeps the runs of text painted on it, each with the x where it was drawn.
class TextRunRecorder final : public QPaintDevice, public QPaintEngine {
 public:
  explicit TextRunRecorder(QSize size) : QPaintEngine(QPaintEngine::AllFeatures), size_(size) {}
  std::vector<std::pair<double, QString>> runs;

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
    runs.emplace_back(painter()->combinedTransform().map(at).x(), item.text());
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

}  // namespace tolvanic
