/*
 * Checks the pure sizing functions that place a browser page on a canvas and turn canvas points
 * back into page points. The fitted rectangle is the common base: a page point is measured from
 * its corner and divided by its scale, and a page area counts as right when the picture fitted
 * into it leaves almost no bar. Tables hold the ordinary cases beside the degenerate ones, where
 * empty, zero or negative sizes must give an empty or zero result.
 */
#include "ui/browserwindow/browser_frame_geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

// For 1280x720 in 800x600 the scale is 0.625 and the picture 800x450, with bars of 75. Canvas
// point (10, 50) gives x = 10 / 0.625 = 16, while y = 50 - 75 is negative and is held at 0.
TEST(BrowserFrameGeometry, PagePointsAreScaledFromTheLetterboxedRectangleAndClamped) {
  struct Case {
    const char* name;
    QSizeF source, bounds;
    QPointF canvas, page;
  };
  // Comparisons with NaN are false, so a plain clamp would pass it on; the expected answer is the
  // origin.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"centre, bars above and below", {1280, 720}, {800, 600}, {400, 300}, {640, 360}},
      {"in the top bar", {1280, 720}, {800, 600}, {10, 50}, {16, 0}},
      {"in the bottom bar", {1280, 720}, {800, 600}, {400, 590}, {640, 720}},
      {"in the left bar", {1280, 720}, {1000, 450}, {50, 200}, {0, 320}},
      {"in the right bar", {1280, 720}, {1000, 450}, {990, 200}, {1280, 320}},
      {"fractions are kept", {1280, 720}, {640, 360}, {0.25, 0.75}, {0.5, 1.5}},
      {"at twice the size", {640, 360}, {1280, 720}, {641, 3}, {320.5, 1.5}},
      {"a zero canvas", {1280, 720}, {0, 600}, {10, 10}, {0, 0}},
      {"a zero page", {0, 720}, {800, 600}, {10, 10}, {0, 0}},
      {"not a number", {1280, 720}, {800, 600}, {nan, nan}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPointF page = browserPagePoint(c.canvas, c.source, c.bounds);
    EXPECT_DOUBLE_EQ(page.x(), c.page.x());
    EXPECT_DOUBLE_EQ(page.y(), c.page.y());
  }
}

TEST(BrowserFrameGeometry, TheFittedRectangleIsCentredAndNeverStretched) {
  EXPECT_EQ(browserFittedRect({1280, 720}, {800, 600}), QRectF(0, 75, 800, 450));
  EXPECT_EQ(browserFittedRect({1280, 720}, {1000, 450}), QRectF(100, 0, 800, 450));
  EXPECT_EQ(browserFittedRect({100, 100}, {100, 100}), QRectF(0, 0, 100, 100));
  // A negative side must yield an empty rectangle, not a mirrored one.
  EXPECT_TRUE(browserFittedRect({1280, 720}, {-1, 450}).isEmpty());
}

TEST(BrowserFrameGeometry, ThePageSizeIsTheViewportElseThePictureElseAnAssumedScreen) {
  EXPECT_EQ(browserPageSize(BrowserViewport{1024, 640}, {64, 36}), QSizeF(1024, 640));
  EXPECT_EQ(browserPageSize(std::nullopt, {64, 36}), QSizeF(64, 36));
  // A default QSizeF is -1 by -1, so this is the case of no picture.
  EXPECT_EQ(browserPageSize(std::nullopt, {}), QSizeF(1280, 720));
}

// The page area a window makes for a page: the page's own size where there is room, else the page's proportions
// within the room, the limiting side whole.
TEST(BrowserFrameGeometry, ThePageAreaIsThePageOrItsProportionsWithinTheRoom) {
  struct Case {
    QSize page, most, area;
  };
  // The scaled side is rounded to the nearest pixel: 1400 * 880 / 915 = 1346.4 gives 1346, and 915
  // * 1000 / 1400 = 653.6 gives 654.
  const Case cases[] = {
      {{1400, 915}, {1600, 1000}, {1400, 915}},  // room for it whole
      {{1400, 915}, {1400, 915}, {1400, 915}},   // just
      {{1400, 915}, {1598, 880}, {1346, 880}},   // too low: narrower, in proportion
      {{1400, 915}, {1000, 1000}, {1000, 654}},  // too narrow: lower
      {{1280, 720}, {1280, 719}, {1278, 719}},   // a pixel short
      {{0, 720}, {1600, 1000}, {}},
      {{1280, 720}, {0, 0}, {}},
  };
  for (const auto& c : cases) {
    const QSize area = browserPageAreaWithin(c.page, c.most);
    EXPECT_EQ(area, c.area) << c.page.width() << "x" << c.page.height() << " in " << c.most.width() << "x"
                            << c.most.height();
    if (area.isEmpty()) continue;
    // The picture fills the area to a pixel.
    const QRectF picture = browserFittedRect(QSizeF(c.page), QSizeF(area));
    // Rounding the area can leave a sliver: in 1346x880 the width limits the scale and the picture
    // is about 879.7 high.
    EXPECT_LE(area.width() - picture.width(), 1.0);
    EXPECT_LE(area.height() - picture.height(), 1.0);
  }
}

}  // namespace
}  // namespace tolvanic
