// The application itself, sent a termination signal: it ends as Quit ends it, not killed by the signal.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <sys/wait.h>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

TEST(TerminationSignals, SigtermAndSigintRunTheShutdownOfQuit) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempDir home;
    const auto runtime = home.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ServerProcessOptions options;
    options.program = TOLVANIC_APP_PROGRAM;
    options.env = {{"QT_QPA_PLATFORM", "offscreen"},
                   {"HOME", home.path().string()},
                   {"XDG_DATA_HOME", (home.path() / "data").string()},
                   {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                   {"XDG_RUNTIME_DIR", runtime.string()}};
    options.logDirectory = home.path();
    options.name = "tolvanic";
    ServerProcess app(options);
    // The database is opened after the instance is ours and the signals are taken: a signal from then on, even
    // before the windows open, waits for the loop.
    const auto socket = runtime / "tolvanic.sock";
    auto opened = [&] {
      std::error_code error;
      for (std::filesystem::recursive_directory_iterator it(home.path() / "data", error), end; !error && it != end;
           it.increment(error))
        if (it->path().extension() == ".sqlite") return true;
      return false;
    };
    for (int i = 0; i < 300 && !opened() && app.running(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(opened()) << app.logText();
    ::kill(app.pid(), signal);
    ASSERT_TRUE(app.waitForExit(60s)) << app.logText();
    const int status = app.waitStatus();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.logText();
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the single-instance socket is closed on the way out";
  }
}

}  // namespace
}  // namespace tolvanic
