#include "ui/support/l10n.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "support/interface_text_fixture.h"
#include "ui/support/app_language.h"

namespace tolvanic {
namespace {

// Tables shipped under the given names, counting every search.
struct Fixture {
  std::optional<std::string> stored;
  std::vector<std::string> preferred{"en"};
  std::map<std::string, std::shared_ptr<const LocalizedStringTable>> shipped;
  std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);

  std::shared_ptr<L10n> make() {
    auto storedValue = [this] { return stored; };
    auto loader = [this](const std::string& name) -> std::shared_ptr<const LocalizedStringTable> {
      ++*loads;
      const auto found = shipped.find(name);
      return found == shipped.end() ? nullptr : found->second;
    };
    auto preferredList = [this] { return preferred; };
    return std::make_shared<L10n>(storedValue, loader, preferredList);
  }
};

TEST(LocalizationCandidates, HyphenThenUnderscoreThenAlias) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows{
      {"zh_TW", {"zh-TW", "zh_TW", "zh-Hant"}},
      {"pt-BR", {"pt-BR", "pt_BR"}},
      {"de", {"de", "de"}},
      {"no", {"no", "no", "nb"}},
      {"fil", {"fil", "fil", "tl"}},
      {"zh-Hant-TW", {"zh-Hant-TW", "zh_Hant_TW"}},
  };
  for (const auto& [code, expected] : rows) EXPECT_EQ(localizationCandidates(code), expected) << code;
}

TEST(ResolveSystemLanguage, FirstPreferredLocalizationMatchedInTableOrder) {
  const std::vector<std::pair<std::vector<std::string>, AppLanguage>> rows{
      {{"zh_TW"}, AppLanguage::traditionalChinese},
      {{"zh-TW"}, AppLanguage::traditionalChinese},
      {{"no"}, AppLanguage::norwegian},
      {{"iw"}, AppLanguage::hebrew},
      {{"in"}, AppLanguage::bahasaIndonesia},
      {{"fil"}, AppLanguage::tagalog},
      {{"pt"}, AppLanguage::portugueseBrazil},
      {{"zh-Hant-TW"}, AppLanguage::english},
      {{"EN"}, AppLanguage::english},
      {{"DE", "fr"}, AppLanguage::german},
      {{}, AppLanguage::english},
      {{"xx"}, AppLanguage::english},
  };
  for (const auto& [preferred, expected] : rows) {
    EXPECT_EQ(resolveSystemLanguage(preferred), expected) << (preferred.empty() ? "(none)" : preferred.front());
  }
}

TEST(L10n, StoredValueDecidesIdentityDirectionAndLocale) {
  struct Row {
    std::optional<std::string> stored;
    std::vector<std::string> preferred;
    std::string identity;
    Qt::LayoutDirection direction;
    std::string locale;
  };
  const std::vector<Row> rows{
      {std::nullopt, {"en"}, "system-en", Qt::LeftToRight, ""},
      {"system", {"de"}, "system-de", Qt::LeftToRight, ""},
      {"System", {"de"}, "system-de", Qt::LeftToRight, ""},
      {"EN", {"en"}, "system-en", Qt::LeftToRight, ""},
      {"xx", {"iw"}, "system-he", Qt::RightToLeft, ""},
      {"de", {"en"}, "de", Qt::LeftToRight, "de"},
      {"he", {"en"}, "he", Qt::RightToLeft, "he"},
      {"ar", {"en"}, "ar", Qt::RightToLeft, "ar"},
      {"pt-BR", {"en"}, "pt-BR", Qt::LeftToRight, "pt-BR"},
  };
  for (const auto& row : rows) {
    Fixture fixture;
    fixture.stored = row.stored;
    fixture.preferred = row.preferred;
    const auto l10n = fixture.make();
    const std::string label = row.stored.value_or("(absent)");
    EXPECT_EQ(l10n->languageIdentity(), row.identity) << label;
    EXPECT_EQ(l10n->layoutDirection(), row.direction) << label;
    if (!row.locale.empty()) {
      EXPECT_EQ(l10n->locale().identifier, row.locale) << label;
    }
  }
}

TEST(L10n, ChoosingTheSystemsOwnLanguageStillChangesTheIdentity) {
  Fixture fixture;
  fixture.preferred = {"de"};
  const auto l10n = fixture.make();
  const auto following = l10n->languageIdentity();
  fixture.stored = "de";
  EXPECT_EQ(following, "system-de");
  EXPECT_EQ(l10n->languageIdentity(), "de");
}

