// The font sets the layout tests draw with (tests/fonts) stand for a desktop: a family that mail or a web page names
// and the set does not hold lands on the set's face of its kind, as a desktop's configuration sends it there, never
// on whatever face happens to sort first (a monospaced or a mathematical one).
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tolvanic {
namespace {

enum class Kind { sans, serif, monospace };

struct Matched {
  std::string family;
  bool monospaced = false;
};

// What the set's configuration makes of `request`, as an application asking fontconfig for it gets.
Matched match(FcConfig* config, const std::string& request) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(request.c_str()));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  Matched matched;
  if (!found) return matched;
  FcChar8* family = nullptr;
  if (FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch)
    matched.family = reinterpret_cast<const char*>(family);
  int spacing = FC_PROPORTIONAL;
  matched.monospaced = FcPatternGetInteger(found, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO;
  FcPatternDestroy(found);
  return matched;
}

TEST(FontSets, SendEachCommonFamilyToAFaceOfItsKind) {
  const std::pair<const char*, Kind> families[] = {
      {"Arial", Kind::sans},          {"Helvetica", Kind::sans},
      {"Helvetica Neue", Kind::sans}, {"Verdana", Kind::sans},
      {"Tahoma", Kind::sans},         {"Segoe UI", Kind::sans},
      {"system-ui", Kind::sans},      {"sans-serif", Kind::sans},
      {"Sans Serif", Kind::sans},     {"Times New Roman", Kind::serif},
      {"Times", Kind::serif},         {"Georgia", Kind::serif},
      {"serif", Kind::serif},         {"Courier New", Kind::monospace},
      {"Courier", Kind::monospace},   {"Consolas", Kind::monospace},
      {"monospace", Kind::monospace},
  };
  std::vector<std::filesystem::path> sets;
  for (const auto& entry : std::filesystem::directory_iterator(TOLVANIC_FONT_SETS_DIR))
    if (entry.path().extension() == ".conf") sets.push_back(entry.path());
  ASSERT_FALSE(sets.empty());
  for (const auto& set : sets) {
    SCOPED_TRACE(set.filename().string());
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcConfigCreate(), &FcConfigDestroy);
    ASSERT_TRUE(FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(set.c_str()), FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(config.get()));
    // The set's sans-serif face is the one it gives the interface, as on the desktop it stands for.
    const Matched interface = match(config.get(), "interface");
    for (const auto& [family, kind] : families) {
      const Matched got = match(config.get(), family);
      SCOPED_TRACE(std::string(family) + " gives " + got.family);
      EXPECT_EQ(got.monospaced, kind == Kind::monospace);
      EXPECT_EQ(got.family.find("Math"), std::string::npos);
      if (kind == Kind::sans) {
        EXPECT_EQ(got.family, interface.family);
      } else if (kind == Kind::serif) {
        EXPECT_NE(got.family.find("Serif"), std::string::npos);
        EXPECT_EQ(got.family.find("Sans"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace tolvanic
