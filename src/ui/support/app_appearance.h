#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Whether the interface follows the system's light or dark look or always uses one of them.
namespace tolvanic {

enum class AppAppearance { system, light, dark };
enum class ColorScheme { light, dark };

inline constexpr std::string_view kAppAppearanceStorageKey = "tolvanic.ui.appearance";
inline constexpr std::array<AppAppearance, 3> kAllAppAppearances{AppAppearance::system, AppAppearance::light,
                                                                 AppAppearance::dark};

std::string_view appAppearanceRawValue(AppAppearance appearance);
// Exact, case-sensitive.
std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view text);
// The stored preference: absent or not exactly a raw value reads as `system`.
AppAppearance appAppearanceFromStored(const std::optional<std::string>& stored);
// Localised at each call.
std::string appAppearanceTitle(AppAppearance appearance);
std::string appAppearanceDetail(AppAppearance appearance);
// The name of the icon shown beside the choice.
std::string_view appAppearanceSymbolName(AppAppearance appearance);
// Nothing for `system`: the desktop decides.
std::optional<ColorScheme> appAppearanceColorScheme(AppAppearance appearance);

}  // namespace tolvanic
