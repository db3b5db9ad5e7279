#pragma once
// Whether a button is drawn as destructive in the palette it has now: its text red, unlike a plain button's beside
// it, and readable (4.5:1) on the button's face.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColor>
#include <algorithm>
#include <cmath>

namespace tolvanic {

inline double relativeLuminance(const QColor& color) {
  const auto channel = [](double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

inline ::testing::AssertionResult drawnAsDestructive(const QAbstractButton& button, const QAbstractButton& plain) {
  const QColor text = button.palette().color(QPalette::ButtonText);
  const QColor face = button.palette().color(QPalette::Button);
  if (text == plain.palette().color(QPalette::ButtonText))
    return ::testing::AssertionFailure() << "drawn like a plain button";
  if (text.hslHue() > 15 && text.hslHue() < 345)
    return ::testing::AssertionFailure() << "text not red: " << text.name().toStdString();
  const double lighter = std::max(relativeLuminance(text), relativeLuminance(face));
  const double darker = std::min(relativeLuminance(text), relativeLuminance(face));
  const double contrast = (lighter + 0.05) / (darker + 0.05);
  if (contrast < 4.5) return ::testing::AssertionFailure() << "contrast " << contrast << " on its face";
  return ::testing::AssertionSuccess();
}

}  // namespace tolvanic
