// Start-up of the whole application over a large store: 20 accounts holding 100,000 cached messages (seeded by a
// child process, so the seeding's memory is not counted).
//
// The program as a user starts it: the built `tolvanic` started as a process in a home of its own, with a private
// session bus and an unlocked keyring, timed from just before it is started to the first frame that shows the message
// list on screen, which the program reports when $TOLVANIC_REPORT_FIRST_LIST_FRAME is set (several starts over the
// same store, the first one on a colder page cache). Then the program started with a link to a message whose body is
// cached, so that its reader page opens: the memory of the program and every web engine process it started, run as
// this user and, when this is root, also as an unprivileged user (`nobody`), where the engine has its sandbox and
// zygote processes, and once more beside another web engine (this bench's own reader page, below); each process is
// listed with its kind, PSS, RSS and own pages, so that a run that caught fewer processes shows. The figure to
// compare across runs is the footprint (every physical page the family maps, counted once; read as root): the
// summed PSS is what a user's tools show, but it falls whenever another web engine program runs on the machine,
// since the engine's library pages are then divided among more processes (see FamilyPss).
// $TOLVANIC_BENCH_MEMORY_ROUNDS reads each memory figure that many times; $TOLVANIC_BENCH_PROGRAM measures another
// build of the program (an earlier one, say) with this bench.
//
// Beside them, the earlier in-process figures: the composition started in this process, timed to its view models
// filled (message rows in the list, every account's row in the account pane with its mailboxes read), the same
// counted from the start of the process, the resident memory then (no web view open), what the first reader page
// costs (loading the web engine's module as the reader loads it, and starting the engine), and the memory of this
// process and its web engine processes with that page open, shared pages counted once (see familyMemory). That start
// skips the lock, keyring and bus steps of the real start and decides "filled" from the view models, not a frame.
// Targets: 0.5 s and 150 MB; goals: 0.35 s from the process's start, 220 MB with a reader page. Needs a display:
// `make bench` gives it a private Xvfb when there is none, or by hand:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/app_start_bench

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/app_shell.h"
#include "app/bounded_shutdown.h"
#include "app/composition_constants.h"
#include "app/composition_root.h"
#include "app/session_bus.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/in_memory_credential_store.h"
#include "store/mailbox_repository.h"
#include "support/keyring_session.h"
#include "support/process_table.h"
#include "support/program_home.h"
#include "support/run_coroutine.h"
#include "support/seeded_messages.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "ui/mainwindow/account_pane_view.h"
#include "ui/mainwindow/new_mail_route.h"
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
constexpr const char* bodyText =
    "Hello,\n\nthe figures for the quarter are attached; the meeting moves to Thursday.\n\nAda\n";

// The first account's newest message, whose body the store holds: the program's reader page shows it.
MessageKey cachedMessage() {
  return MessageKey(MailboxKey(accountNumber(1), MailboxNamespaceKind::personal, "INBOX"), 1, messagesPerAccount);
}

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
  awaitOn(messages.saveMessageBody(MessageBody(cachedMessage(), std::nullopt, bodyText), {accountNumber(1), 0}));
}

