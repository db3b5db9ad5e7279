#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <optional>

#include "browser/browser_event.h"

// Where the page picture sits in the canvas and how a canvas point maps back to page pixels. Pure functions over
// logical (device-independent) coordinates, so they hold at any device pixel ratio: the canvas paints in logical
// pixels and Qt scales the result to the screen.
namespace tolvanic {

// The page size input coordinates refer to: the viewport when known, else the picture's size, else 1280 × 720.
QSizeF browserPageSize(const std::optional<BrowserViewport>& viewport, const QSizeF& imageSize);

// The largest rectangle of `source`'s proportions that fits `bounds`, centred (letterboxed, never stretched); the
// empty rectangle when either size is not positive.
QRectF browserFittedRect(const QSizeF& source, const QSizeF& bounds);

// The page area that shows a page of `page` pixels whole and fills with it: the page's own size where `most`
// leaves room for it, else the largest size of the page's proportions within `most`, to the pixel. Empty when
// either size is not positive.
QSize browserPageAreaWithin(const QSize& page, const QSize& most);

// A canvas point in page pixels: scaled from the fitted rectangle and clamped to [0, page size] (a point in the
// black bars lands on the page's edge; NaN becomes 0). (0, 0) when nothing fits.
QPointF browserPagePoint(const QPointF& canvasPoint, const QSizeF& source, const QSizeF& bounds);

}  // namespace tolvanic
