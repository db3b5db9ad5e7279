// The built program, run as a user runs it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/composition_root.h"
#include "store/in_memory_credential_store.h"
#include "support/event_loop_thread.h"
#include "support/program_home.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "ui/mainwindow/new_mail_route.h"

namespace tolvanic {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with `arguments` where there is no display at all.
Outcome runWithoutDisplay(const std::string& arguments) {
  TempDir folder;
  const auto out = folder.path() / "out";
  const auto err = folder.path() / "err";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" +
                              (folder.path() / "data").string() + "' XDG_CONFIG_HOME='" +
                              (folder.path() / "config").string() + "' '" + TOLVANIC_PROGRAM + "' " + arguments +
                              " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = fileText(out);
  outcome.err = fileText(err);
  // Answering the command line touches nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "data")) << arguments;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "config")) << arguments;
  return outcome;
}

TEST(Program, AnswersHelpAndVersionOnStandardOutputWithoutADisplay) {
  const std::string version = std::string("Tolvanic ") + TOLVANIC_VERSION + "\n";
  struct Row {
    std::string arguments;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows{
      {"--version", {version}},
      {"-v", {version}},
      {"--help", {"Usage: ", "tolvanic [options] [links...]", "--help", "--version", "tolvanic:// links to open."}},
      {"-h", {"Usage: ", "--version"}},
      {"--help-all", {"Usage: ", "--version"}},
      {"tolvanic://message --help", {"Usage: "}},
      {"-platform xcb --version", {version}},
  };
  for (const auto& row : rows) {
    const auto outcome = runWithoutDisplay(row.arguments);
    EXPECT_EQ(outcome.status, 0) << row.arguments << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "") << row.arguments;
    for (const auto& text : row.expected) EXPECT_NE(outcome.out.find(text), std::string::npos) << row.arguments;
  }
  EXPECT_EQ(runWithoutDisplay("--version").out, version);
}

// The processes whose parent is this one, besides `known`.
std::vector<std::string> childrenBesides(pid_t known) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == known) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    std::string command;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) command = line.substr(6);
      if (line.rfind("PPid:", 0) == 0 && std::stoi(line.substr(6)) == ::getpid()) found.push_back(name + " " + command);
    }
  }
  return found;
}

// The program on a private X server (Xvfb) with a home of its own and no session bus.
struct ProgramOnDisplay {
  ProgramHome home;
  std::unique_ptr<ServerProcess> xvfb;
  std::string display;
  std::unique_ptr<ServerProcess> program;
  std::filesystem::path database;  // once started

