#include "browser/browser_runtime_directory.h"

#include <functional>

#include <gtest/gtest.h>

#include "browser/browser_launcher_location.h"
#include "browser/browser_runtime_files.h"
#include "runtime_fixture.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

const Uuid kAccount = *Uuid::parse("0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0");

TEST(BrowserRuntimeDirectory, DerivesEveryPathFromTheRoot) {
  BrowserRuntimeDirectory plain{"/d/browser", std::nullopt};
  EXPECT_EQ(plain.manifestURL(), "/d/browser/runtime.json");
  EXPECT_EQ(plain.venvDirectory(), "/d/browser/venv");
  EXPECT_EQ(plain.venvExecutable("bin/camoufox"), "/d/browser/venv/bin/camoufox");
  EXPECT_EQ(plain.uvExecutableURL(), "/d/browser/uv-bin/uv");
  EXPECT_EQ(plain.managedPythonDirectory(), "/d/browser/python");
  EXPECT_EQ(plain.pythonExecutableURL(), "/d/browser/venv/bin/python");
  EXPECT_FALSE(plain.bundledRuntimeDirectory());
  EXPECT_FALSE(plain.browserExecutableURL());
  EXPECT_FALSE(plain.camoufoxCacheDirectory());
  EXPECT_EQ(plain.profileDirectory(kAccount), "/d/browser/profiles/0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0");
  EXPECT_EQ(plain.fingerprintFile(kAccount), "/d/browser/fingerprints/0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0.json");
  EXPECT_EQ(plain.logFile(kAccount), "/d/browser/logs/0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0.log");

  BrowserRuntimeDirectory offline{
      "/d/browser", BrowserBundledRuntime{"/app/Resources/BrowserRuntimeAssets", testing::schemaOneManifest()}};
  EXPECT_EQ(offline.bundledRuntimeDirectory(), fs::path("/d/browser/bundled-runtime/rt-1"));
  EXPECT_EQ(offline.pythonExecutableURL(), "/d/browser/bundled-runtime/rt-1/runtime/bin/python3");
  EXPECT_EQ(offline.browserExecutableURL(), fs::path("/d/browser/bundled-runtime/rt-1/cache/browser/chromium"));
  EXPECT_EQ(offline.camoufoxCacheDirectory(), fs::path("/d/browser/bundled-runtime/rt-1/cache"));
  EXPECT_EQ(offline.bundledRuntime->archiveURL(), "/app/Resources/BrowserRuntimeAssets/runtime.tar.gz");
  EXPECT_EQ(offline.bundledRuntime->contentsDirectory(), "/app");
}

TEST(BrowserRuntimeDirectory, AccountFoldersAreOwnerOnly) {
  TempDir temp;
  BrowserRuntimeDirectory layout{temp.path() / "data/browser", std::nullopt};
  ::umask(022);
  layout.prepareAccountDirectories();
  for (const auto& folder : {layout.root, layout.root / "profiles", layout.logsDirectory()}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(layout.root / "fingerprints"));
}

// A schema-3 application: native files, the signed browser application and the assets folder.
struct SchemaThreeApp {
  fs::path contents;
  BrowserBundledRuntimeManifest manifest = testing::schemaOneManifest();

  explicit SchemaThreeApp(const fs::path& folder) : contents(folder) {
    writeFile(contents / "Helpers/TolvanicBrowser_fp.so", "fingerprint");
    writeFile(contents / "Frameworks/TolvanicBrowser_lib.so", "lib");
    for (auto file : BrowserBundledRuntime::requiredAppFiles)
      writeFile(contents / "Helpers/TolvanicBrowser_Camoufox.app" / file, std::string(file));
    manifest.schemaVersion = 3;
    manifest.nativeFiles = {{"Helpers/TolvanicBrowser_fp.so", "lib/fp.so"},
                            {"Frameworks/TolvanicBrowser_lib.so", "lib/lib.so"}};
    manifest.nativeFingerprintRelativePath = "Helpers/TolvanicBrowser_fp.so";
    manifest.nativeBundles =
        std::vector<BrowserBundledNativeFile>{{"Helpers/TolvanicBrowser_Camoufox.app", "cache/Camoufox.app"}};
    manifest.browserExecutableRelativePath = "cache/Camoufox.app/Contents/MacOS/camoufox";
  }
  std::optional<BrowserBundledRuntime> load() const {
    return BrowserBundledRuntime::load(testing::writeAssets(contents, manifest));
  }
};

