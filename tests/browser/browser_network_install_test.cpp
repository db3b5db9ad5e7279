/*
 * Checks which commands a runtime install issues, in what order and with which environment, and
 * how it reacts to their answers. The fixture joins a scripted runner, a layout in a temporary
 * directory and an event loop thread into an installer. Each test sets the runner's script, runs
 * the install, then compares the recorded calls, the progress reports, the manifest or the error.
 * The tests cover a usable system Python, the download of uv when there is none, the checksum gate
 * before unpacking, and a command that fails midway.
 */
#include <gtest/gtest.h>

#include "browser/browser_runtime_installer.h"
#include "runtime_fixture.h"
#include "support/event_loop_thread.h"
#include "support/temp_dir.h"

// The network route, driven by a scripted runner: no test reaches the network.
namespace tolvanic {
namespace {

namespace fs = std::filesystem;

// Equality covers all three fields, so comparing whole lists catches a command that is extra,
// missing, reordered or given a different environment.
struct Call {
  std::string executable;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  friend bool operator==(const Call&, const Call&) = default;
};

// Records every command and answers it from a script: the output lines and the exit code.
class ScriptedRunner final : public BrowserShellRunning {
 public:
  struct Answer {
    std::vector<std::string> lines;
    std::int32_t exitCode = 0;
  };
  // Unless a test replaces it, each command succeeds without output.
  std::function<Answer(const Call&)> script = [](const Call&) { return Answer{}; };
  std::vector<Call> calls;