  ProgramOnDisplay() {
    ServerProcessOptions server;
    server.program = "Xvfb";
    server.args = {
        "-displayfd", std::to_string(ServerProcess::kReadinessFd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
    server.announcesReadiness = true;
    server.logDirectory = home.path();
    server.name = "xvfb";
    xvfb = std::make_unique<ServerProcess>(server);
    display = ":" + xvfb->waitForReadiness();
  }

  void start() {
    ServerProcessOptions options;
    options.program = "/usr/bin/env";
    options.args = {
        "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", TOLVANIC_PROGRAM};
    options.env = home.environment();
    options.env.emplace_back("DISPLAY", display);
    options.logDirectory = home.path();
    options.name = "tolvanic";
    program = std::make_unique<ServerProcess>(options);
    ASSERT_TRUE(home.waitForDatabase(*program, std::chrono::seconds(60))) << program->logText();
    database = home.database();
  }

  // The id of the program's main window once it shows; empty when none shows within a minute.
  std::string waitForMainWindow() const {
    std::string window;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window.empty() && std::chrono::steady_clock::now() < limit) {
      window = onDisplay("xdotool search --onlyvisible --name '^Tolvanic$'");
      if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return window;
  }

  // The first line `command` prints with the X server as its display.
  std::string onDisplay(const std::string& command) const {
    const std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
      char buffer[256];
      if (std::fgets(buffer, sizeof buffer, pipe)) out = buffer;
      ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
};

// On a display without a session bus, the libraries that look for one (Qt's desktop integration, the Secret Service
// client) would autolaunch a bus daemon that outlives the program. None is started.
TEST(Program, StartedWithoutASessionBusLeavesNoProcessBehind) {
  // What the program's children leave behind comes to this process when they end, where it can be seen.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ProgramOnDisplay run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  // Its window and the libraries behind it come up in the seconds after the database opens.
  EXPECT_FALSE(run.program->waitForExit(std::chrono::seconds(5))) << run.program->logText();
  run.program->stop();
  const auto left = childrenBesides(run.xvfb->pid());
  for (const auto& entry : left) {
    const pid_t pid = std::stoi(entry);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(left.empty()) << "left running: " << ::testing::PrintToString(left);
}

// Quit (Ctrl+Q in the main window) ends the program in order: the database is closed into its one file, without
// the write-ahead log and its index.
TEST(Program, QuitLeavesTheDatabaseAsOneFile) {
  ProgramOnDisplay run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  const std::string window = run.waitForMainWindow();
  ASSERT_FALSE(window.empty()) << "no main window shown";
  ASSERT_TRUE(std::filesystem::exists(run.database.string() + "-wal")) << "the log is in use while it runs";
  run.onDisplay("xdotool windowfocus --sync " + window + " key ctrl+q");
  ASSERT_TRUE(run.program->waitForExit(std::chrono::seconds(30))) << run.program->logText();
  EXPECT_TRUE(std::filesystem::exists(run.database));
  EXPECT_FALSE(std::filesystem::exists(run.database.string() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(run.database.string() + "-shm"));
}

// The main window shows without the web engine in the process, nor linked nor loaded: the reader loads the engine's
// module when it first shows a message.
TEST(Program, ShowsItsWindowWithoutTheWebEngine) {
  ProgramOnDisplay run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  ASSERT_FALSE(run.waitForMainWindow().empty()) << run.program->logText();
  const std::string maps = fileText("/proc/" + std::to_string(run.program->pid()) + "/maps");
  ASSERT_NE(maps.find("libQt6Widgets"), std::string::npos) << "not the program's map";
  EXPECT_EQ(maps.find("libQt6WebEngine"), std::string::npos);
  EXPECT_EQ(maps.find("libtolvanic_reader_web"), std::string::npos);
  run.program->stop();
}

// One account in the store the program will open, written the way the program writes it.
Uuid seedAccount(const std::filesystem::path& dataFolder) {
  CompositionOptions options;
  options.makeCredentialStore = [](const std::string&) { return std::make_shared<InMemoryCredentialStore>(); };
  AppEnvironment environment = makeLiveEnvironment({dataFolder, "Tolvanic", {}}, options);
  MailAccount account;
  account.id = Uuid::random();
  account.emailAddress = "ada@example-mail.org";
  account.credentialReference = "none";
  account.incoming = {"127.0.0.1", 1, MailConnectionSecurity::implicitTLS};  // refused at once
  account.outgoing = {"127.0.0.1", 1, MailConnectionSecurity::implicitTLS};
  {
    EventLoopThread loop;
    loop.run([repository = environment.accounts, account] { return repository->saveAccount(account); });
  }
  environment.core->stop();
  environment.core->join();
  environment.blocking->stop();
  environment.blocking->join();
  environment.database.writer->close();
  return account.id;
}

// A link opened on the desktop while Tolvanic runs starts a second process, which hands the link to the first and
// ends; the first shows the message's mailbox.
TEST(Program, ASecondLaunchHandsItsLinkToTheRunningOneWhichOpensIt) {
  ProgramOnDisplay run;
  const Uuid accountID = seedAccount(run.home.path() / "data" / "Tolvanic");
  ASSERT_NO_FATAL_FAILURE(run.start());
  const MessageKey key(MailboxKey(accountID, MailboxNamespaceKind::personal, "INBOX"), 7, 42);
  const std::string link = NewMailRoute(key).url().toString(QUrl::FullyEncoded).toStdString();

  ServerProcessOptions options;
  options.program = "/usr/bin/env";
  options.args = {"-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", TOLVANIC_PROGRAM,
                  link};
  options.env = run.home.environment();
  options.env.emplace_back("DISPLAY", run.display);
  options.logDirectory = run.home.path();
  options.name = "tolvanic-second";
  // The store was there before the program: it is up once its window shows.
  ASSERT_FALSE(run.waitForMainWindow().empty()) << run.program->logText();
  ServerProcess second(options);
  ASSERT_TRUE(second.waitForExit(std::chrono::seconds(30))) << second.logText() << "\nfirst:\n"
                                                            << run.program->logText();
  EXPECT_TRUE(WIFEXITED(second.waitStatus()) && WEXITSTATUS(second.waitStatus()) == 0) << second.logText();
  EXPECT_TRUE(run.program->running()) << "the first one keeps running";

  // The first one says so on its log (standard error here; the journal where the machine has one).
  const std::string opened = "opened the mailbox of a message link";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto said = [&] {
    if (run.program->logText().find(opened) != std::string::npos) return true;
    const std::string journal = run.onDisplay("journalctl -q -o cat _PID=" + std::to_string(run.program->pid()) +
                                              " | grep -F '" + opened + "'");
    return !journal.empty();
  };
  while (!said() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(said()) << run.program->logText();
  EXPECT_EQ(run.program->logText().find(link), std::string::npos) << "the link itself is not logged";
  run.program->stop();
}

}  // namespace
}  // namespace tolvanic
