/*
 * Keeps the table of interface languages and matches language codes to it. appLanguageFromCode
 * takes a table code exactly as written. resolveSystemLanguage is more lenient: it widens the
 * first system localisation through localizationCandidates into other spellings and an aliased
 * code, then compares those with the table ignoring case. Lookups by language index the table by
 * the enum's value, and the picker list copies the table's order, so enum and table must change
 * together.
 */
#include "ui/support/app_language.h"

#include <algorithm>
#include <cctype>

#include "common/ascii.h"
#include "ui/support/l10n.h"

namespace tolvanic {

namespace {

struct LanguageRow {
  AppLanguage language;
  std::string_view code;
  std::string_view nativeName;
  std::string_view regionName;
};

// Row n must describe the enum case of value n: a row out of place would give one language the
// code and name of another. A language added to the enum needs its row at the same position, and
// the array sizes here and in allAppLanguages raised.
constexpr std::array<LanguageRow, 36> kLanguages{{
    {AppLanguage::system, "system", "", ""},
    {AppLanguage::bahasaIndonesia, "id", "Bahasa Indonesia", "Indonesia"},
    {AppLanguage::bahasaMelayu, "ms", "Bahasa Melayu", "Malaysia"},
    {AppLanguage::czech, "cs", "Čeština", "Czech Republic"},
    {AppLanguage::danish, "da", "Dansk", "Denmark"},
    {AppLanguage::german, "de", "Deutsch", "Germany"},
    {AppLanguage::english, "en", "English", "English"},
    {AppLanguage::spanish, "es", "Español", "Spain"},
    {AppLanguage::french, "fr", "Français", "France"},
    {AppLanguage::italian, "it", "Italiano", "Italy"},
    {AppLanguage::hungarian, "hu", "Magyar", "Hungary"},
    {AppLanguage::dutch, "nl", "Nederlands", "Netherlands"},
    {AppLanguage::norwegian, "nb", "Norsk", "Norway"},
    {AppLanguage::uzbek, "uz", "O\u02BBzbek", "Uzbekistan"},
    {AppLanguage::polish, "pl", "Polski", "Poland"},
    {AppLanguage::portugueseBrazil, "pt-BR", "Português", "Brazil"},
    {AppLanguage::russian, "ru", "Русский", "Russia"},
    {AppLanguage::romanian, "ro", "Română", "Romania"},
    {AppLanguage::slovak, "sk", "Slovenčina", "Slovakia"},
    {AppLanguage::serbian, "sr", "Srpski", "Serbia"},
    {AppLanguage::finnish, "fi", "Suomi", "Finland"},
    {AppLanguage::swedish, "sv", "Svenska", "Sweden"},
    {AppLanguage::tagalog, "tl", "Tagalog", "Philippines"},
    {AppLanguage::turkish, "tr", "Türkçe", "Turkey"},
    {AppLanguage::greek, "el", "Ελληνικά", "Greece"},
    {AppLanguage::bulgarian, "bg", "Български", "Bulgaria"},
    {AppLanguage::ukrainian, "uk", "Українська", "Ukraine"},
    {AppLanguage::hebrew, "he", "עברית", "Israel"},
    {AppLanguage::arabic, "ar", "العربية", "Saudi Arabia"},
    {AppLanguage::hindi, "hi", "हिन्दी", "India"},
    {AppLanguage::bengali, "bn", "বাংলা", "Bangladesh"},
    {AppLanguage::thai, "th", "ไทย", "Thailand"},
    {AppLanguage::korean, "ko", "한국어", "South Korea"},
    {AppLanguage::japanese, "ja", "日本語", "Japan"},
    {AppLanguage::simplifiedChinese, "zh-Hans", "简体中文", "China"},
    {AppLanguage::traditionalChinese, "zh-Hant", "繁體中文", "Taiwan"},
}};

// System localisation codes and the code this program keeps their strings under.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kAliases{{
    {"no", "nb"},
    {"iw", "he"},
    {"in", "id"},
    {"fil", "tl"},
    {"pt", "pt-BR"},
    {"zh", "zh-Hans"},
    {"zh-CN", "zh-Hans"},
    {"zh-HK", "zh-Hant"},
    {"zh-MO", "zh-Hant"},
    {"zh-SG", "zh-Hans"},
    {"zh-TW", "zh-Hant"},
}};

// Unchecked, so the value must be one of the enum's own cases.
const LanguageRow& row(AppLanguage language) { return kLanguages[static_cast<std::size_t>(language)]; }

}  // namespace

// Built from the table on the first call and then kept, so the returned reference stays valid.
const std::array<AppLanguage, 36>& allAppLanguages() {
  static const auto all = [] {
    std::array<AppLanguage, 36> cases{};
    for (std::size_t i = 0; i < kLanguages.size(); ++i) cases[i] = kLanguages[i].language;
    return cases;
  }();
  return all;
}

std::string_view appLanguageCode(AppLanguage language) { return row(language).code; }

// Aliases and underscore forms are not tried here: "pt" and "zh_TW" give nothing, while "pt-BR"
// and "zh-Hant" are found.
std::optional<AppLanguage> appLanguageFromCode(std::string_view code) {
  for (const auto& entry : kLanguages) {
    if (entry.code == code) return entry.language;
  }
  return std::nullopt;
}

std::string appLanguageNativeName(AppLanguage language) {
  if (language == AppLanguage::system) return L10n::localized("Follow System");
  return std::string(row(language).nativeName);
}

std::string_view appLanguageRegionName(AppLanguage language) { return row(language).regionName; }

bool isRightToLeft(AppLanguage language) { return language == AppLanguage::hebrew || language == AppLanguage::arabic; }

std::vector<std::string> localizationCandidates(std::string_view code) {
  std::string hyphen(code);
  std::replace(hyphen.begin(), hyphen.end(), '_', '-');
  std::string underscore = hyphen;
  std::replace(underscore.begin(), underscore.end(), '-', '_');
  std::vector<std::string> candidates{hyphen, underscore};
  // The alias keys are written with hyphens, so the hyphen form is the one looked up: "zh_HK" is
  // compared as "zh-HK" and adds "zh-Hant". A code without a separator has two equal forms, so
  // "fil" gives "fil", "fil", "tl".
  for (const auto& [from, to] : kAliases) {
    if (from == hyphen) candidates.emplace_back(to);
  }
  return candidates;
}

AppLanguage resolveSystemLanguage(const std::vector<std::string>& preferredLocalizations) {
  // Later preferences are not consulted: when the first one matches no row the answer is English,
  // even if the second would match.
  const std::string first = preferredLocalizations.empty() ? std::string("en") : preferredLocalizations.front();
  const auto candidates = localizationCandidates(first);
  // For "zh_TW" no row carries "zh-TW" or "zh_TW", and the alias "zh-Hant" reaches
  // `traditionalChinese`.
  for (const auto& entry : kLanguages) {
    for (const auto& candidate : candidates) {
      if (asciiEqualsNoCase(entry.code, candidate)) return entry.language;
    }
  }
  return AppLanguage::english;
}

}  // namespace tolvanic
