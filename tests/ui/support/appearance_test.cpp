/*
 * Checks how an appearance choice is parsed, kept on disk and shown in the palette. The parsing
 * case is plain conversion and needs no application object, while the others call
 * qtWidgetsTestApp() before they touch Qt. Each storage case writes under a temporary folder of
 * its own, so the cases share no stored value. The palette case changes application-wide state,
 * and its last step puts the desktop's look back.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ui/support/app_appearance.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

TEST(AppAppearance, StoredValueReadsExactlyElseSystem) {
  // Matching is case sensitive and trims nothing, so "Dark" and " dark" both fall back to system.
  const std::vector<std::pair<std::optional<std::string>, AppAppearance>> rows{
      {std::nullopt, AppAppearance::system}, {"system", AppAppearance::system}, {"light", AppAppearance::light},
      {"dark", AppAppearance::dark},         {"Dark", AppAppearance::system},   {"", AppAppearance::system},
      {" dark", AppAppearance::system},
  };
  for (const auto& [stored, expected] : rows) EXPECT_EQ(appAppearanceFromStored(stored), expected);
  // No scheme, rather than a default one, tells following the desktop apart from a forced light or
  // dark.
  EXPECT_EQ(appAppearanceColorScheme(AppAppearance::system), std::nullopt);
  EXPECT_EQ(appAppearanceColorScheme(AppAppearance::dark), ColorScheme::dark);
}

TEST(UserDefaults, WritesReachTheFileAndAreAnnounced) {
  qtWidgetsTestApp();
  QTemporaryDir folder;
  const QString path = folder.filePath("Tolvanic.ini");
  {
    UserDefaults defaults(path);
    std::vector<QString> announced;
    QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& key) { announced.push_back(key); });
    EXPECT_EQ(defaults.string(kAppAppearanceStorageKey), std::nullopt);
    EXPECT_TRUE(defaults.setString(kAppAppearanceStorageKey, "dark"));
    EXPECT_TRUE(defaults.setString(kAppAppearanceStorageKey, "dark"));  // unchanged: not announced again
    defaults.setString("tolvanic.ui.language", "he");
    EXPECT_EQ(announced, (std::vector<QString>{"tolvanic.ui.appearance", "tolvanic.ui.language"}));
  }
  // The first object has ended with its scope, so both values must have outlived it.
  UserDefaults reopened(path);
  EXPECT_EQ(reopened.string(kAppAppearanceStorageKey), "dark");
  EXPECT_EQ(reopened.string("tolvanic.ui.language"), "he");
}

TEST(UserDefaults, AWriteTheFileRefusesIsReportedAndNotAnnounced) {
  qtWidgetsTestApp();
  QTemporaryDir folder;
  // The file's folder would have to be created where a plain file stands.
  QFile blocker(folder.filePath("blocker"));
  // Opening for writing creates the file; without it the folder could be made and the write would
  // succeed.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  UserDefaults defaults(folder.filePath("blocker/Tolvanic.ini"));
  std::vector<QString> announced;
  QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& key) { announced.push_back(key); });
  EXPECT_FALSE(defaults.setString(kAppAppearanceStorageKey, "dark"));
  EXPECT_FALSE(defaults.setString(kAppAppearanceStorageKey, "dark")) << "still not written: tried again";
  EXPECT_TRUE(announced.empty());
  // A refused value must not linger in memory, or the second attempt would pass as unchanged.
  EXPECT_EQ(defaults.string(kAppAppearanceStorageKey), std::nullopt);
}

TEST(AppearanceApplier, DarkAndLightOverrideTheDesktopAndSystemRestoresIt) {
  qtWidgetsTestApp();
  AppearanceApplier applier;
  // Read before the first apply, while the palette is still the desktop's.
  const QColor desktopWindow = QApplication::palette().color(QPalette::Window);
  applier.apply(AppAppearance::dark);
  // Lightness runs from 0 to 255, so these bounds accept a range of shades.
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 60);
  EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightness(), 200);
  applier.apply(AppAppearance::light);
  EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
  applier.apply(AppAppearance::system);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktopWindow);
}

}  // namespace
}  // namespace tolvanic
