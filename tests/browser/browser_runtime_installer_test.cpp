/*
 * Drives the browser runtime installer through whole installs: a test packs a small payload with
 * the system tar, writes a manifest beside it, installs into a temporary data folder and checks
 * the folders left behind, the returned manifest, the error text or the progress reports.
 * OfflineFixture holds the folders and manifest of one scenario, while InstallerTest holds the
 * event loop, the tar counter and the helpers that turn the installer's coroutines into plain
 * calls. Order matters: pack first, then adjust the fixture's manifest, then call layout(), which
 * writes that manifest to disk and loads it again.
 */
#include "browser/browser_runtime_installer.h"

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "browser/browser_runtime_files.h"
#include "domain/deferred_localized_text.h"
#include "runtime_fixture.h"
#include "support/event_loop_thread.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;
using Phase = BrowserInstallPhase;

// The live runner, counting the archives it unpacks.
class CountingRunner final : public BrowserShellRunning {
 public:
  // The parameters are taken by value, so they live in this coroutine's frame and are moved on to
  // the live runner from there.
  asio::awaitable<std::int32_t> run(std::string executable, std::vector<std::string> arguments,
                                    std::map<std::string, std::string> environment, ShellLineHandler onLine,
                                    CancellationToken token) override {
    // Counted before the program starts, so a tar run that fails counts too. The check must also
    // stay above the next line, which moves the string away.
    if (executable == "/usr/bin/tar") ++tarRuns;
    co_return co_await live->run(std::move(executable), std::move(arguments), std::move(environment), std::move(onLine),
                                 std::move(token));
  }
  // Atomic because run() is driven from the event loop while the tests read the count from their
  // own thread.
  std::atomic<int> tarRuns{0};
  std::shared_ptr<LiveBrowserShellRunner> live = std::make_shared<LiveBrowserShellRunner>();
};

// An application folder with a schema-1 offline runtime packed by tar, and a browser folder.
struct OfflineFixture {
  // Must stay the first member: the paths below are computed from it, and members are initialised
  // in the order of their declaration.
  TempDir temp;
  fs::path contents = temp.path() / "app";
  // Two levels below contents. The native files of the tests lie in contents/Helpers, and the
  // manifest names them relative to contents, not to this folder.
  fs::path assets = contents / "Resources/BrowserRuntimeAssets";
  // Only a path. The fixture never creates this folder, so a test can tell from its existence
  // whether the installer got as far as writing.
  fs::path root = temp.path() / "data/browser";
  BrowserBundledRuntimeManifest manifest = testing::schemaOneManifest();

  // Packs the given payload files (relative path → executable script) and records the archive's digest.
  void pack(const std::vector<std::string>& files) {
    const fs::path payload = temp.path() / "payload";
    // Clears what an earlier pack() left, so the archive holds just the files of this call.
    fs::remove_all(payload);
    // The cache folder is made even when no browser file is given, so such a payload still has its
    // cache folder.
    fs::create_directories(payload / manifest.camoufoxCacheRelativePath);
    for (const auto& file : files) writeFile(payload / file, "#!/bin/sh\nexit 0\n", true);
    fs::create_directories(assets);
    // The quotes keep a path with spaces in one piece, and -C with the final dot stores the
    // entries relative to the payload folder, so that they unpack straight into the target.
    const std::string command =
        "/usr/bin/tar -czf '" + (assets / manifest.archiveRelativePath).string() + "' -C '" + payload.string() + "' .";
    // ASSERT macros return from the enclosing function, which therefore has to be void; only
    // pack() ends here, not the calling test.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Taken from the finished archive. A test that wants a wrong digest has to set it after
    // pack(), or this line overwrites it.
    manifest.archiveSHA256 = fileSHA256Hex(assets / manifest.archiveRelativePath);
  }
  void packComplete() { pack({manifest.pythonRelativePath, manifest.browserExecutableRelativePath}); }

  // Writes the manifest as it stands now and returns what load() read back. Later changes to the
  // fixture's manifest do not reach the returned value; tests that need them edit
  // bundledRuntime->manifest in the copy they got.
  BrowserRuntimeDirectory layout() {
    writeFile(assets / "manifest.json", encodeJson(manifest));
    auto runtime = BrowserBundledRuntime::load(assets);
    EXPECT_TRUE(runtime);
    return {root, runtime};
  }