// Seeds the store in a child process, so that the seeding's memory and threads stay out of this one.
bool seedStoreApart(const fs::path& dataFolder) {
  const pid_t seeder = ::fork();
  if (seeder == 0) {
    seedStore(dataFolder);
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(seeder, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// One process's memory from /proc/<pid>/smaps_rollup: proportional (Pss), resident (Rss) and private
// (Private_Clean + Private_Dirty, the pages no other process maps) kilobytes.
struct ProcessMemory {
  long proportional = 0;
  long resident = 0;
  long own = 0;
};
ProcessMemory processMemory(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  ProcessMemory memory;
  auto value = [](const std::string& line) { return std::stol(line.substr(line.find(':') + 1)); };
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Pss:")) memory.proportional = value(line);
    if (line.starts_with("Rss:")) memory.resident = value(line);
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) memory.own += value(line);
  }
  return memory;
}

// The physical pages a process maps now (their frame numbers, from /proc/<pid>/pagemap), read only in the mappings
// that hold resident pages. Empty without the right to read frame numbers (root's CAP_SYS_ADMIN).
void addPhysicalPages(pid_t pid, std::unordered_set<std::uint64_t>& frames) {
  const std::string folder = "/proc/" + std::to_string(pid);
  std::ifstream smaps(folder + "/smaps");
  // Read with pread: a buffered stream reads nothing or part of a range from this file.
  const int pagemap = ::open((folder + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return;
  const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<std::uint64_t> entries;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
      end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
      continue;
    }
    if (!line.starts_with("Rss:") || std::stol(line.substr(4)) == 0 || end <= start) continue;
    entries.resize((end - start) / pageSize);
    const auto bytes = entries.size() * sizeof(std::uint64_t);
    std::size_t done = 0;
    while (done < bytes) {
      const auto got = ::pread(pagemap, reinterpret_cast<char*>(entries.data()) + done, bytes - done,
                               static_cast<off_t>(start / pageSize * sizeof(std::uint64_t) + done));
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    for (std::size_t n = 0; n < done / sizeof(std::uint64_t); ++n) {
      const std::uint64_t frame = entries[n] & ((std::uint64_t{1} << 55) - 1);
      if ((entries[n] >> 63) != 0 && frame != 0) frames.insert(frame);
    }
  }
  ::close(pagemap);
}

// What a process of the program's family is: the web engine's processes name their kind with --type= (in a command
// line that they rewrite into one text, spaces for separators).
std::string processKind(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (const auto type = commandLine.find("--type="); type != std::string::npos) {
    const auto end = commandLine.find_first_of(std::string(" \0", 2), type);
    return commandLine.substr(type + 7, end == std::string::npos ? std::string::npos : end - type - 7);
  }
  return fs::path(commandLine.substr(0, commandLine.find_first_of(std::string(" \0", 2)))).filename().string();
}

// The program and every process below it: each one's memory and kind, their sums, and the family's footprint.
//
// A sum of proportional sizes (PSS) is what a user's tools show, but it moves with the rest of the machine: a page is
// divided among all processes that map it, and the web engine's library (well over 100 MB) is mapped by every web
// engine process on the machine, so another program with a web view, or a test's, lowers this family's PSS. A sum of
// resident sizes counts a page the family shares once per process. The footprint counts every physical page that
// any process of the family maps once, however many processes of the family or elsewhere map it: it does not
// depend on what else runs (it needs root to read frame numbers; otherwise it is not given).
struct FamilyPss {
  struct Member {
    std::string kind;
    ProcessMemory memory;
  };
  long kilobytes = 0;  // PSS summed
  long residentSum = 0;
  long ownSum = 0;
  std::optional<long> footprint;
  int othersMappingTheEngine = 0;  // processes outside the family that map the web engine's library
  std::vector<Member> members;
  std::map<std::string, int> kinds;
  int processes = 0;

  std::string kindsText() const {
    std::string text;
    for (const auto& [kind, count] : kinds) text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    return text;
  }
  std::string membersText() const {
    std::string text;
    for (const auto& member : members) {
      char line[160];
      std::snprintf(line, sizeof line, "    %-18s PSS %6.1f MB  RSS %6.1f MB  own %6.1f MB\n", member.kind.c_str(),
                    member.memory.proportional / 1024.0, member.memory.resident / 1024.0, member.memory.own / 1024.0);
      text += line;
    }
    return text;
  }
};
FamilyPss familyPss(pid_t root, bool withFootprint = false) {
  const auto processes = runningProcesses();
  FamilyPss total;
  std::vector<pid_t> family{root};
  std::unordered_set<std::uint64_t> frames;
  for (std::size_t next = 0; next < family.size(); ++next) {
    const auto memory = processMemory(family[next]);
    const auto kind = next == 0 ? std::string("application") : processKind(family[next]);
    total.kilobytes += memory.proportional;
    total.residentSum += memory.resident;
    total.ownSum += memory.own;
    total.members.push_back({kind, memory});
    total.kinds[kind] += 1;
    ++total.processes;
    if (withFootprint) addPhysicalPages(family[next], frames);
    for (const auto& process : processes)
      if (process.parent == family[next]) family.push_back(process.pid);
  }
  if (!frames.empty()) total.footprint = static_cast<long>(frames.size() * ::sysconf(_SC_PAGESIZE) / 1024);
  if (withFootprint) {
    for (const auto& process : processes) {
      if (std::find(family.begin(), family.end(), process.pid) != family.end()) continue;
      std::ifstream maps("/proc/" + std::to_string(process.pid) + "/maps");
      const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
      if (text.find("libQt6WebEngineCore") != std::string::npos) ++total.othersMappingTheEngine;
    }
  }
  return total;
}

// The built program in a home of its own over the seeded store, started as a user starts it: with the private
// session bus and its unlocked keyring, or as an unprivileged user (that user cannot reach a bus of this one's, so it
// runs with none, as on a desktop without one).
class ProgramRuns {
 public:
  static constexpr uid_t unprivileged = 65534;  // nobody

  bool prepare() { return seedStoreApart(home_.path() / "data" / "Tolvanic"); }

  // The program this bench starts: the one built beside it, or the one $TOLVANIC_BENCH_PROGRAM names (another
  // build, an earlier one say, measured by this same bench).
  static std::string program() {
    const auto chosen = qEnvironmentVariable("TOLVANIC_BENCH_PROGRAM").toStdString();
    return chosen.empty() ? std::string(TOLVANIC_PROGRAM) : chosen;
  }

  // Starts the program and waits for its first frame showing the message list; the seconds from just before it was
  // started, or a negative figure (with the reason printed) when it did not come.
  double start(bool asUnprivileged, const std::vector<std::string>& arguments) {
    const auto started = launch(asUnprivileged, arguments);
    const std::string mark = "first message list frame: ";
    for (const auto until = started + std::chrono::seconds(60); Clock::now() < until;) {
      const std::string log = program_->logText();
      if (const auto at = log.find(mark); at != std::string::npos) {
        const Clock::time_point frame{std::chrono::nanoseconds(std::stoll(log.substr(at + mark.size())))};
        return std::chrono::duration<double>(frame - started).count();
      }
      if (!program_->running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::fprintf(stderr, "the program showed no message list:\n%s\n", program_->logText().c_str());
    return -1;
  }

  bool running() { return program_ && program_->running(); }

  // Starts the program; the moment just before.
  Clock::time_point launch(bool asUnprivileged, const std::vector<std::string>& arguments) {
    ServerProcessOptions options;
    options.program = "/usr/bin/env";
    options.args = {"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    options.env = home_.environment();
    options.env.emplace_back("DISPLAY", qEnvironmentVariable("DISPLAY").toStdString());
    options.env.emplace_back("TOLVANIC_REPORT_FIRST_LIST_FRAME", "1");
    if (asUnprivileged) {
      // That user cannot read this one's X authority file: it gets a copy of its own.
      if (const auto authority = qEnvironmentVariable("XAUTHORITY").toStdString(); !authority.empty()) {
        fs::copy_file(authority, home_.path() / ".Xauthority", fs::copy_options::overwrite_existing);
        options.env.emplace_back("XAUTHORITY", (home_.path() / ".Xauthority").string());
      }
      handHomeTo(unprivileged);
      options.args.insert(options.args.end(),
                          {"-u", "DBUS_SESSION_BUS_ADDRESS", "setpriv", "--reuid=" + std::to_string(unprivileged),
                           "--regid=" + std::to_string(unprivileged), "--clear-groups"});
    } else {
      options.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", keyring_.busAddress());
    }
    options.args.push_back(program());
    options.args.insert(options.args.end(), arguments.begin(), arguments.end());
    options.logDirectory = home_.path();
    options.name = "tolvanic-" + std::to_string(++starts_);
    const auto started = Clock::now();
    program_ = std::make_unique<ServerProcess>(options);
    return started;
  }

  // Waits for the web engine's page process, then for the family's memory to settle, and measures it.
  std::optional<FamilyPss> memoryWithReader() {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (familyPss(program_->pid()).kinds.count("renderer") == 0) {
      if (Clock::now() >= until || !program_->running()) {
        std::fprintf(stderr, "the program opened no reader page:\n%s\n", program_->logText().c_str());
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The page loads and the engine's helper processes start after its process: measured once two readings a second
    // apart agree within 1%.
    FamilyPss last = familyPss(program_->pid());
    while (Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      FamilyPss now = familyPss(program_->pid());
      const bool settled = now.kinds == last.kinds && std::abs(now.kilobytes - last.kilobytes) * 100 <= now.kilobytes;
      last = now;
      if (settled) break;
    }
    return familyPss(program_->pid(), true);
  }

  void stop() {
    if (program_) program_->stop(std::chrono::seconds(10));
    program_.reset();
  }

 private:
  void handHomeTo(uid_t user) {
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
      if (::lchown(entry.path().c_str(), user, user) != 0) std::perror("lchown");
    }
    if (::chown(home_.path().c_str(), user, user) != 0) std::perror("chown");
  }

  ProgramHome home_;
  KeyringSession keyring_;
  std::unique_ptr<ServerProcess> program_;
  int starts_ = 0;
};

struct ProgramFigures {
  std::vector<double> firstFrames;
  std::vector<FamilyPss> memory;
  std::vector<FamilyPss> unprivilegedMemory;
  std::vector<FamilyPss> memoryBesideAnotherEngine;
};

// How many times each memory figure is read, a fresh start each time ($TOLVANIC_BENCH_MEMORY_ROUNDS, 1 unless set).
int memoryRounds() { return std::max(1, qEnvironmentVariableIntValue("TOLVANIC_BENCH_MEMORY_ROUNDS")); }

std::string readerLink() { return NewMailRoute(cachedMessage()).url().toString(QUrl::FullyEncoded).toStdString(); }

// The program with its reader page open, `memoryRounds()` starts; a start that opens no page adds nothing.
void measureMemory(ProgramRuns& runs, bool asUnprivileged, std::vector<FamilyPss>& readings) {
  for (int round = 0; round < memoryRounds(); ++round) {
    runs.launch(asUnprivileged, {readerLink()});
    if (auto memory = runs.memoryWithReader()) readings.push_back(std::move(*memory));
    runs.stop();
  }
}

ProgramFigures measureProgram() {
  ProgramFigures figures;
  ProgramRuns runs;
  if (!runs.prepare()) return figures;
  for (int n = 0; n < 3; ++n) {
    figures.firstFrames.push_back(runs.start(false, {}));
    const bool reportsNoFrame = figures.firstFrames.back() < 0 && runs.running();
    runs.stop();
    if (reportsNoFrame) {
      std::fprintf(stderr, "the program runs but reports no first frame (an earlier build): start-up not timed\n");
      break;
    }
  }
  measureMemory(runs, false, figures.memory);
  if (::geteuid() == 0) measureMemory(runs, true, figures.unprivilegedMemory);
  return figures;
}

void printProgramFigures(const ProgramFigures& figures, double viewModelSeconds) {
  std::string each;
  for (double seconds : figures.firstFrames) each += (each.empty() ? "" : ", ") + std::to_string(seconds).substr(0, 5);
  auto sorted = figures.firstFrames;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.empty() ? -1 : sorted[sorted.size() / 2];
  std::printf(
      "the program, started to its first frame showing the message list (keyring and session bus, %zu starts: %s "
      "s): median %.3f s (goal < 0.35 s); in-process view models filled, from this process's start: %.3f s\n",
      figures.firstFrames.size(), each.c_str(), median, viewModelSeconds);
  auto printMemory = [](const char* who, const std::vector<FamilyPss>& readings) {
    if (readings.empty()) {
      std::printf("memory of the program with its reader page open, %s: not measured\n", who);
      return;
    }
    for (const auto& memory : readings) {
      const std::string footprint =
          memory.footprint ? std::to_string(*memory.footprint / 1024.0).substr(0, 5) + " MB" : "not readable";
      std::printf(
          "memory of the program with its reader page open, %s: footprint %s (goal < 220 MB), PSS %.1f MB; RSS "
          "summed %.1f MB, own pages summed %.1f MB; %d processes (%s); %d other processes on the machine map the "
          "web engine's library\n%s",
          who, footprint.c_str(), memory.kilobytes / 1024.0, memory.residentSum / 1024.0, memory.ownSum / 1024.0,
          memory.processes, memory.kindsText().c_str(), memory.othersMappingTheEngine, memory.membersText().c_str());
    }
  };
  printMemory(::geteuid() == 0 ? "run as root (the engine without sandbox and zygote)" : "run as this user",
              figures.memory);
  if (::geteuid() == 0)
    printMemory("run as an unprivileged user (nobody), as a user runs it", figures.unprivilegedMemory);
  printMemory("beside another web engine (this bench's own reader page)", figures.memoryBesideAnotherEngine);
}

// The composition started in this process, as before the program itself was timed.
int run(int argc, char** argv, double loadSeconds, double loadProcessorSeconds, ProgramFigures& program) {
  TempDir temp;
  const auto data = temp.path() / "Tolvanic";
  if (!seedStoreApart(data)) return 1;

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
  FamilyPss withReaderPss;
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
    MessageBody body(first.summary.key, std::nullopt, bodyText);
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
    withReaderPss = familyPss(::getpid());
    // The program again, now that another web engine maps the same libraries: its PSS falls, its footprint not.
    // (Its home, bus and keyring are made only now, so that their processes are not counted in this one's family.)
    if (ProgramRuns beside; beside.prepare()) measureMemory(beside, false, program.memoryBesideAnotherEngine);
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
  std::printf("  the same as proportional sizes (PSS): %.1f MB over %d processes (%s)\n",
              withReaderPss.kilobytes / 1024.0, withReaderPss.processes, withReaderPss.kindsText().c_str());
  printProgramFigures(program, loadSeconds + shownSeconds);
  return program.firstFrames.empty() || program.firstFrames.back() < 0 ? 1 : 0;
}

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  const double loadSeconds = tolvanic::secondsSinceProcessStart();
  const double loadProcessorSeconds = tolvanic::processorSeconds();
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "app_start_bench needs a display: run it under xvfb-run\n");
    return 2;
  }
  // The program first, while this process holds no web engine of its own.
  auto program = tolvanic::measureProgram();
  return tolvanic::run(argc, argv, loadSeconds, loadProcessorSeconds, program);
}
