/*
 * Picks the string table for a text and looks the text up in it. Each look-up reads the stored
 * choice again: a chosen language takes its table from a cache filled on demand, and with no
 * choice, or no table for it, a base table picked once from the system's languages serves. A mutex
 * guards the cache and a once flag the base table, since look-ups may come from several threads.
 * The free functions find the compiled tables in the application's resources and match the user's
 * languages to their names.
 */
#include "ui/support/l10n.h"

#include <QDir>
#include <QFile>
#include <QTranslator>
#include <algorithm>
#include <array>
#include <cctype>

#include "common/ascii.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {

namespace {

constexpr const char* kTranslationContext = "Tolvanic";

// Last resort of baseBundle(), which thus has a table to return even when the loader finds none.
class EmptyTable final : public LocalizedStringTable {
 public:
  std::optional<std::string> translation(std::string_view) const override { return std::nullopt; }
};

// One compiled translation file. QTranslator's look-up only reads the loaded data, so it serves any thread.
class TranslatorTable final : public LocalizedStringTable {
 public:
  explicit TranslatorTable(std::unique_ptr<QTranslator> translator) : translator_(std::move(translator)) {}
  std::optional<std::string> translation(std::string_view key) const override {
    // The key's wording is the source text and its sense the disambiguation; both are copied
    // because QTranslator needs null-terminated strings, which a view does not promise.
    const std::string source(keyWording(key));
    const std::string sense(keySense(key));
    const QString text =
        translator_->translate(kTranslationContext, source.c_str(), sense.empty() ? nullptr : sense.c_str());
    // QTranslator answers a missing entry with a null string; an entry translated as empty counts
    // as missing too.
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
  }

 private:
  std::unique_ptr<QTranslator> translator_;
};

// For comparison only: "pt_BR" and "pt-br" both become "pt-br".
std::string normalized(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = c == '_' ? '-' : asciiLower(c);
  return out;
}

}  // namespace

L10n::L10n(StoredLanguage storedLanguage, StringTableLoader loader, PreferredLocalizations preferredLocalizations)
    : storedLanguage_(std::move(storedLanguage)),
      loader_(std::move(loader)),
      preferredLocalizations_(std::move(preferredLocalizations)) {}

std::shared_ptr<L10n> L10n::makeLive(std::shared_ptr<const UserDefaults> defaults) {
  // The lambda shares ownership of the defaults, so they live as long as the look-up that reads
  // them.
  auto stored = [defaults]() { return defaults->string(kAppLanguageStorageKey); };
  auto preferred = []() {
    std::vector<std::string> userLanguages;
    for (const QString& name : QLocale::system().uiLanguages()) userLanguages.push_back(name.toStdString());
    return preferredLocalizationsFor(userLanguages, builtInLocalizations());
  };
  return std::make_shared<L10n>(std::move(stored), builtInStringTable, std::move(preferred));
}

std::optional<AppLanguage> L10n::chosenLanguage() const {
  const auto stored = storedLanguage_();
  if (!stored) return std::nullopt;
  const auto language = appLanguageFromCode(*stored);
  if (!language || *language == AppLanguage::system) return std::nullopt;
  return language;
}

std::shared_ptr<const LocalizedStringTable> L10n::baseBundle() const {
  // The first call fixes the table for this object's life, even if the system's languages change
  // later. Nothing else writes base_, so it is read without a lock once call_once has returned.
  std::call_once(baseOnce_, [this] {
    const auto preferred = preferredLocalizations_();
    if (!preferred.empty()) base_ = loader_(preferred.front());
    // A system language without a table reads English: the English table, not the bare keys.
    if (!base_) base_ = loader_("en");
    if (!base_) base_ = std::make_shared<EmptyTable>();
  });
  return base_;
}

std::shared_ptr<const LocalizedStringTable> L10n::currentBundle() const {
  if (const auto chosen = chosenLanguage()) {
    if (auto bundle = languageBundle(appLanguageCode(*chosen))) return bundle;
  }
  return baseBundle();
}

std::shared_ptr<const LocalizedStringTable> L10n::languageBundle(std::string_view code) const {
  {
    std::lock_guard lock(cacheMutex_);
    if (const auto found = cache_.find(code); found != cache_.end()) return found->second;
  }
  // The search runs outside the lock; two threads that miss together both search, the later store wins.
  for (const auto& candidate : localizationCandidates(code)) {
    if (auto table = loader_(candidate)) {
      std::lock_guard lock(cacheMutex_);
      // Stored under the code asked for, not the candidate that matched, so the next call finds it
      // at once. A code without a table is not stored and is searched again each time.
      cache_[std::string(code)] = table;
      return table;
    }
  }
  return nullptr;
}

