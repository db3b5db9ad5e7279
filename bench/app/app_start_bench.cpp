// Start-up of the whole application over a large store: 20 accounts holding 100,000 cached messages (seeded by a
// child process, so the seeding's memory is not counted). Prints the time from the start of the composition to the
// main window shown and filled from the store (message rows in the list, every account's row in the account pane
// with its mailboxes read, which give the panes their counts), the same counted from the start of the process
// (loading its libraries included; like the program, this binary links no web engine), the resident memory then (no
// web view open), what the first reader page costs the message it shows (loading the web engine's module as the reader
// loads it, and starting the engine), and the memory of the application and its web engine processes with that page
// open, shared pages counted once (see familyMemory). The start runs as main() runs it: without a session bus, none
// is launched.
// Targets: 0.5 s and 150 MB; goals: 0.35 s from the process's start, 220 MB with a reader page. Needs a display:
// `make bench` gives it a private Xvfb when there is none, or by hand:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/app_start_bench

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_shell.h"
#include "app/bounded_shutdown.h"
#include "app/composition_constants.h"
#include "app/composition_root.h"
#include "app/session_bus.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/in_memory_credential_store.h"
#include "store/mailbox_repository.h"
#include "support/process_table.h"
#include "support/run_coroutine.h"
#include "support/seeded_messages.h"
#include "support/temp_dir.h"
#include "ui/mainwindow/account_pane_view.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/reader_document.h"
#include "ui/messages/reader_engine_start.h"
#include "ui/messages/reader_page.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int accountCount = 20;
constexpr std::uint32_t messagesPerAccount = 5000;

// The store a user with 20 accounts has after their first syncs. The accounts' servers are a closed loopback
// port, so whatever the start-up asks of them fails at once and only the cache answers.
void seedStore(const fs::path& dataFolder) {
  fs::create_directories(dataFolder);
  fs::permissions(dataFolder, fs::perms::owner_all);
  auto database = AppDatabase::open(dataFolder / composition::databaseFileName);
  AccountRepository accounts(database.writer);
  MailboxRepository catalogue(database.writer);
  MessageRepository messages(database.writer);
  for (int n = 1; n <= accountCount; ++n) {
    MailAccount account;
    account.id = accountNumber(n);
    account.emailAddress = "user" + std::to_string(n) + "@example.com";
    account.displayName = "Account " + std::to_string(n);
    account.credentialReference = "account:" + account.id.text();
    account.authentication = MailAuthentication::password();
    account.incoming = {"127.0.0.1", 9, MailConnectionSecurity::implicitTLS};
    account.outgoing = {"127.0.0.1", 9, MailConnectionSecurity::implicitTLS};
    const MailboxKey inbox(account.id, MailboxNamespaceKind::personal, "INBOX");
    awaitOn(accounts.saveAccount(account));
    awaitOn(catalogue.mergeMailboxCatalog(account.id, {inboxDescriptor(inbox)}, Timestamp::now()));
    awaitOn(messages.reconcileRemoteSnapshot(benchSnapshot(inbox, messagesPerAccount, n % 3 == 0), {account.id, 0}));
  }
}

// Resident kilobytes of one process.
long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// Private kilobytes of one process: the pages no other process maps.
long privateKilobytes(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long total = 0;
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:"))
      total += std::stol(line.substr(line.find(':') + 1));
  return total;
}

// The memory of the process and its descendants (the web engine's renderer and helper processes): the process's
// resident size and what each descendant holds for itself. A descendant's pages shared with the process (the
// engine's libraries, mapped by both) are counted once, in the process; a sum of resident sizes counts them once per
// process, and a sum of proportional sizes moves with whatever else on the machine maps the same libraries.
struct FamilyMemory {
  long kilobytes = 0;
  long residentSum = 0;
  int processes = 0;
};
FamilyMemory familyMemory(pid_t root) {
  const auto processes = runningProcesses();
  FamilyMemory total;
  std::vector<pid_t> family{root};
  for (std::size_t next = 0; next < family.size(); ++next) {
    total.kilobytes += next == 0 ? residentKilobytes(root) : privateKilobytes(family[next]);
    total.residentSum += residentKilobytes(family[next]);
    ++total.processes;
    for (const auto& process : processes)
      if (process.parent == family[next]) family.push_back(process.pid);
  }
  return total;
}

// Processor seconds this process has used so far, user and system, every thread's (the seeding child's not): what a
// start costs whatever else the machine runs, which the elapsed time counts too.
double processorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Seconds since this process started (the kernel's start time, in clock ticks since boot).
double secondsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int n = 3; n <= 22 && fields >> field; ++n) {
  }
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - std::stod(field) / double(::sysconf(_SC_CLK_TCK));
}

// What the user sees: the window, message rows in the list, and every account's row, its mailboxes read.
bool filled(MainWindow* window) {
  auto* root = window ? window->findChild<InboxRootView*>() : nullptr;
  if (root == nullptr || !window->isVisible()) return false;
  const auto& model = root->workspaceViewModel();
  const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&model.messageListState().value);
  if (model.accounts().size() != accountCount || !loaded || loaded->items.empty()) return false;
  auto* list = root->findChild<MessageListPaneView*>();
  if (!list || !list->listView()->isVisible() || list->listView()->model()->rowCount() == 0) return false;
  auto* pane = root->findChild<AccountPaneView*>();
  return pane && pane->isVisible() && pane->content().rows.size() == accountCount &&
         model.mailboxesByAccount().size() == accountCount;
}