  // With the error_code overload a missing folder gives an empty list instead of an exception, so
  // "empty" covers both a folder never made and one cleaned up.
  std::vector<std::string> bundledFolderEntries() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root / "bundled-runtime", error))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// GoogleTest builds a new object of this class for each test, so the tar count starts at zero
// every time.
class InstallerTest : public ::testing::Test {
 protected:
  std::shared_ptr<BrowserRuntimeInstaller> installer(BrowserRuntimeDirectory layout, bool launcherPresent = true) {
    // Answers with a fixed path that no test creates. What the tests vary is only whether a path
    // comes back or nullopt.
    BrowserRuntimeInstaller::LauncherScriptLocator locate = [launcherPresent]() -> std::optional<fs::path> {
      if (launcherPresent) return fs::path("/app/share/tolvanic/Resources/camoufox_launcher.py");
      return std::nullopt;
    };
    return BrowserRuntimeInstaller::make(loop.executor(), std::move(layout), runner, locate, false, {});
  }
  BrowserRuntimeManifest install(const std::shared_ptr<BrowserRuntimeInstaller>& target, bool force) {
    // Capturing by reference works because loop.run returns only with the coroutine's result,
    // while target and force still exist. An error of the installer comes out of this call as an
    // exception.
    return loop.run(
        [&]() -> asio::awaitable<BrowserRuntimeManifest> { co_return co_await target->installRuntime(force); });
  }
  // Forces the install so that a runtime already in place cannot answer for it. Other exception
  // types pass through and fail the test, and "no error" makes a missing failure readable in the
  // comparison.
  std::string installError(const std::shared_ptr<BrowserRuntimeInstaller>& target) {
    try {
      install(target, true);
    } catch (const BrowserRuntimeInstallerError& error) {
      return error.what();
    }
    return "no error";
  }
  BrowserInstallProgressStream subscribe(const std::shared_ptr<BrowserRuntimeInstaller>& target) {
    return loop.run(
        [&]() -> asio::awaitable<BrowserInstallProgressStream> { co_return co_await target->installProgress(); });
  }
  // Takes what is already queued and stops at the first empty answer without waiting, so it
  // belongs after install() has returned.
  static std::vector<BrowserInstallProgress> drain(BrowserInstallProgressStream& stream) {
    std::vector<BrowserInstallProgress> reports;
    while (auto report = stream.tryNext()) reports.push_back(std::move(*report));
    return reports;
  }
  // Keeps the phase changes in their order and drops the log lines and the final Completed or
  // Failed report.
  static std::vector<Phase> phases(const std::vector<BrowserInstallProgress>& reports) {
    std::vector<Phase> result;
    for (const auto& report : reports)
      if (auto* phase = std::get_if<BrowserInstallProgress::Phase>(&report.value)) result.push_back(phase->phase);
    return result;
  }

  EventLoopThread loop;
  std::shared_ptr<CountingRunner> runner = std::make_shared<CountingRunner>();
};

