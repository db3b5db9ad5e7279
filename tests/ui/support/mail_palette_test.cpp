/*
 * Checks the application's colours and symbol drawings by computing on real palettes and rendered
 * pixels. The palette tests build the light and the dark palette, take colours from them by role
 * or through the derived-colour functions, and measure legibility with one shared contrast helper
 * that flattens a translucent ink first. The symbol test rasterises icons and inspects the pixels,
 * then uses pixmap cache keys to tell a reused drawing from a new one. One palette test replaces
 * the application-wide palette and has to put it back, since the tests share one process.
 */
#include "ui/support/mail_palette.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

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
  // The list holds function pointers of a single type, so a colour function joins it only if it
  // takes a palette and returns a colour like these.
  for (auto derived : {&MailPalette::windowBackground, &MailPalette::controlBackground, &MailPalette::primaryWash,
                       &MailPalette::primaryFaintWash}) {
    EXPECT_NE(derived(light), derived(dark));
  }
  // The accent functions take no palette, so one exact value holds for both schemes.
  EXPECT_EQ(MailPalette::accent(), QColor::fromRgbF(0.34f, 0.20f, 0.92f));
  EXPECT_EQ(MailPalette::accentBright(), QColor::fromRgbF(0.43f, 0.29f, 0.98f));
  EXPECT_EQ(MailPalette::accentWash(), QColor::fromRgbF(0.94f, 0.92f, 1.00f));
  // Alpha is stored as an integer, so the fraction read back is compared with a tolerance.
  EXPECT_NEAR(MailPalette::controlBackground(light).alphaF(), 0.38, 0.01);
  EXPECT_NEAR(MailPalette::primaryWash(dark).alphaF(), 0.10, 0.01);
  EXPECT_NEAR(MailPalette::primaryFaintWash(dark).alphaF(), 0.055, 0.01);

  // Both gradients span the same rectangle and differ only in direction: left to right starts at
  // the smaller x, right to left at the larger.
  const QLinearGradient forward = MailPalette::accentGradient(QRectF(0, 0, 100, 10), Qt::LeftToRight);
  const QLinearGradient mirrored = MailPalette::accentGradient(QRectF(0, 0, 100, 10), Qt::RightToLeft);
  EXPECT_LT(forward.start().x(), forward.finalStop().x());
  EXPECT_GT(mirrored.start().x(), mirrored.finalStop().x());
  EXPECT_EQ(forward.stops().front().second, MailPalette::accentBright());
}