  asio::awaitable<std::int32_t> run(std::string executable, std::vector<std::string> arguments,
                                    std::map<std::string, std::string> environment, ShellLineHandler onLine,
                                    CancellationToken) override {
    Call call{executable, arguments, environment};
    // Recorded before the script is asked, so a command that goes on to fail is in the list too.
    calls.push_back(call);
    auto answer = script(call);
    for (const auto& line : answer.lines)
      if (onLine) onLine(line);
    // The output lines have been delivered by now; a failure reaches the installer as an exception
    // and not as a returned code.
    if (answer.exitCode != 0) throw BrowserShellError::nonZeroExit(executable, answer.exitCode, "");
    co_return 0;
  }
};

// Sixteen hex digits four times over: 64 in all, the length of a SHA-256 digest in hex.
const std::string kPinned = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class NetworkInstallTest : public ::testing::Test {
 protected:
  std::shared_ptr<BrowserRuntimeInstaller> installer(BrowserNetworkInstallSettings settings) {
    // The locator gives a fixed path that the fixture never creates.
    BrowserRuntimeInstaller::LauncherScriptLocator locate = [] { return std::optional<fs::path>("/r/launcher.py"); };
    return BrowserRuntimeInstaller::make(loop.executor(), layout, runner, locate, true, std::move(settings));
  }
  std::pair<BrowserRuntimeManifest, std::vector<BrowserInstallProgress>> install(
      const std::shared_ptr<BrowserRuntimeInstaller>& target) {
    // The stream is opened before the install starts so that the first reports are in it, and is
    // drained once the install has returned. If the install throws, the reports are lost with it,
    // so tests that expect a failure call installRuntime themselves.
    auto stream = loop.run(
        [&]() -> asio::awaitable<BrowserInstallProgressStream> { co_return co_await target->installProgress(); });
    auto manifest =
        loop.run([&]() -> asio::awaitable<BrowserRuntimeManifest> { co_return co_await target->installRuntime(true); });
    std::vector<BrowserInstallProgress> reports;
    while (auto report = stream.tryNext()) reports.push_back(*report);
    return {manifest, reports};
  }
  fs::path candidate(const std::string& name) {
    // The file has to exist for the installer to consider it, but its content is never run: the
    // scripted runner answers for it.
    auto path = temp.path() / "bin" / name;
    testing::writeFile(path, "#!/bin/sh\n", true);
    return path;
  }
  static bool logged(const std::vector<BrowserInstallProgress>& reports, const std::string& text) {
    // Matches the whole text of a log report, not a part of it.
    return std::find(reports.begin(), reports.end(), BrowserInstallProgress{BrowserInstallProgress::Log{text}}) !=
           reports.end();
  }

  // Order matters: layout is built from temp's path, and destruction in reverse ends the loop
  // before the directory it may work in goes away.
  TempDir temp;
  BrowserRuntimeDirectory layout{temp.path() / "browser", std::nullopt};
  EventLoopThread loop;
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
};

TEST_F(NetworkInstallTest, SystemPythonOfAtLeast310BuildsTheVenv) {
  BrowserNetworkInstallSettings settings;
  // Never created, and so absent from the expected calls below: a missing candidate is passed over
  // without being run.
  const auto absent = temp.path() / "bin/python3.13";
  // Versions have to be compared number by number. 3.9 is too old for 3.10 although it is larger
  // as a decimal, and 4.0 is new enough although its minor number is below 10.
  const auto old = candidate("python3.9");
  const auto four = candidate("python4");
  settings.pythonCandidates = {absent, old, four};
  runner->script = [&](const Call& call) -> ScriptedRunner::Answer {
    // The trailing space must be gone from the log line and the manifest.
    if (call.arguments == std::vector<std::string>{"--version"}) return {{"Python 4.0.1 "}};
    if (call.arguments.front() == "-c") return {{call.executable == old.string() ? "3.9" : "4.0"}};
    return {};
  };
  auto [manifest, reports] = install(installer(settings));
  const std::string venv = layout.venvDirectory().string();
  const std::string python = layout.pythonExecutableURL().string();
  const std::string versionQuery = "import sys; print('{}.{}'.format(*sys.version_info[:2]))";
  // The system interpreter is used up to the creation of the venv; from there on the commands run
  // from inside the venv, so packages are installed there and not into the system.
  EXPECT_EQ(runner->calls, (std::vector<Call>{
                               {old.string(), {"-c", versionQuery}, {}},
                               {four.string(), {"-c", versionQuery}, {}},
                               {four.string(), {"--version"}, {}},
                               {four.string(), {"-m", "venv", venv}, {}},
                               {python, {"-m", "pip", "install", "--upgrade", "pip"}, {}},
                               {python, {"-m", "pip", "install", "camoufox[geoip]==0.5.5"}, {}},
                               {layout.venvExecutable("bin/camoufox").string(), {"fetch"}, {}},
                           }));
  // "Python" appears twice because the version text itself begins with it.
  EXPECT_TRUE(logged(reports, "using system Python Python 4.0.1 at " + four.string()));
  EXPECT_TRUE(logged(reports, "installing camoufox[geoip]==0.5.5"));
  EXPECT_EQ(manifest.pythonVersion, "Python 4.0.1");
  EXPECT_EQ(manifest.camoufoxSource, "camoufox[geoip]==0.5.5");
  EXPECT_EQ(manifest.venvPath, venv);
  EXPECT_FALSE(manifest.runtimeVersion);
  // Both sides have been through the file format, so a detail the format does not keep cannot make
  // them differ.
  EXPECT_EQ(layout.readInstalledManifest(), decodeRuntimeManifestFile(encodeRuntimeManifestFile(manifest)));
}

TEST_F(NetworkInstallTest, WithoutPythonUvIsDownloadedCheckedAndUsed) {
  BrowserNetworkInstallSettings settings;
  settings.pythonCandidates = {candidate("python3.8")};
  settings.uvPinnedSHA256 = kPinned;
  runner->script = [&](const Call& call) -> ScriptedRunner::Answer {
    if (call.arguments.front() == "-c") return {{"3.8"}};
    // The form sha256sum prints: the digest, two spaces, then the file name.
    if (call.executable == "/usr/bin/sha256sum") return {{kPinned + "  " + call.arguments.front()}};
    return {};
  };
  auto [manifest, reports] = install(installer(settings));
  const std::string root = layout.root.string();
  const std::string uv = layout.uvExecutableURL().string();
  const std::string tarball = root + "/uv-x86_64-unknown-linux-gnu.tar.gz";
  // Keeps the interpreter that uv downloads inside the browser directory. Only the uv calls carry
  // it; the calls before and after run with an empty map.
  const std::map<std::string, std::string> uvEnv{{"UV_PYTHON_INSTALL_DIR", root + "/python"}};
  // The checksum is taken between download and unpacking, so tar does not see an archive that has
  // not been compared. The archive unpacks into a folder of its own name, hence the move to the
  // place the layout expects.
  std::vector<Call> expected{
      {settings.pythonCandidates[0].string(), {"-c", "import sys; print('{}.{}'.format(*sys.version_info[:2]))"}, {}},
      {"/usr/bin/curl",
       {"-fsSL", "-o", tarball,
        "https://github.com/astral-sh/uv/releases/download/0.12.7/uv-x86_64-unknown-linux-gnu.tar.gz"},
       {}},
      {"/usr/bin/sha256sum", {tarball}, {}},
      {"/usr/bin/tar", {"-xzf", tarball, "-C", root}, {}},
      {"/bin/mv", {root + "/uv-x86_64-unknown-linux-gnu/uv", uv}, {}},
      {uv, {"python", "install", "3.12"}, uvEnv},
      {uv, {"venv", root + "/venv", "--python", "3.12"}, uvEnv},
      {uv, {"pip", "install", "--python", root + "/venv/bin/python", "camoufox[geoip]==0.5.5"}, uvEnv},
      {root + "/venv/bin/camoufox", {"fetch"}, {}},
  };
  EXPECT_EQ(runner->calls, expected);
  EXPECT_TRUE(logged(reports, "no system Python >= 3.10 found; installing managed CPython via uv"));
  EXPECT_EQ(manifest.pythonVersion, "3.12 (uv-managed)");
  // Log reports are interleaved with the phases, so they are filtered out first.
  std::vector<BrowserInstallPhase> phases;
  for (const auto& report : reports)
    if (auto* phase = std::get_if<BrowserInstallProgress::Phase>(&report.value)) phases.push_back(phase->phase);
  using P = BrowserInstallPhase;
  // Downloading and checking uv belong to installingPython and have no phase of their own.
  EXPECT_EQ(phases, (std::vector<P>{P::locatingPython, P::installingPython, P::creatingVenv, P::installingPackages,
                                    P::fetchingBrowser, P::writingManifest}));
}

TEST_F(NetworkInstallTest, UvArchiveIsNeverUnpackedUnlessItMatchesThePin) {
  struct Case {
    std::string pinned;
    std::string reported;
    bool passes;
  };
  // The reported line has to begin with the pin, whatever follows it, and the pin has to be a full
  // digest: "abc" is refused although "abcdef" begins with it.
  const Case cases[] = {
      {kPinned, kPinned + "  /x/uv.tar.gz", true},
      {kPinned, kPinned + "anything", true},
      {kPinned, std::string(64, 'e') + "  /x/uv.tar.gz", false},
      {kPinned, "", false},
      {"", kPinned, false},  // no pin configured: refused, never "everything starts with the empty text"
      {"abc", "abcdef", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pinned + " / " + c.reported);
    // The runner is shared by all cases; without this the count of tar calls would include those
    // of the passing cases.
    runner->calls.clear();
    BrowserNetworkInstallSettings settings;
    // With no candidates the route goes straight to uv.
    settings.pythonCandidates = {};
    settings.uvPinnedSHA256 = c.pinned;
    runner->script = [&](const Call& call) -> ScriptedRunner::Answer {
      if (call.executable == "/usr/bin/sha256sum") return {{c.reported}};
      return {};
    };
    auto target = installer(settings);
    // Both outcomes are checked: a refused archive that installs fails the expectation after the
    // run, and a good one that throws fails the one in the handler.
    try {
      loop.run([&]() -> asio::awaitable<BrowserRuntimeManifest> { co_return co_await target->installRuntime(true); });
      EXPECT_TRUE(c.passes);
    } catch (const BrowserRuntimeInstallerError& error) {
      EXPECT_FALSE(c.passes);
      EXPECT_EQ(std::string(error.what()),
                "Browser runtime install failed at installingPython: uv tarball checksum mismatch: expected " +
                    c.pinned + ", got " + c.reported);
      EXPECT_EQ(std::count_if(runner->calls.begin(), runner->calls.end(),
                              [](const Call& call) { return call.executable == "/usr/bin/tar"; }),
                0);
    }
  }
}

TEST_F(NetworkInstallTest, AFailingCommandStopsTheRouteWithItsPhase) {
  BrowserNetworkInstallSettings settings;
  settings.pythonCandidates = {candidate("python3")};
  runner->script = [&](const Call& call) -> ScriptedRunner::Answer {
    if (call.arguments.front() == "-c") return {{"3.11"}};
    // The size is tested first because the fetch command has a single argument. The first pip
    // command, the upgrade of pip itself, is therefore the one that fails.
    if (call.arguments.size() > 1 && call.arguments[1] == "pip") return {{}, 1};
    return {};
  };
  auto target = installer(settings);
  try {
    loop.run([&]() -> asio::awaitable<BrowserRuntimeManifest> { co_return co_await target->installRuntime(true); });
    ADD_FAILURE() << "installed";
  } catch (const BrowserRuntimeInstallerError& error) {
    EXPECT_EQ(std::string(error.what()), "Browser runtime install failed at installingPackages: " +
                                             layout.pythonExecutableURL().string() + " exited with code 1: ");
  }
  // The manifest is written in the last phase, so a route that stops earlier must leave none
  // behind.
  EXPECT_FALSE(fs::exists(layout.manifestURL()));
}

}  // namespace
}  // namespace tolvanic
