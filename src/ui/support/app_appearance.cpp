/*
 * Keeps one table row for each appearance choice and answers the raw value, title, detail and icon
 * lookups from it. Stored text becomes a choice by a search of the raw values, with `system` as
 * the fallback. Titles and details in the table are keys that go through L10n, while the colour
 * scheme comes from a switch of its own.
 */
#include "ui/support/app_appearance.h"

#include "ui/support/l10n.h"

namespace tolvanic {

namespace {

struct AppearanceRow {
  std::string_view raw;
  std::string_view title;
  std::string_view symbol;
  std::string_view detail;
};

// Indexed by the enum's value, so the rows must stand in the order of AppAppearance: `dark` is 2
// and reads the third row.
constexpr std::array<AppearanceRow, 3> kRows{{
    {"system", "System", "circle.lefthalf.filled", "Automatically match the current macOS appearance."},
    {"light", "Light", "sun.max", "Always use the light interface."},
    {"dark", "Dark", "moon.stars", "Always use the dark interface."},
}};

const AppearanceRow& row(AppAppearance appearance) { return kRows[static_cast<std::size_t>(appearance)]; }

}  // namespace

std::string_view appAppearanceRawValue(AppAppearance appearance) { return row(appearance).raw; }

std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view text) {
  for (const auto appearance : kAllAppAppearances) {
    if (row(appearance).raw == text) return appearance;
  }
  return std::nullopt;
}

AppAppearance appAppearanceFromStored(const std::optional<std::string>& stored) {
  if (!stored) return AppAppearance::system;
  // "Dark" or an empty string equals no raw value and so ends as `system`.
  return appAppearanceFromRawValue(*stored).value_or(AppAppearance::system);
}

// The English keys keep their wording; the built-in English table words them for this desktop.
std::string appAppearanceTitle(AppAppearance appearance) { return L10n::localized(row(appearance).title); }
std::string appAppearanceDetail(AppAppearance appearance) { return L10n::localized(row(appearance).detail); }
std::string_view appAppearanceSymbolName(AppAppearance appearance) { return row(appearance).symbol; }

std::optional<ColorScheme> appAppearanceColorScheme(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::system:
      return std::nullopt;
    case AppAppearance::light:
      return ColorScheme::light;
    case AppAppearance::dark:
      return ColorScheme::dark;
  }
  return std::nullopt;
}

}  // namespace tolvanic