// WCAG's contrast ratio of `ink` (laid over `below` where it is translucent) against `below`.
double contrastOver(const QColor& ink, const QColor& below) {
  const auto luminance = [](const QColor& c) {
    // Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light; very dark
    // values lie on the curve's straight part.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  // Blends by the ink's alpha and takes `below` as opaque. Black at alpha 0.5 over white is shown
  // as mid grey, with luminance about 0.21, so the ratio is 1.05 / 0.26, about 4, not the 21 of
  // solid black.
  const double a = ink.alphaF();
  const QColor shown = QColor::fromRgbF(static_cast<float>(ink.redF() * a + below.redF() * (1 - a)),
                                        static_cast<float>(ink.greenF() * a + below.greenF() * (1 - a)),
                                        static_cast<float>(ink.blueF() * a + below.blueF() * (1 - a)));
  const double x = luminance(shown), y = luminance(below);
  // Taking the larger luminance on top makes the result the same for dark on light and light on
  // dark, from 1 for equal luminances up to 21.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// A palette's frame and divider shades are its own, whatever the desktop's palette was when it was made: a light
// desktop's shades drew bright lines across the dark window. Dividers (Mid) stand out from the window, quietly.
TEST(MailPalette, FrameAndDividerShadesBelongToTheirScheme) {
  qtWidgetsTestApp();
  const QPalette before = QGuiApplication::palette();
  // A red button colour makes Qt derive strongly saturated frame shades. It is installed before
  // the loop builds the two palettes, so a shade left unset there could pick it up.
  QPalette garish(Qt::red, Qt::yellow);
  QGuiApplication::setPalette(garish);
  for (const auto& [name, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
    const QColor window = palette.color(QPalette::Window);
    for (const auto role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow}) {
      const QColor shade = palette.color(QPalette::Active, role);
      // HSL saturation runs from 0 to 255 and pure red has 255, so a shade taken from the red
      // palette would miss a greyish window's by far more than 40.
      EXPECT_LT(std::abs(shade.hslSaturation() - window.hslSaturation()), 40) << name << " role " << role;
    }
    const double divider = contrastOver(palette.color(QPalette::Mid), window);
    EXPECT_GE(divider, 1.4) << name;
    EXPECT_LE(divider, 3.0) << name;
  }
  // The checks above are EXPECTs, which do not leave the test, so this restore also runs after a
  // failed one.
  QGuiApplication::setPalette(before);
}

// Every text colour of the palettes, on every background it is drawn on, keeps 4.5:1, light and dark: the rows the
// windows paint themselves (message list, account and mailbox panes, node lists) draw with these.
TEST(MailPalette, EveryTextColourKeepsFourAndAHalfToOneOnItsBackgrounds) {
  for (const auto& [name, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
    const auto role = [&](QPalette::ColorRole r) { return palette.color(QPalette::Active, r); };
    const std::pair<const char*, QColor> inks[] = {
        {"window text", role(QPalette::WindowText)},    {"text", role(QPalette::Text)},
        {"button text", role(QPalette::ButtonText)},    {"link", role(QPalette::Link)},
        {"secondary", MailPalette::secondary(palette)},
    };
    const std::pair<const char*, QColor> backgrounds[] = {
        {"window", role(QPalette::Window)},
        {"base", role(QPalette::Base)},
        {"alternate base", role(QPalette::AlternateBase)},
        {"button", role(QPalette::Button)},
    };
    // Five inks on four backgrounds give twenty pairs per scheme; a new role added to either list
    // is checked against the whole other list.
    for (const auto& [inkName, ink] : inks) {
      for (const auto& [backgroundName, background] : backgrounds) {
        EXPECT_GE(contrastOver(ink, background), 4.5) << name << ": " << inkName << " on " << backgroundName;
      }
    }
    // Placeholder and selected text are kept out of the grid because each is held to one
    // background only.
    EXPECT_GE(contrastOver(role(QPalette::PlaceholderText), role(QPalette::Base)), 4.5) << name << ": placeholder";
    EXPECT_GE(contrastOver(role(QPalette::HighlightedText), role(QPalette::Highlight)), 4.5)
        << name << ": selected text";
  }
}

// The named colours of texts and small symbols (a step's green "Done", an orange or red status) keep 4.5:1 on every
// fill they stand on: the window, a field, and the grey wash laid over the window (the start-up card's checklist, a
// strip, a hovered row).
TEST(MailPalette, NamedTextColoursKeepFourAndAHalfToOneOnTheFillsTheyStandOn) {
  for (const auto& [name, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // The wash is flattened here because the contrast helper ignores the alpha of its background.
    // At alpha 0.10, a tenth of the wash's colour is mixed with nine tenths of the window's.
    const auto washed = [&](const QColor& below) {
      const QColor wash = MailPalette::primaryWash(palette);
      const double a = wash.alphaF();
      return QColor::fromRgbF(static_cast<float>(wash.redF() * a + below.redF() * (1 - a)),
                              static_cast<float>(wash.greenF() * a + below.greenF() * (1 - a)),
                              static_cast<float>(wash.blueF() * a + below.blueF() * (1 - a)));
    };
    const std::pair<const char*, QColor> fills[] = {{"window", window}, {"base", base}, {"washed", washed(window)}};
    for (const auto color : {StandardColor::red, StandardColor::orange, StandardColor::green}) {
      const QColor ink = MailPalette::standardText(color, colorSchemeOf(palette));
      for (const auto& [fillName, fill] : fills) {
        EXPECT_GE(contrastOver(ink, fill), 4.5)
            << name << ": " << ink.name().toStdString() << " on " << fillName << " " << fill.name().toStdString();
      }
    }
  }
}

TEST(MailPalette, StandardColoursAreOpaqueAndDistinctInBothSchemes) {
  for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    std::set<QRgb> seen;
    // The values 0 to 11 are cast to the enum. Two equal colours would leave 11 entries in the
    // set, and an enumerator beyond 11 is not covered until both counts are raised.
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
    // A size of 24 at ratio 2.0 gives 48 device pixels; the loops below walk device pixels.
    const QImage image = symbolPixmap(name, QColor(200, 0, 0), 24, 2.0).toImage();
    ASSERT_EQ(image.width(), 48);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Fainter pixels, such as smoothed edges, are skipped, and only nearly solid ones must
        // show the requested red.
        if (pixel.alpha() > 200) {
          ++inked;
          EXPECT_GT(pixel.red(), 150);
          EXPECT_LT(pixel.green(), 60);
        }
      }
    }
    // Without this count a blank image would pass, as no pixel would reach the colour checks.
    EXPECT_GT(inked, 40);
  }
  EXPECT_FALSE(hasSymbol("no.such.symbol"));
  EXPECT_TRUE(symbolPixmap("no.such.symbol", Qt::black, 16).isNull());

  // Drawn once and kept for the same colour, size and ratio; another colour, alpha, size or ratio is its own drawing.
  const QPixmap red = symbolPixmap("gearshape", QColor(200, 0, 0), 24, 2.0);
  // Copies of one pixmap share a cache key, so equal keys show that the second call returned the
  // same drawing.
  EXPECT_EQ(symbolPixmap("gearshape", QColor(200, 0, 0), 24, 2.0).cacheKey(), red.cacheKey());
  // Returns the first nearly solid pixel in row order. If there is none, the invalid colour has
  // blue 0 and fails the check below.
  const auto inkOf = [](const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).alpha() > 200) return image.pixelColor(x, y);
    return QColor();
  };
  EXPECT_GT(inkOf(symbolPixmap("gearshape", QColor(0, 0, 200), 24, 2.0)).blue(), 150);
  // Compared by key because ink of alpha 100 never passes the helper's threshold of 200.
  EXPECT_NE(symbolPixmap("gearshape", QColor(200, 0, 0, 100), 24, 2.0).cacheKey(), red.cacheKey());
  EXPECT_EQ(symbolPixmap("gearshape", QColor(200, 0, 0), 16, 2.0).width(), 32);
  EXPECT_EQ(symbolPixmap("gearshape", QColor(200, 0, 0), 24, 1.0).width(), 24);
}

}  // namespace
}  // namespace tolvanic
