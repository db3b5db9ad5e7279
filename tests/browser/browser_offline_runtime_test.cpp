/*
 * Installs the runtime made by the build into a temporary directory using the live shell runner,
 * then starts the installed interpreter. The discovered runtime is handed to the layout, from
 * which the installer and the final checks take their paths, so discovery has to succeed before
 * anything else can run.
 */
#include <gtest/gtest.h>

#include "browser/browser_runtime_installer.h"
#include "support/event_loop_thread.h"
#include "support/temp_dir.h"

// The runtime the build packs from Debian's Python and browser engine goes through the whole offline
// route: discovery, digest, unpack, payload check, activation and runtime.json.
namespace tolvanic {
namespace {

namespace fs = std::filesystem;

TEST(BuiltOfflineRuntime, InstallsAndItsPythonRuns) {
  const fs::path assets = TOLVANIC_BROWSER_RUNTIME_ASSETS;
  // The installed layout: <prefix>/share/tolvanic/Resources/BrowserRuntimeAssets.
  auto runtime = BrowserBundledRuntime::discover(assets.parent_path(), assets.parent_path().parent_path());
  // Fatal on failure, because the lines below dereference the runtime.
  ASSERT_TRUE(runtime) << "the build's manifest.json does not validate";
  EXPECT_EQ(runtime->manifest.schemaVersion, 1);
  EXPECT_EQ(runtime->installIdentifier(), runtime->manifest.runtimeVersion);

  TempDir temp;
  BrowserRuntimeDirectory layout{temp.path() / "browser", runtime};
  EventLoopThread loop;
  auto shell = std::make_shared<LiveBrowserShellRunner>();
  // Any existing file will do as the launcher script here, since this test never starts a
  // launcher.
  BrowserRuntimeInstaller::LauncherScriptLocator locate = [&] {
    return std::optional<fs::path>(assets / "manifest.json");
  };
  auto installer = BrowserRuntimeInstaller::make(loop.executor(), layout, shell, locate, false, {});
  auto manifest = loop.run(
      [&]() -> asio::awaitable<BrowserRuntimeManifest> { co_return co_await installer->installRuntime(false); });
  EXPECT_EQ(manifest.runtimeVersion, runtime->manifest.runtimeVersion);
  EXPECT_EQ(manifest.camoufoxSource, "bundled:camoufox==" + runtime->manifest.camoufoxVersion);
  EXPECT_EQ(manifest.venvPath, layout.bundledRuntimeDirectory()->string() + "/runtime");
  EXPECT_TRUE(layout.isRuntimeInstalled());

  std::vector<std::string> lines;
  loop.run([&]() -> asio::awaitable<std::int32_t> {
    // Python's two prefixes differ only inside a virtual environment, so "True" shows both that
    // the interpreter starts and that it found its own environment.
    std::vector<std::string> arguments{"-c", "import sys; print(sys.prefix != sys.base_prefix)"};
    const std::map<std::string, std::string> environment;
    const CancellationToken never;
    ShellLineHandler onLine = [&](const std::string& line) { lines.push_back(line); };
    co_return co_await shell->run(layout.pythonExecutableURL().string(), arguments, environment, onLine, never);
  });
  EXPECT_EQ(lines, std::vector<std::string>{"True"}) << "the unpacked interpreter runs inside its environment";
}

}  // namespace
}  // namespace tolvanic
