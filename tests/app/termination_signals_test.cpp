// The application itself, sent a termination signal: it ends as Quit ends it, not killed by the signal.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include "support/program_home.h"
#include "support/server_process.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

TEST(TerminationSignals, SigtermAndSigintRunTheShutdownOfQuit) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ProgramHome home;
    ServerProcessOptions options;
    options.program = TOLVANIC_APP_PROGRAM;
    options.env = home.environment();
    options.env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    options.logDirectory = home.path();
    options.name = "tolvanic";
    ServerProcess app(options);
    // The database is opened after the instance is ours and the signals are taken: a signal from then on, even
    // before the windows open, waits for the loop.
    const auto socket = home.runtime() / "tolvanic.sock";
    ASSERT_TRUE(home.waitForDatabase(app)) << app.logText();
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
