#pragma once
// The font set a test process draws its windows with, as the fontconfig file in FONTCONFIG_FILE names it
// (tests/fonts/<set>.conf): the interface family, its pixel or point size and the screen's scale. The file also
// limits the fonts to the set's own folders, so a layout's verdict is the same on any machine. Without such a file
// the machine's fonts decide, as they did before.

#include <fontconfig/fontconfig.h>

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tolvanic {

struct TestFontSet {
  QString name;  // the file's name without ".conf"
  QString family;
  double pixelSize = 0;  // or, when 0, the point size
  double pointSize = 0;
  double scale = 1;
};

// The set that FONTCONFIG_FILE names; nothing when it names none (a file without the "interface" match).
inline const std::optional<TestFontSet>& testFontSet() {
  static const std::optional<TestFontSet> set = []() -> std::optional<TestFontSet> {
    const QString file = qEnvironmentVariable("FONTCONFIG_FILE");
    if (file.isEmpty()) return std::nullopt;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("interface"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    TestFontSet found;
    found.name = QFileInfo(file).completeBaseName();
    FcChar8* family = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch)
      found.family = QString::fromUtf8(reinterpret_cast<const char*>(family));
    FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &found.pixelSize);
    FcPatternGetDouble(pattern, FC_SIZE, 0, &found.pointSize);
    FcPatternGetDouble(pattern, FC_SCALE, 0, &found.scale);
    FcPatternDestroy(pattern);
    if (found.family == QStringLiteral("interface") || (found.pixelSize <= 0 && found.pointSize <= 0))
      return std::nullopt;
    return found;
  }();
  return set;
}

// Before the QGuiApplication exists: the set's screen scale.
inline void prepareTestFontSet() {
  if (const auto& set = testFontSet(); set && set->scale != 1)
    qputenv("QT_SCALE_FACTOR", QByteArray::number(set->scale));
}

// The exit status that tells CTest a test was skipped: a set whose fonts this machine lacks is not run.
inline constexpr int kFontSetMissingExitCode = 77;

// Once it exists: the set's interface font, as a desktop gives it to every window.
inline void applyTestFontSet() {
  const auto& set = testFontSet();
  if (!set) return;
  if (!QFontDatabase::hasFamily(set->family)) {
    std::fprintf(stderr, "font set %s: no font \"%s\" here (scripts/setup installs it); skipped\n",
                 qPrintable(set->name), qPrintable(set->family));
    std::exit(kFontSetMissingExitCode);
  }
  // In points, as a desktop gives it (windows derive their smaller and larger texts from the point size): a pixel
  // size is turned into the points that draw at exactly that many pixels on this screen.
  QFont font(set->family);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96;
  font.setPointSizeF(set->pixelSize > 0 ? set->pixelSize * 72 / dpi : set->pointSize);
  QGuiApplication::setFont(font);
}

// The folder a screenshot test that runs over several sets writes the set's screenshots to.
inline QString fontSetFolder(const QString& screenshots) {
  const auto& set = testFontSet();
  return set ? screenshots + QStringLiteral("/") + set->name : screenshots;
}

}  // namespace tolvanic