TEST(BrowserBundledRuntime, LoadsOnlyManifestsThatPassEveryRule) {
  using Edit = std::function<void(SchemaThreeApp&)>;
  struct Case {
    std::string name;
    Edit edit;
    bool loads;
  };
  auto m = [](SchemaThreeApp& app) -> BrowserBundledRuntimeManifest& { return app.manifest; };
  const Case cases[] = {
      {"complete schema 3", [](SchemaThreeApp&) {}, true},
      {"schema 0", [&](auto& a) { m(a).schemaVersion = 0; }, false},
      {"schema 4", [&](auto& a) { m(a).schemaVersion = 4; }, false},
      {"python path ../x", [&](auto& a) { m(a).pythonRelativePath = "../x"; }, false},
      {"python path /x", [&](auto& a) { m(a).pythonRelativePath = "/x"; }, false},
      {"cache path a/../b", [&](auto& a) { m(a).camoufoxCacheRelativePath = "a/../b"; }, false},
      {"browser path .", [&](auto& a) { m(a).browserExecutableRelativePath = "."; }, false},
      {"archive path empty", [&](auto& a) { m(a).archiveRelativePath = ""; }, false},
      {"python path ./bin/python", [&](auto& a) { m(a).pythonRelativePath = "./bin/python"; }, true},
      {"runtime version with a slash", [&](auto& a) { m(a).runtimeVersion = "a/b"; }, false},
      {"runtime version ..", [&](auto& a) { m(a).runtimeVersion = ".."; }, false},
      {"schema 1 with native keys",
       [&](auto& a) {
         m(a).schemaVersion = 1;
         m(a).nativeFiles = std::vector<BrowserBundledNativeFile>{};
         m(a).nativeFingerprintRelativePath.reset();
         m(a).nativeBundles.reset();
       },
       false},
      {"schema 2 without bundles", [&](auto& a) { m(a).schemaVersion = 2, m(a).nativeBundles.reset(); }, true},
      {"schema 2 with bundles", [&](auto& a) { m(a).schemaVersion = 2; }, false},
      {"schema 3 without bundles", [&](auto& a) { m(a).nativeBundles.reset(); }, false},
      {"schema 3 with two bundles",
       [&](auto& a) {
         m(a).nativeBundles->push_back({"Helpers/TolvanicBrowser_Camoufox.app", "cache/Other.app"});
       },
       false},
      {"empty native files", [&](auto& a) { m(a).nativeFiles = std::vector<BrowserBundledNativeFile>{}; }, false},
      {"fingerprint not a native file",
       [&](auto& a) { m(a).nativeFingerprintRelativePath = "Helpers/TolvanicBrowser_other.so"; }, false},
      {"native file outside the three folders",
       [&](auto& a) {
         writeFile(a.contents / "Resources/TolvanicBrowser_x.so", "x");
         m(a).nativeFiles->push_back({"Resources/TolvanicBrowser_x.so", "lib/x.so"});
       },
       false},
      {"native file without the prefix",
       [&](auto& a) {
         writeFile(a.contents / "Helpers/x.so", "x");
         m(a).nativeFiles->push_back({"Helpers/x.so", "lib/x.so"});
       },
       false},
      {"native file three components deep",
       [&](auto& a) {
         writeFile(a.contents / "Helpers/TolvanicBrowser_d/x.so", "x");
         m(a).nativeFiles->push_back({"Helpers/TolvanicBrowser_d/x.so", "lib/x.so"});
       },
       false},
      {"native file that is a symbolic link",
       [&](auto& a) {
         fs::create_symlink(a.contents / "Helpers/TolvanicBrowser_fp.so", a.contents / "Helpers/TolvanicBrowser_ln.so");
         m(a).nativeFiles->push_back({"Helpers/TolvanicBrowser_ln.so", "lib/ln.so"});
       },
       false},
      {"native file missing", [&](auto& a) { fs::remove(a.contents / "Frameworks/TolvanicBrowser_lib.so"); }, false},
      {"native runtime path unsafe", [&](auto& a) { (*m(a).nativeFiles)[1].runtimeRelativePath = "../lib.so"; }, false},
      {"two native files in one place", [&](auto& a) { (*m(a).nativeFiles)[1].runtimeRelativePath = "lib/fp.so"; },
       false},
      {"browser app where a native file goes",
       [&](auto& a) { (*m(a).nativeFiles)[1].runtimeRelativePath = "cache/Camoufox.app"; }, false},
      {"native file inside the browser app",
       [&](auto& a) { (*m(a).nativeFiles)[1].runtimeRelativePath = "cache/Camoufox.app/Contents/x.so"; }, false},
      {"browser app inside a native path", [&](auto& a) { (*m(a).nativeFiles)[1].runtimeRelativePath = "cache"; },
       false},
      {"browser app outside the cache",
       [&](auto& a) {
         (*m(a).nativeBundles)[0].runtimeRelativePath = "Camoufox.app";
         m(a).browserExecutableRelativePath = "Camoufox.app/Contents/MacOS/camoufox";
       },
       false},
      {"browser executable elsewhere", [&](auto& a) { m(a).browserExecutableRelativePath = "cache/chromium"; }, false},
      {"browser app lacks a required file",
       [&](auto& a) { fs::remove(a.contents / "Helpers/TolvanicBrowser_Camoufox.app/Contents/Info.plist"); }, false},
      {"empty archive digest", [&](auto& a) { m(a).archiveSHA256 = ""; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    SchemaThreeApp app(temp.path() / "app");
    c.edit(app);
    EXPECT_EQ(app.load().has_value(), c.loads);
  }
  TempDir temp;
  SchemaThreeApp app(temp.path() / "app");
  EXPECT_FALSE(BrowserBundledRuntime::load(testing::writeAssets(app.contents, app.manifest, /*withArchive=*/false)));
  EXPECT_FALSE(BrowserBundledRuntime::load(temp.path() / "nothing"));
  testing::writeFile(app.contents / "Resources/BrowserRuntimeAssets/manifest.json", R"({"schemaVersion":"1"})");
  EXPECT_FALSE(BrowserBundledRuntime::load(app.contents / "Resources/BrowserRuntimeAssets"));
}

TEST(BrowserBundledRuntime, IdentifierFollowsTheArchiveAndTheNativeCode) {
  TempDir temp;
  SchemaThreeApp app(temp.path() / "app");
  auto runtime = app.load();
  ASSERT_TRUE(runtime);
  const std::string first = runtime->installIdentifier();
  EXPECT_TRUE(first.starts_with("rt-1-schema3-aaaaaaaaaaaaaaaa-")) << first;
  EXPECT_EQ(first.size(), std::string("rt-1-schema3-aaaaaaaaaaaaaaaa-").size() + 16);
  EXPECT_EQ(runtime->installIdentifier(), first);

  writeFile(app.contents / "Helpers/TolvanicBrowser_fp.so", "new fingerprint");
  const std::string second = runtime->installIdentifier();
  EXPECT_NE(second, first);
  writeFile(app.contents / "Helpers/TolvanicBrowser_Camoufox.app/Contents/MacOS/camoufox", "new browser");
  EXPECT_NE(runtime->installIdentifier(), second);
  fs::remove(app.contents / "Helpers/TolvanicBrowser_Camoufox.app/Contents/_CodeSignature/CodeResources");
  EXPECT_EQ(runtime->installIdentifier(), "rt-1-missing-bundle");
  fs::remove(app.contents / "Helpers/TolvanicBrowser_fp.so");
  EXPECT_EQ(runtime->installIdentifier(), "rt-1-missing-native");

  BrowserBundledRuntime schemaOne{"/x/Resources/BrowserRuntimeAssets", testing::schemaOneManifest()};
  EXPECT_EQ(schemaOne.installIdentifier(), "rt-1");
}

TEST(BrowserBundledRuntime, DiscoverTriesTheResourceFolderThenTheBundle) {
  TempDir temp;
  const auto bundle = temp.path() / "prefix";
  EXPECT_FALSE(BrowserBundledRuntime::discover(std::nullopt, bundle));
  testing::writeAssets(bundle / "Contents", testing::schemaOneManifest());
  auto fromBundle = BrowserBundledRuntime::discover(temp.path() / "empty", bundle);
  ASSERT_TRUE(fromBundle);
  EXPECT_EQ(fromBundle->root, bundle / "Contents/Resources/BrowserRuntimeAssets");
  auto other = testing::schemaOneManifest();
  other.runtimeVersion = "rt-2";
  testing::writeAssets(temp.path() / "share", other);
  auto fromResources = BrowserBundledRuntime::discover(temp.path() / "share/Resources", bundle);
  ASSERT_TRUE(fromResources);
  EXPECT_EQ(fromResources->manifest.runtimeVersion, "rt-2");
}

TEST(BrowserRuntimeDirectory, InstalledMeansAReadableManifestAndTheRuntimeFiles) {
  TempDir temp;
  const fs::path root = temp.path() / "browser";
  BrowserRuntimeDirectory plain{root, std::nullopt};
  EXPECT_FALSE(plain.isRuntimeInstalled());
  const BrowserRuntimeManifest written{"3.11", "src", Timestamp::fromUnixSeconds(1772352900), "v", std::nullopt};
  plain.writeManifest(written);
  EXPECT_EQ(fs::status(plain.manifestURL()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(plain.readInstalledManifest(), written);
  EXPECT_FALSE(plain.isRuntimeInstalled()) << "no interpreter yet";
  writeFile(plain.pythonExecutableURL(), "#!/bin/sh\n");
  EXPECT_TRUE(plain.isRuntimeInstalled()) << "any file counts as the interpreter";
  writeFile(plain.manifestURL(),
            R"({"pythonVersion":"3","camoufoxSource":"s","installedAt":"2026-03-01T08:15:00.250Z","venvPath":"v"})");
  EXPECT_FALSE(plain.readInstalledManifest());
  EXPECT_FALSE(plain.isRuntimeInstalled());
  writeFile(plain.manifestURL(),
            R"({"pythonVersion":"3","camoufoxSource":"s","installedAt":"9999-12-31T23:30:00-01:00","venvPath":"v"})");
  EXPECT_FALSE(plain.readInstalledManifest()) << "a date after 9999 in UTC";
  EXPECT_FALSE(plain.isRuntimeInstalled());

  BrowserRuntimeDirectory offline{
      root, BrowserBundledRuntime{"/x/Resources/BrowserRuntimeAssets", testing::schemaOneManifest()}};
  auto installed = written;
  installed.runtimeVersion = "rt-1";
  offline.writeManifest(installed);
  EXPECT_FALSE(offline.isRuntimeInstalled()) << "nothing unpacked";
  writeFile(offline.pythonExecutableURL(), "#!/bin/sh\n", true);
  writeFile(*offline.browserExecutableURL(), "#!/bin/sh\n", true);
  EXPECT_TRUE(offline.isRuntimeInstalled());
  fs::permissions(*offline.browserExecutableURL(), fs::perms::owner_read, fs::perm_options::replace);
  EXPECT_FALSE(offline.isRuntimeInstalled()) << "browser not executable";
  fs::permissions(*offline.browserExecutableURL(), fs::perms::owner_all, fs::perm_options::replace);
  installed.runtimeVersion = "rt-0";
  offline.writeManifest(installed);
  EXPECT_FALSE(offline.isRuntimeInstalled()) << "another identifier";
  installed.runtimeVersion.reset();
  offline.writeManifest(installed);
  EXPECT_FALSE(offline.isRuntimeInstalled()) << "no identifier";
}

TEST(BrowserLauncherLocation, LooksInResourcesThenTheModuleThenADevelopmentCheckout) {
  TempDir temp;
  const auto main = temp.path() / "main";
  const auto module = temp.path() / "module";
  const auto dev = temp.path() / "dev";
  writeFile(module / "camoufox_launcher.py", "");
  writeFile(dev / kDevelopmentLauncherScriptPath, "");
  LauncherScriptSearch packaged{main, true, module, std::nullopt};
  EXPECT_FALSE(locateLauncherScript(packaged)) << "a packaged app never consults the module";
  LauncherScriptSearch unpackaged{main, false, module, dev};
  EXPECT_EQ(locateLauncherScript(unpackaged), module / "camoufox_launcher.py");
  writeFile(module / "Resources/camoufox_launcher.py", "");
  EXPECT_EQ(locateLauncherScript(unpackaged), module / "Resources/camoufox_launcher.py");
  writeFile(main / "camoufox_launcher.py", "");
  EXPECT_EQ(locateLauncherScript(unpackaged), main / "camoufox_launcher.py");
  LauncherScriptSearch devOnly{std::nullopt, true, std::nullopt, dev};
  EXPECT_EQ(locateLauncherScript(devOnly), dev / kDevelopmentLauncherScriptPath);
#ifndef TOLVANIC_DEV_PATHS
  EXPECT_FALSE(developmentDirectory()) << "a build for users never uses the current directory";
#endif
  EXPECT_EQ(camoufoxRequirement(std::nullopt), "camoufox[geoip]==0.5.5");
  EXPECT_EQ(camoufoxRequirement(dev), "camoufox[geoip]==0.5.5");
  writeFile(temp.path() / "camoufox/pythonlib/pyproject.toml", "");
  EXPECT_EQ(camoufoxRequirement(dev), (temp.path() / "camoufox/pythonlib").string() + "[geoip]");
}

TEST(BrowserRuntimeFiles, PythonVersionIsTheFirstStandaloneMajorMinor) {
  const std::pair<std::string, std::optional<std::pair<std::int64_t, std::int64_t>>> cases[] = {
      {"Python 3.12.4", std::pair{3, 12}},
      {"Python 3.10.12\n", std::pair{3, 10}},
      {"version 10.15.7", std::pair{10, 15}},
      {"3.9", std::pair{3, 9}},
      {"3.x", std::nullopt},
      {"Python 3", std::nullopt},
      {"", std::nullopt},
      {"v.1 then 4.0", std::pair{4, 0}},
      {"99999999999999999999.1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parsePythonVersion(text), expected) << text;
}

TEST(BrowserRuntimeFiles, Sha256OfFilesAndSafeRelativePaths) {
  TempDir temp;
  writeFile(temp.path() / "empty", "");
  writeFile(temp.path() / "abc", "abc");
  writeFile(temp.path() / "big", std::string((2 << 20) + 3, 'a'));  // crosses two 1 MiB chunks
  EXPECT_EQ(fileSHA256Hex(temp.path() / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(fileSHA256Hex(temp.path() / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(fileSHA256Hex(temp.path() / "big"), "94444f79251aaf2956ac6d46ef04f4e1cb8aa188d97f21fecd00e068e2b235b2");
  EXPECT_THROW(fileSHA256Hex(temp.path() / "missing"), std::system_error);

  for (auto safe : {"a", "./a", "a/b", "a/.../b", "a..b", ".a"}) EXPECT_TRUE(isSafeRelativePath(safe)) << safe;
  for (auto unsafe : {"", ".", "/a", "..", "../a", "a/..", "a/../b", "a//../b"})
    EXPECT_FALSE(isSafeRelativePath(unsafe)) << unsafe;
}

}  // namespace
}  // namespace tolvanic
