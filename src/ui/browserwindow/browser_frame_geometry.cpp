/*
 * Converts between page and canvas coordinates. browserFittedRect() centres a source in its bounds
 * at the largest undistorted size, and browserPagePoint() inverts that fit for pointer input.
 * browserPageAreaWithin() does a similar fit in whole pixels but never enlarges. No state is kept,
 * and an empty source or bounds gives an empty result or the page's origin.
 */
#include "ui/browserwindow/browser_frame_geometry.h"

#include <algorithm>
#include <cmath>

namespace tolvanic {

namespace {
constexpr QSizeF kAssumedPageSize(1280, 720);

double clampToPage(double value, double limit) {
  // NaN fails every comparison, so it needs its own test to become 0.
  if (std::isnan(value) || value <= 0) return 0;
  return std::min(value, limit);
}
}  // namespace

QSizeF browserPageSize(const std::optional<BrowserViewport>& viewport, const QSizeF& imageSize) {
  if (viewport) return QSizeF(double(viewport->width), double(viewport->height));
  if (!imageSize.isEmpty()) return imageSize;
  return kAssumedPageSize;
}

// A 1280 x 720 source in 640 x 480 scales by 0.5 to 640 x 360, placed at (0, 60).
QRectF browserFittedRect(const QSizeF& source, const QSizeF& bounds) {
  if (source.width() <= 0 || source.height() <= 0 || bounds.width() <= 0 || bounds.height() <= 0) return {};
  const double scale = std::min(bounds.height() / source.height(), bounds.width() / source.width());
  const QSizeF fitted(source.width() * scale, source.height() * scale);
  return QRectF(QPointF((bounds.width() - fitted.width()) / 2, (bounds.height() - fitted.height()) / 2), fitted);
}

// In that same fit, canvas point (320, 240) is page point (640, 360); a point on the upper bar
// gets y 0.
QPointF browserPagePoint(const QPointF& canvasPoint, const QSizeF& source, const QSizeF& bounds) {
  const QRectF fitted = browserFittedRect(source, bounds);
  if (fitted.width() <= 0 || fitted.height() <= 0) return {0, 0};
  const double x = source.width() / fitted.width() * (canvasPoint.x() - fitted.left());
  const double y = source.height() / fitted.height() * (canvasPoint.y() - fitted.top());
  return {clampToPage(x, source.width()), clampToPage(y, source.height())};
}

QSize browserPageAreaWithin(const QSize& page, const QSize& most) {
  if (page.isEmpty() || most.isEmpty()) return {};
  if (page.width() <= most.width() && page.height() <= most.height()) return page;
  // The side that limits keeps its whole length; the other follows the page's proportions, rounded.
  if (std::int64_t(most.width()) * page.height() <= std::int64_t(most.height()) * page.width()) {
    // A 1280 x 720 page within 800 x 600 is limited by width and becomes 800 x 450.
    const auto height = std::lround(double(most.width()) * page.height() / page.width());
    return {most.width(), int(std::min<long>(height, most.height()))};
  }
  const auto width = std::lround(double(most.height()) * page.width() / page.height());
  return {int(std::min<long>(width, most.width())), most.height()};
}

}  // namespace tolvanic