// Three installs into one folder: a fresh one, an unforced repeat and a forced repeat. The tar
// count goes 1, 1, 2.
TEST_F(InstallerTest, UnpacksChecksActivatesAndRecordsTheOfflineRuntime) {
  OfflineFixture fixture;
  fixture.packComplete();
  for (char& c : fixture.manifest.archiveSHA256) c = static_cast<char>(std::toupper(c));  // case does not matter
  auto layout = fixture.layout();
  auto target = installer(layout);
  auto stream = subscribe(target);

  const auto before = Timestamp::now();
  auto manifest = install(target, false);
  EXPECT_EQ(manifest.pythonVersion, "3.11.2");
  EXPECT_EQ(manifest.camoufoxSource, "bundled:camoufox==0.5.5");
  EXPECT_EQ(manifest.runtimeVersion, "rt-1");
  EXPECT_EQ(manifest.venvPath, (fixture.root / "bundled-runtime/rt-1/runtime").string());
  // One second of slack, because the recorded time may have lost its fraction: a clock at 10.9
  // recorded as 10 still passes against 10.9 - 1.
  EXPECT_GE(manifest.installedAt.secondsSinceReferenceDate, before.secondsSinceReferenceDate - 1);
  EXPECT_EQ(fixture.bundledFolderEntries(), std::vector<std::string>{"rt-1"});
  // The mask drops the set-id and sticky bits, then asks for exactly 0700: full access for the
  // owner and none for group or others.
  EXPECT_EQ(fs::status(fixture.root).permissions() & fs::perms::all, fs::perms::owner_all);
  // Asked through the test's own copy of the layout, so the answer comes from the files on disk
  // and not from the installer object.
  EXPECT_TRUE(layout.isRuntimeInstalled());
  EXPECT_EQ(layout.readInstalledManifest()->runtimeVersion, "rt-1");

  auto reports = drain(stream);
  EXPECT_EQ(phases(reports), (std::vector<Phase>{Phase::locatingPython, Phase::installingPackages,
                                                 Phase::fetchingBrowser, Phase::writingManifest}));
  ASSERT_FALSE(reports.empty());
  // The last report carries the same manifest that the caller got back.
  EXPECT_EQ(reports.back(), (BrowserInstallProgress{BrowserInstallProgress::Completed{manifest}}));
  // Every line tells a step in the user's words, an interface text to be shown in the interface language, and none
  // names the runtime's insides (its folder, its packages, its versions).
  std::vector<std::string> told;
  for (const auto& report : reports) {
    const auto* line = std::get_if<BrowserInstallProgress::Log>(&report.value);
    if (!line) continue;
    const auto text = DeferredLocalizedText::fromSerializedString(line->text);
    // Stops the test before the next line dereferences the pointer, which is null for a text that
    // is not an interface text.
    ASSERT_NE(text.localizedValue(), nullptr) << "shown as it is: " << line->text;
    told.push_back(text.localizedValue()->key);
    const std::vector<std::string> insides = {"bundled",
                                              "Camoufox",
                                              "Python",
                                              "offline",
                                              fixture.manifest.browserVersion,
                                              fixture.manifest.runtimeVersion,
                                              fixture.manifest.camoufoxVersion};
    for (const auto& inside : insides) EXPECT_EQ(told.back().find(inside), std::string::npos) << told.back();
  }
  EXPECT_EQ(told, (std::vector<std::string>{"Checking the browser components that came with Tolvanic…",
                                            "Unpacking the browser components on this computer; nothing is downloaded…",
                                            "The browser components are ready."}));

  // Installed already: answered from runtime.json without unpacking or reporting.
  EXPECT_EQ(install(target, false).runtimeVersion, "rt-1");
  EXPECT_EQ(runner->tarRuns, 1);
  // The first drain emptied the stream, so a report found here could only come from the second
  // call.
  EXPECT_TRUE(drain(stream).empty());

  // Forced: unpacked again and swapped in; neither the backup nor the staging folder is left.
  writeFile(fixture.root / "bundled-runtime/rt-1/old-marker", "old");
  install(target, true);
  EXPECT_EQ(runner->tarRuns, 2);
  EXPECT_EQ(fixture.bundledFolderEntries(), std::vector<std::string>{"rt-1"});
  // The archive has no such file, and unpacking over the old folder would have kept it. Its
  // absence shows that the whole folder was replaced.
  EXPECT_FALSE(fs::exists(fixture.root / "bundled-runtime/rt-1/old-marker"));
}

// Both calls are forced, so neither can be answered from an installed runtime; a tar count of 1
// then shows that they shared one run.
TEST_F(InstallerTest, ConcurrentCallersShareOneInstallation) {
  OfflineFixture fixture;
  fixture.packComplete();
  auto target = installer(fixture.layout());
  auto both = loop.run([&]() -> asio::awaitable<std::pair<BrowserRuntimeManifest, BrowserRuntimeManifest>> {
    // The lambda stays in the outer coroutine's frame until both results are in. A lambda
    // coroutine reaches its captures through the closure object, which must outlive it.
    auto first = [target]() -> asio::awaitable<BrowserRuntimeManifest> {
      co_return co_await target->installRuntime(true);
    };
    // Both tasks are started before either is awaited; awaiting the first one earlier would put
    // the installs one after the other.
    auto a = spawn(loop.executor(), CancellationToken{}, first);
    auto b = spawn(loop.executor(), CancellationToken{}, first);
    auto resultA = co_await a.result();
    auto resultB = co_await b.result();
    co_return std::pair{resultA, resultB};
  });
  EXPECT_EQ(both.first, both.second);
  EXPECT_EQ(runner->tarRuns, 1);
}