AppLanguage L10n::resolvedLanguage() const {
  if (const auto chosen = chosenLanguage()) return *chosen;
  return systemLanguage();
}

AppLanguage L10n::systemLanguage() const { return resolveSystemLanguage(preferredLocalizations_()); }

// Choosing German on a German system changes the identity from "system-de" to "de", though the
// language stays the same.
std::string L10n::languageIdentity() const {
  if (const auto chosen = chosenLanguage()) return std::string(appLanguageCode(*chosen));
  return "system-" + std::string(appLanguageCode(resolvedLanguage()));
}

InterfaceLocale L10n::locale() const {
  if (const auto chosen = chosenLanguage()) return {std::string(appLanguageCode(*chosen))};
  // The system's own locale, not the resolved language: it is kept even where the texts fall back
  // to English.
  return {QLocale::system().bcp47Name().toStdString()};
}

QLocale L10n::qLocale() const {
  if (const auto chosen = chosenLanguage()) return QLocale(QString::fromUtf8(appLanguageCode(*chosen).data()));
  return QLocale::system();
}

// The qualifier is needed: inside the class the plain name finds this member, not the free
// function.
bool L10n::isRightToLeft() const { return tolvanic::isRightToLeft(resolvedLanguage()); }

Qt::LayoutDirection L10n::layoutDirection() const { return isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight; }

std::string L10n::localize(std::string_view key, const std::vector<FormatArgument>& arguments) const {
  return localizeText(*currentBundle(), locale(), key, arguments);
}

std::string L10n::localized(std::string_view key, const std::vector<FormatArgument>& arguments) {
  // Fetched once, so that the table and the locale come from the same source.
  const auto source = interfaceTextSource();
  return localizeText(*source->currentBundle(), source->locale(), key, arguments);
}

QString L10n::text(std::string_view key, const std::vector<FormatArgument>& arguments) {
  return QString::fromStdString(localized(key, arguments));
}

std::optional<std::string> L10n::proxySourceLabel(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kLabels{
      "Manual SOCKS5", "Manual HTTP", "Clash Subscription", "Clash File", "Manual", "Clash", "Direct"};
  // Only a whole, case-sensitive match counts; for any other name the caller gets nothing and
  // keeps its own text.
  if (std::find(kLabels.begin(), kLabels.end(), text) == kLabels.end()) return std::nullopt;
  return localized(text);
}

std::shared_ptr<const LocalizedStringTable> builtInStringTable(const std::string& localization) {
  const QString path = QStringLiteral(":/i18n/tolvanic_%1.qm").arg(QString::fromStdString(localization));
  // Needed before load(), which on a missing file tries shorter names: a request for "pt_BR" could
  // otherwise be answered with the "pt" table.
  if (!QFile::exists(path)) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(path)) return nullptr;
  return std::make_shared<TranslatorTable>(std::move(translator));
}

std::vector<std::string> builtInLocalizations() {
  std::vector<std::string> names;
  const auto files = QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("tolvanic_*.qm")}, QDir::Files);
  for (const QString& file : files) {
    // "tolvanic_pt_BR.qm" has 17 characters: less 9 in front and 3 behind, the 5 of "pt_BR"
    // remain.
    names.push_back(file.mid(9, file.size() - 9 - 3).toStdString());  // "tolvanic_" ... ".qm"
  }
  return names;
}

std::vector<std::string> preferredLocalizationsFor(const std::vector<std::string>& userLanguages,
                                                   const std::vector<std::string>& available) {
  auto matchAvailable = [&](std::string_view name) -> std::optional<std::string> {
    for (const auto& candidate : localizationCandidates(name)) {
      for (const auto& shipped : available) {
        // Case and separator are ignored, but the shipped spelling is returned, since the loader
        // builds the file name from it.
        if (normalized(shipped) == normalized(candidate)) return shipped;
      }
    }
    return std::nullopt;
  };
  std::vector<std::string> result;
  for (const auto& language : userLanguages) {
    std::string name = language;
    // The shortening below cuts at dashes only; "pt_BR" left as it is would be dropped whole
    // instead of becoming "pt".
    std::replace(name.begin(), name.end(), '_', '-');
    std::optional<std::string> match;
    // Without a match, "zh-Hant-TW" is tried as "zh-Hant", then "zh", then becomes empty, which
    // ends the loop.
    while (!name.empty() && !(match = matchAvailable(name))) {
      const auto dash = name.rfind('-');
      name = dash == std::string::npos ? std::string() : name.substr(0, dash);
    }
    // Two languages that match the same table, such as "de-AT" and "de-CH" both ending at "de",
    // give one entry, at the rank of the first.
    if (match && std::find(result.begin(), result.end(), *match) == result.end()) result.push_back(*match);
  }
  return result;
}

}  // namespace tolvanic