TEST(L10n, LooksUpTheChosenTableWithTheKeyAsFallbackAndFormatsSafely) {
  Fixture fixture;
  fixture.shipped["en"] =
      std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{{"Only in base", "Base text"}});
  fixture.shipped["de"] = std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{
      {"Settings", "Einstellungen"},
      {"Failed: %@", "Fehlgeschlagen: %@"},
      {"%@ of %lld", "%2$lld von %1$@"},
      {"Lost %@", "Verloren"},
      {"Kind %lld", "Art %@"},
  });
  fixture.stored = "de";
  const auto l10n = fixture.make();
  struct Row {
    std::string key;
    std::vector<FormatArgument> arguments;
    std::string expected;
  };
  const std::vector<Row> rows{
      {"Settings", {}, "Einstellungen"},
      {"Failed: %@", {std::string("timeout")}, "Fehlgeschlagen: timeout"},
      {"%@ of %lld", {std::string("Inbox"), std::int64_t{3}}, "3 von Inbox"},
      // The key stands in when the table lacks it, even though the base table has it.
      {"Only in base", {}, "Only in base"},
      // Without arguments nothing is formatted: both percent signs stay.
      {"100%% done", {}, "100%% done"},
      // A translation that drops or changes a placeholder is not used: the English text is filled in.
      {"Lost %@", {std::string("mail")}, "Lost mail"},
      {"Kind %lld", {std::int64_t{7}}, "Kind 7"},
  };
  for (const auto& row : rows) EXPECT_EQ(l10n->localize(row.key, row.arguments), row.expected) << row.key;
}

TEST(L10n, FollowingTheSystemUsesThePreferredTable) {
  Fixture fixture;
  fixture.preferred = {"de"};
  fixture.shipped["de"] =
      std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{{"Settings", "Einstellungen"}});
  const auto l10n = fixture.make();
  EXPECT_EQ(l10n->localize("Settings"), "Einstellungen");
  fixture.stored = "he";  // no Hebrew table here: the base table serves
  EXPECT_EQ(l10n->localize("Settings"), "Einstellungen");
}

TEST(L10n, ASystemLanguageWithoutATableReadsTheEnglishTable) {
  Fixture fixture;
  fixture.preferred = {"fr"};
  fixture.shipped["en"] = std::make_shared<MapTable>(
      std::map<std::string, std::string, std::less<>>{{"Match the current macOS appearance.", "Match the system's."}});
  EXPECT_EQ(fixture.make()->localize("Match the current macOS appearance."), "Match the system's.");
}

TEST(L10n, LanguageTablesAreFoundUnderTheirCandidatesAndKeptUnderTheCode) {
  Fixture fixture;
  fixture.preferred = {};
  fixture.shipped["pt_BR"] =
      std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{{"Settings", "Ajustes"}});
  const auto l10n = fixture.make();
  l10n->localize("Settings");  // the system's table is looked for once, at the first look-up
  ASSERT_NE(l10n->languageBundle("pt-BR"), nullptr);
  const int afterFirst = fixture.loads->load();
  fixture.stored = "pt-BR";
  EXPECT_EQ(l10n->localize("Settings"), "Ajustes");
  fixture.stored = "system";
  l10n->localize("Settings");
  fixture.stored = "pt-BR";
  l10n->localize("Settings");
  EXPECT_EQ(fixture.loads->load(), afterFirst) << "a table once found is never searched for again";

  // A language without a table is searched again at every look-up.
  EXPECT_EQ(l10n->languageBundle("fr"), nullptr);
  const int afterMiss = fixture.loads->load();
  EXPECT_EQ(l10n->languageBundle("fr"), nullptr);
  EXPECT_GT(fixture.loads->load(), afterMiss);
}

TEST(L10n, ProxySourceLabelsOnlyForTheSevenNames) {
  const std::set<std::string> labelled{"Manual SOCKS5", "Manual HTTP", "Clash Subscription", "Clash File", "Manual",
                                       "Clash",         "Direct"};
  for (const auto& name : labelled) EXPECT_EQ(L10n::proxySourceLabel(name), name) << name;
  for (const std::string other : {"clash", "Clash ", "Clash File X", "", "direct"}) {
    EXPECT_EQ(L10n::proxySourceLabel(other), std::nullopt) << other;
  }
}

