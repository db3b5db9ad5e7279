#include "ui/support/mail_palette.h"

#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "ui/support/appearance_palette.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/symbol_icons.h"

namespace tolvanic {
namespace {

TEST(MailPalette, AppearanceChangesTheDerivedColoursOnly) {
  const QPalette light = lightPalette();
  const QPalette dark = darkPalette();
  EXPECT_EQ(colorSchemeOf(light), ColorScheme::light);
  EXPECT_EQ(colorSchemeOf(dark), ColorScheme::dark);
  for (auto derived : {&MailPalette::windowBackground, &MailPalette::controlBackground, &MailPalette::primaryWash,
                       &MailPalette::primaryFaintWash}) {
    EXPECT_NE(derived(light), derived(dark));
  }
  EXPECT_EQ(MailPalette::accent(), QColor::fromRgbF(0.34f, 0.20f, 0.92f));
  EXPECT_EQ(MailPalette::accentBright(), QColor::fromRgbF(0.43f, 0.29f, 0.98f));
  EXPECT_EQ(MailPalette::accentWash(), QColor::fromRgbF(0.94f, 0.92f, 1.00f));
  EXPECT_EQ(MailPalette::success(), QColor::fromRgbF(0.02f, 0.64f, 0.57f));
  EXPECT_NEAR(MailPalette::controlBackground(light).alphaF(), 0.38, 0.01);
  EXPECT_NEAR(MailPalette::primaryWash(dark).alphaF(), 0.10, 0.01);
  EXPECT_NEAR(MailPalette::primaryFaintWash(dark).alphaF(), 0.055, 0.01);

  const QLinearGradient forward = MailPalette::accentGradient(QRectF(0, 0, 100, 10), Qt::LeftToRight);
  const QLinearGradient mirrored = MailPalette::accentGradient(QRectF(0, 0, 100, 10), Qt::RightToLeft);
  EXPECT_LT(forward.start().x(), forward.finalStop().x());
  EXPECT_GT(mirrored.start().x(), mirrored.finalStop().x());
  EXPECT_EQ(forward.stops().front().second, MailPalette::accentBright());
}

TEST(MailPalette, StandardColoursAreOpaqueAndDistinctInBothSchemes) {
  for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    std::set<QRgb> seen;
    for (int i = 0; i < 12; ++i) {
      const QColor color = MailPalette::standard(static_cast<StandardColor>(i), scheme);
      EXPECT_EQ(color.alpha(), 255);
      seen.insert(color.rgb());
    }
    EXPECT_EQ(seen.size(), 12u);
  }
}

TEST(SymbolIcons, TheWindowsSymbolsAreDrawnInTheGivenColour) {
  qtWidgetsTestApp();
  for (const char* name : {"chevron.down", "envelope.fill", "tray.full", "plus", "person.crop.circle.badge.plus",
                           "pencil", "rectangle.leadingthird.inset.filled", "sidebar.left", "gearshape"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(hasSymbol(name));
    const QImage image = symbolPixmap(name, QColor(200, 0, 0), 24, 2.0).toImage();
    ASSERT_EQ(image.width(), 48);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.alpha() > 200) {
          ++inked;
          EXPECT_GT(pixel.red(), 150);
          EXPECT_LT(pixel.green(), 60);
        }
      }
    }
    EXPECT_GT(inked, 40);
  }
  EXPECT_FALSE(hasSymbol("no.such.symbol"));
  EXPECT_TRUE(symbolPixmap("no.such.symbol", Qt::black, 16).isNull());

  // Drawn once and kept for the same colour, size and ratio; another colour, alpha, size or ratio is its own drawing.
  const QPixmap red = symbolPixmap("gearshape", QColor(200, 0, 0), 24, 2.0);
  EXPECT_EQ(symbolPixmap("gearshape", QColor(200, 0, 0), 24, 2.0).cacheKey(), red.cacheKey());
  const auto inkOf = [](const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).alpha() > 200) return image.pixelColor(x, y);
    return QColor();
  };
  EXPECT_GT(inkOf(symbolPixmap("gearshape", QColor(0, 0, 200), 24, 2.0)).blue(), 150);
  EXPECT_NE(symbolPixmap("gearshape", QColor(200, 0, 0, 100), 24, 2.0).cacheKey(), red.cacheKey());
  EXPECT_EQ(symbolPixmap("gearshape", QColor(200, 0, 0), 16, 2.0).width(), 32);
  EXPECT_EQ(symbolPixmap("gearshape", QColor(200, 0, 0), 24, 1.0).width(), 24);
}

}  // namespace
}  // namespace tolvanic