TEST_F(InstallerTest, FailuresHaveExactTextsAndLeaveNoStagingFolder) {
  struct Case {
    std::string name;
    std::function<void(OfflineFixture&)> prepare;
    // Compared as a prefix, because the output of tar may follow the exit code. The marker
    // <digest> stands for the real digest, which is known only once the archive has been packed.
    std::string expected;
    bool unpacked;
  };
  const Case cases[] = {
      {"checksum mismatch",
       [](OfflineFixture& f) {
         f.packComplete();
         f.manifest.archiveSHA256 = std::string(64, '0');
       },
       "The bundled browser runtime is invalid: archive checksum mismatch (expected " + std::string(64, '0') +
           ", got <digest>)",
       false},
      {"truncated archive",
       [](OfflineFixture& f) {
         f.packComplete();
         auto archive = f.assets / f.manifest.archiveRelativePath;
         // Half an archive with a digest computed for that half passes the checksum, so the
         // failure has to come from tar itself.
         fs::resize_file(archive, fs::file_size(archive) / 2);
         f.manifest.archiveSHA256 = fileSHA256Hex(archive);
       },
       "Browser runtime install failed at installingPackages: /usr/bin/tar exited with code 2: ", true},
      {"payload without python", [](OfflineFixture& f) { f.pack({f.manifest.browserExecutableRelativePath}); },
       "The bundled browser runtime is invalid: the unpacked Camoufox 135.0 payload is incomplete", true},
      {"payload without browser", [](OfflineFixture& f) { f.pack({f.manifest.pythonRelativePath}); },
       "The bundled browser runtime is invalid: the unpacked Camoufox 135.0 payload is incomplete", true},
  };
  // Each case gets its own fixture and installer, so nothing left by one failure can influence the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineFixture fixture;
    c.prepare(fixture);
    auto layout = fixture.layout();
    const std::string text = installError(installer(layout));
    std::string expected = c.expected;
    // The marker is 8 characters long, hence the 8 in the replacement. Cases without it keep their
    // text unchanged.
    if (auto at = expected.find("<digest>"); at != std::string::npos)
      expected.replace(at, 8, fileSHA256Hex(fixture.assets / fixture.manifest.archiveRelativePath));
    EXPECT_TRUE(text.starts_with(expected)) << text;
    EXPECT_TRUE(fixture.bundledFolderEntries().empty());
    // A record left after a failure would describe a runtime that is not there.
    EXPECT_FALSE(fs::exists(layout.manifestURL()));
  }
}

