#pragma once

#include <QPalette>
#include <optional>

#include "ui/support/app_appearance.h"

// Turns the appearance preference into the application's look. Qt 6.4 has no colour-scheme switch of its own, so
// every window draws with the Fusion style and a light or dark palette of ours; following the system keeps the
// palette the desktop gave the application at start.
namespace tolvanic {

QPalette lightPalette();
QPalette darkPalette();

class AppearanceApplier {
 public:
  // Records the desktop's palette; call once on the GUI thread after the QApplication exists.
  AppearanceApplier();
  // Sets the style and palette of the whole application (GUI thread); open windows repaint at once.
  void apply(AppAppearance appearance) const;
  QPalette paletteFor(AppAppearance appearance) const;

 private:
  QPalette systemPalette_;
};

}  // namespace tolvanic