// Runs the event loop until `done` holds, checking it each time the loop has done what was queued and whenever it
// wakes; false after `timeout`. The loop wakes for every answer the core posts, as the application's own loop does
// (QTest::qWaitFor sleeps 10 ms between its passes, which would add up to that to every answer).
bool runEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  QEventLoop loop;
  bool reached = false;
  auto check = [&] {
    if (reached || !done()) return;
    reached = true;
    loop.quit();
  };
  auto* dispatcher = QAbstractEventDispatcher::instance();
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
  QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, check);
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  loop.exec();
  return reached;
}

int run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "app_start_bench needs a display: run it under xvfb-run\n");
    return 2;
  }
  const double loadSeconds = secondsSinceProcessStart();
  const double loadProcessorSeconds = processorSeconds();
  TempDir temp;
  const auto data = temp.path() / "Tolvanic";
  if (const pid_t seeder = ::fork(); seeder == 0) {
    seedStore(data);
    std::_Exit(0);
  } else {
    int status = 0;
    ::waitpid(seeder, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }

  const auto start = Clock::now();
  const double startProcessorSeconds = processorSeconds();
  keepLibrariesFromLaunchingASessionBus();
  prepareReaderWebEngine();
  ReaderEngineArguments arguments(argc, argv);
  QApplication app(arguments.argc(), arguments.argv());
  CompositionOptions options;
  options.makeCredentialStore = [](const std::string&) { return std::make_shared<InMemoryCredentialStore>(); };
  auto env = makeLiveEnvironment({data, "Tolvanic", {}}, options);
  GuiExecutorContext gui;
  auto defaults = std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
  double shownSeconds = 0;
  double shownProcessorSeconds = 0;
  double moduleSeconds = 0;
  long idleKilobytes = 0;
  FamilyMemory withReader;
  {
    AppShell shell(env, defaults, nullptr, &gui);
    shell.start();
    MainWindow* window = shell.scenes().mainWindows().value(0);
    if (!runEventLoopUntil([&] { return filled(window); }, std::chrono::seconds(30))) {
      std::fprintf(stderr, "the main window was not filled within 30 s\n");
      return 1;
    }
    shownSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    shownProcessorSeconds = processorSeconds() - startProcessorSeconds;
    QTest::qWait(1000);  // what start-up left to do settles
    idleKilobytes = residentKilobytes(::getpid());

    const auto& model = window->findChild<InboxRootView*>()->workspaceViewModel();
    const auto& first = std::get<MailWorkspaceMessageListState::Loaded>(model.messageListState().value).items.at(0);
    MessageBody body(first.summary.key, std::nullopt,
                     "Hello,\n\nthe figures for the quarter are attached; the meeting moves to Thursday.\n\nAda\n");
    QWidget readerWindow;
    const auto moduleStart = Clock::now();
    ReaderPage* reader = createReaderPage(&readerWindow);
    moduleSeconds = std::chrono::duration<double>(Clock::now() - moduleStart).count();
    if (reader == nullptr) {
      std::fprintf(stderr, "the reader's web module did not load\n");
      return 1;
    }
    readerWindow.resize(800, 600);
    reader->widget()->resize(800, 600);
    readerWindow.show();
    reader->showDocument(MessageDetailDocument::withAppearance(
        MessageDetailDocument::singleMessageDocument(body, AppLanguage::english), false));
    if (!QTest::qWaitFor([&] { return reader->hasFinishedLoading(); }, 30000)) {
      std::fprintf(stderr, "the reader page did not load within 30 s\n");
      return 1;
    }
    QTest::qWait(1000);
    withReader = familyMemory(::getpid());
  }
  stopEnvironment(env);

  std::printf("accounts: %d, cached messages: %d\n", accountCount, accountCount * int(messagesPerAccount));
  std::printf("start to main window shown and filled: %.3f s (target 0.5 s)\n", shownSeconds);
  std::printf("the same from the start of the process (%.3f s loading it): %.3f s (goal < 0.35 s)\n", loadSeconds,
              loadSeconds + shownSeconds);
  std::printf("processor time of that start, user and system, all threads: %.3f s (%.3f s loading it)\n",
              loadProcessorSeconds + shownProcessorSeconds, loadProcessorSeconds);
  std::printf("resident memory, no web view open: %.1f MB (target 150 MB)\n", idleKilobytes / 1024.0);
  std::printf("the first reader page made (the web engine's module loaded and the engine started): %.3f s\n",
              moduleSeconds);
  std::printf(
      "memory with one reader page open, application and %d web engine processes (the application's "
      "resident size and each engine process's own pages): %.1f MB (goal < 220 MB)\n",
      withReader.processes - 1, withReader.kilobytes / 1024.0);
  std::printf("  the same as a sum of resident sizes (shared pages once per process): %.1f MB\n",
              withReader.residentSum / 1024.0);
  return 0;
}

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) { return tolvanic::run(argc, argv); }
