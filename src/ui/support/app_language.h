#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The interface languages a user can pick, and how a language code is matched to a string table.
namespace tolvanic {

enum class AppLanguage {
  system,
  bahasaIndonesia,
  bahasaMelayu,
  czech,
  danish,
  german,
  english,
  spanish,
  french,
  italian,
  hungarian,
  dutch,
  norwegian,
  uzbek,
  polish,
  portugueseBrazil,
  russian,
  romanian,
  slovak,
  serbian,
  finnish,
  swedish,
  tagalog,
  turkish,
  greek,
  bulgarian,
  ukrainian,
  hebrew,
  arabic,
  hindi,
  bengali,
  thai,
  korean,
  japanese,
  simplifiedChinese,
  traditionalChinese,
};

inline constexpr std::string_view kAppLanguageStorageKey = "tolvanic.ui.language";

// Every case in picker order, `system` first.
const std::array<AppLanguage, 36>& allAppLanguages();

// The code: the name of the language's string table and its locale identifier ("system" for `system`).
std::string_view appLanguageCode(AppLanguage language);
// The case whose code is exactly `code` (case-sensitive), or nothing.
std::optional<AppLanguage> appLanguageFromCode(std::string_view code);
// The language's own name; for `system` the localised "Follow System".
std::string appLanguageNativeName(AppLanguage language);
// The country or region the language is listed under (empty for `system`).
std::string_view appLanguageRegionName(AppLanguage language);
// Hebrew and Arabic.
bool isRightToLeft(AppLanguage language);

// The names a string table for `code` may carry: the hyphen form, the underscore form, then the code this program
// keeps an aliased system code under (zh_TW gives "zh-TW", "zh_TW", "zh-Hant").
std::vector<std::string> localizationCandidates(std::string_view code);

// The case for a system localisation (the first of `preferredLocalizations`, "en" when there is none): the first
// case, in table order, whose code equals one of its candidates ignoring letter case; `english` when none does.
AppLanguage resolveSystemLanguage(const std::vector<std::string>& preferredLocalizations);

}  // namespace tolvanic