TEST_F(InstallerTest, NativeCodeMustLandInsideTheStagingFolder) {
  OfflineFixture fixture;
  fixture.packComplete();
  writeFile(fixture.contents / "Helpers/TolvanicBrowser_fp.so", "native");
  auto layout = fixture.layout();
  // One path climbs out directly, one is absolute, and one enters a folder first:
  // cache/../../escaped.so comes down to ../escaped.so. Looking at the first component alone would
  // miss the last.
  for (auto destination : {"../escaped.so", "/tmp/escaped.so", "cache/../../escaped.so"}) {
    SCOPED_TRACE(destination);
    BrowserRuntimeDirectory hostile = layout;
    // Set on the loaded copy, so the path reaches the installer without passing through load().
    hostile.bundledRuntime->manifest.nativeFiles =
        std::vector<BrowserBundledNativeFile>{{"Helpers/TolvanicBrowser_fp.so", destination}};
    EXPECT_EQ(installError(installer(hostile)), "The bundled browser runtime is invalid: invalid native code path");
    EXPECT_TRUE(fixture.bundledFolderEntries().empty());
    EXPECT_FALSE(fs::exists(fixture.root / "escaped.so"));
  }
  // A link unpacked from the archive cannot lead a native file out of the staging folder either.
  fs::create_directories(fixture.temp.path() / "outside");
  const fs::path payload = fixture.temp.path() / "linkpayload";
  for (const auto& file : {fixture.manifest.pythonRelativePath, fixture.manifest.browserExecutableRelativePath})
    writeFile(payload / file, "#!/bin/sh\n", true);
  // The name lib/fp.so looks as if it stays inside, but lib leads to the outside folder. tar
  // stores the link as a link, so unpacking recreates it in the staging folder.
  fs::create_directory_symlink(fixture.temp.path() / "outside", payload / "lib");
  const auto archive = fixture.assets / fixture.manifest.archiveRelativePath;
  ASSERT_EQ(std::system(("/usr/bin/tar -czf '" + archive.string() + "' -C '" + payload.string() + "' .").c_str()), 0);
  BrowserRuntimeDirectory linked = layout;
  // The archive was just overwritten, so the digest loaded with the layout no longer fits; without
  // the new one the install would stop at the checksum and never reach the link.
  linked.bundledRuntime->manifest.archiveSHA256 = fileSHA256Hex(archive);
  linked.bundledRuntime->manifest.nativeFiles =
      std::vector<BrowserBundledNativeFile>{{"Helpers/TolvanicBrowser_fp.so", "lib/fp.so"}};
  EXPECT_EQ(installError(installer(linked)), "The bundled browser runtime is invalid: invalid native code path");
  // The error alone is not enough: nothing may have been written through the link before the
  // refusal.
  EXPECT_TRUE(fs::is_empty(fixture.temp.path() / "outside"));

  // A safe destination gets the file.
  OfflineFixture good;
  good.packComplete();
  writeFile(good.contents / "Helpers/TolvanicBrowser_fp.so", "native");
  BrowserRuntimeDirectory withNative = good.layout();
  withNative.bundledRuntime->manifest.nativeFiles =
      std::vector<BrowserBundledNativeFile>{{"Helpers/TolvanicBrowser_fp.so", "lib/fp.so"}};
  install(installer(withNative), true);
  // The same destination as in the link case, now without a link in the payload. The file was
  // placed before activation and moved along into rt-1.
  EXPECT_EQ(readFileText(good.root / "bundled-runtime/rt-1/lib/fp.so"), "native");
}

TEST_F(InstallerTest, NeedsTheLauncherScriptAndARoute) {
  OfflineFixture fixture;
  fixture.packComplete();
  EXPECT_EQ(installError(installer(fixture.layout(), /*launcherPresent=*/false)),
            "camoufox_launcher.py not found in bundle resources.");
  // The script is looked for before any unpacking, so a missing one costs no tar run.
  EXPECT_EQ(runner->tarRuns, 0);
  BrowserRuntimeDirectory noRuntime{fixture.root, std::nullopt};
  EXPECT_EQ(installError(installer(noRuntime)),
            "The bundled browser runtime is missing from Tolvanic. Reinstall the app.");
  // Holds for both failures above: each is found before the data folder is created.
  EXPECT_FALSE(fs::exists(fixture.root));
}

TEST_F(InstallerTest, SubscribersGetFailuresAndLeaveWhenTheyDropTheirStream) {
  OfflineFixture fixture;
  fixture.packComplete();
  // Set after packing so that the checksum fails, which gives the subscriber a failure to receive.
  fixture.manifest.archiveSHA256 = std::string(64, 'f');
  auto target = installer(fixture.layout());
  auto kept = subscribe(target);
  {
    auto dropped = subscribe(target);
    EXPECT_EQ(loop.run([&]() -> asio::awaitable<std::size_t> { co_return co_await target->subscriberCount(); }), 2u);
  }
  // The inner stream was destroyed at the end of its scope, which alone must remove its
  // subscription; no explicit call does it.
  EXPECT_EQ(loop.run([&]() -> asio::awaitable<std::size_t> { co_return co_await target->subscriberCount(); }), 1u);
  const std::string text = installError(target);
  auto reports = drain(kept);
  ASSERT_FALSE(reports.empty());
  // The report has to carry the very text of the exception that the caller caught.
  EXPECT_EQ(reports.back(), (BrowserInstallProgress{BrowserInstallProgress::Failed{text}}));
}

}  // namespace
}  // namespace tolvanic