TEST(PreferredLocalizations, UserLanguagesMatchShippedTables) {
  const std::vector<std::string> shipped{"ar", "de", "en", "he", "pt_BR", "zh-Hant"};
  struct Row {
    std::vector<std::string> user;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows{
      {{"de-AT", "de", "en-US"}, {"de", "en"}},
      {{"zh-Hant-TW"}, {"zh-Hant"}},
      {{"zh_TW"}, {"zh-Hant"}},
      {{"pt-BR"}, {"pt_BR"}},
      {{"iw-IL"}, {"he"}},
      {{"fr-FR"}, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(preferredLocalizationsFor(row.user, shipped), row.expected);
}

TEST(BuiltInTables, ShipEnglishGermanHebrewAndArabic) {
  const auto names = builtInLocalizations();
  for (const std::string name : {"ar", "de", "en", "he"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  const auto german = builtInStringTable("de");
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->translation("Settings…"), "Einstellungen…");
  EXPECT_EQ(german->translation("no such key"), std::nullopt);
  EXPECT_EQ(builtInStringTable("fr"), nullptr);
  // The English table words the keys that name another desktop for this one.
  EXPECT_EQ(builtInStringTable("en")->translation("Automatically match the current macOS appearance."),
            "Automatically match the current system appearance.");
}

// The messages of one shipped string table, read from its source file: each source, with its disambiguation where
// it has one.
struct TableMessage {
  std::string source;
  std::string sense;
};
std::vector<TableMessage> tableMessages(const std::string& code) {
  QFile file(QStringLiteral(TOLVANIC_TRANSLATIONS_DIR "/tolvanic_") + QString::fromStdString(code) + ".ts");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code;
  std::vector<TableMessage> messages;
  QXmlStreamReader reader(&file);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    if (reader.name() == QLatin1String("source")) messages.push_back({reader.readElementText().toStdString(), {}});
    if (reader.name() == QLatin1String("comment") && !messages.empty())
      messages.back().sense = reader.readElementText().toStdString();
  }
  EXPECT_FALSE(reader.hasError()) << code << ": " << reader.errorString().toStdString();
  return messages;
}

// The keys of one shipped string table.
std::vector<std::string> tableKeys(const std::string& code) {
  std::vector<std::string> keys;
  for (const auto& message : tableMessages(code)) keys.push_back(message.source);
  return keys;
}

// The senses a shipped string table words apart: each source with its disambiguation.
std::vector<std::pair<std::string, std::string>> tableSenses(const std::string& code) {
  std::vector<std::pair<std::string, std::string>> senses;
  for (const auto& message : tableMessages(code)) {
    if (!message.sense.empty()) senses.emplace_back(message.source, message.sense);
  }
  return senses;
}

// A word whose English spelling carries two senses has a text for each: the browser's Forward goes to the next page,
// the reader's forwards a message; the reader's Archive files a message, the folder is the archive; and a message's
// state is worded for one message, where a folder or a filter holds many.
TEST(BuiltInTables, EachSenseOfAWordHasItsOwnText) {
  struct Row {
    const char* code;
    std::string key;
    std::string text;
  };
  const Row rows[] = {
      {"de", "Forward", "Weiterleiten"},
      {"de", sensed_keys::nextPage, "Vorwärts"},
      {"de", "Archive", "Archiv"},
      {"de", sensed_keys::archiveMessage, "Archivieren"},
      {"he", "Forward", "\u05d4\u05e2\u05d1\u05e8\u05d4"},
      {"he", sensed_keys::nextPage, "\u05e7\u05d3\u05d9\u05de\u05d4"},
      {"he", "Sent", "\u05e0\u05e9\u05dc\u05d7\u05d5"},
      {"he", sensed_keys::messageSent, "\u05e0\u05e9\u05dc\u05d7\u05d4"},
      {"ar", "Forward", "\u0625\u0639\u0627\u062f\u0629 \u062a\u0648\u062c\u064a\u0647"},
      {"ar", sensed_keys::nextPage, "\u062a\u0642\u062f\u0645"},
      {"ar", "Archive", "\u0627\u0644\u0623\u0631\u0634\u064a\u0641"},
      {"ar", sensed_keys::archiveMessage, "\u0623\u0631\u0634\u0641\u0629"},
  };
  for (const Row& row : rows) {
    const auto table = builtInStringTable(row.code);
    ASSERT_NE(table, nullptr) << row.code;
    EXPECT_EQ(localizeText(*table, {row.code}, row.key, {}), row.text) << row.code << " " << keySense(row.key);
  }
  // Without a text of its own, a sense shows its English wording.
  EXPECT_EQ(localizeText(*builtInStringTable("en"), {"en"}, sensed_keys::nextPage, {}), "Forward");
  EXPECT_EQ(localizeText(MapTable({}), {"de"}, keyInSense("%@ waiting", "a count"), {std::string("2")}), "2 waiting");
}

// Every sense one table words apart, every other table words apart too: otherwise that language would show the
// other sense's text.
TEST(BuiltInTables, EveryTableHasATextForEachSense) {
  std::set<std::pair<std::string, std::string>> senses;
  for (const std::string code : {"de", "he", "ar"}) {
    for (const auto& [source, comment] : tableSenses(code)) senses.insert({source, comment});
  }
  EXPECT_GE(senses.size(), 5u);
  for (const std::string code : {"de", "he", "ar"}) {
    const auto own = tableSenses(code);
    for (const auto& sense : senses) {
      EXPECT_NE(std::find(own.begin(), own.end(), sense), own.end())
          << code << ": " << sense.first << " (" << sense.second << ")";
    }
  }
}

// The README's first steps name each control by the words the window shows: every text they quote is a text of the
// interface string tables, and they walk through the account form's own controls.
TEST(BuiltInTables, TheReadmesFirstStepsQuoteTheWindowsOwnWords) {
  QFile file(QStringLiteral(TOLVANIC_README));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString readme = QString::fromUtf8(file.readAll());
  const qsizetype start = readme.indexOf(QStringLiteral("### First steps"));
  ASSERT_GE(start, 0);
  const qsizetype end = readme.indexOf(QStringLiteral("\n#"), start + 1);
  // A quotation wrapped onto the next line reads as one text.
  const QString steps = readme.mid(start, end < 0 ? -1 : end - start).simplified();
  const auto keys = tableKeys("de");
  const std::set<std::string> known(keys.begin(), keys.end());
  std::set<std::string> quoted;
  for (qsizetype open = steps.indexOf(QLatin1Char('"')); open >= 0;) {
    const qsizetype close = steps.indexOf(QLatin1Char('"'), open + 1);
    ASSERT_GT(close, open) << "a quotation is never closed";
    const std::string text = steps.mid(open + 1, close - open - 1).toStdString();
    quoted.insert(text);
    EXPECT_TRUE(known.count(text)) << "\"" << text << "\" is not a text the window shows";
    open = steps.indexOf(QLatin1Char('"'), close + 1);
  }
  for (const std::string control : {"Add Email Account", "Mode", "Save Account", "Outbox"})
    EXPECT_TRUE(quoted.count(control)) << "the first steps never name \"" << control << "\"";
}

// A line is laid out in the direction of its first strong character: a Hebrew or Arabic text that opens with a
// Latin word or a filled-in value ("IP ציבורי", "%@ — דפדפן") would read in the wrong order unless it opens with a
// right-to-left mark.
TEST(BuiltInTables, RightToLeftTextsOpenRightToLeft) {
  for (const std::string code : {"he", "ar"}) {
    const auto table = builtInStringTable(code);
    ASSERT_NE(table, nullptr) << code;
    const auto keys = tableKeys(code);
    EXPECT_GT(keys.size(), 100u) << code;
    for (const auto& key : keys) {
      const QString text = QString::fromStdString(table->translation(key).value_or(key));
      const auto rightToLeft = [](QChar c) { return c.direction() == QChar::DirR || c.direction() == QChar::DirAL; };
      if (std::none_of(text.begin(), text.end(), rightToLeft)) continue;  // a brand name stays as written
      const auto strong = std::find_if(text.begin(), text.end(), [&](QChar c) {
        return rightToLeft(c) || c.direction() == QChar::DirL || c == QLatin1Char('%');
      });
      EXPECT_TRUE(rightToLeft(*strong)) << code << ": \"" << text.toStdString() << "\"";
    }
  }
}

TEST(AppLanguage, CodesAreUniqueAndRoundTrip) {
  std::set<std::string_view> codes;
  for (const auto language : allAppLanguages()) {
    const auto code = appLanguageCode(language);
    EXPECT_TRUE(codes.insert(code).second) << code;
    EXPECT_EQ(appLanguageFromCode(code), language);
  }
  EXPECT_EQ(allAppLanguages().front(), AppLanguage::system);
  EXPECT_EQ(appLanguageNativeName(AppLanguage::uzbek), "O\u02BBzbek");
  EXPECT_EQ(appLanguageRegionName(AppLanguage::english), "English");
  EXPECT_EQ(appLanguageFromCode("EN"), std::nullopt);
}

}  // namespace
}  // namespace tolvanic
