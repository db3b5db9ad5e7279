#pragma once
// The processes of the machine as /proc lists them now: id, command name, state letter and parent. For tests that
// look for what a program left running.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvanic {

struct ProcessEntry {
  pid_t pid = 0;
  std::string command;  // the name in /proc/<pid>/stat, without its parentheses
  char state = 0;       // 'Z' for a zombie
  pid_t parent = 0;
};

// The process with that id as /proc lists it now; nothing when there is none.
inline std::optional<ProcessEntry> processEntry(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  ProcessEntry process;
  process.pid = pid;
  process.command = line.substr(open + 1, close - open - 1);
  std::istringstream(line.substr(close + 2)) >> process.state >> process.parent;
  return process;
}

inline std::vector<ProcessEntry> runningProcesses() {
  std::vector<ProcessEntry> processes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto process = processEntry(std::stoi(name))) processes.push_back(std::move(*process));
  }
  return processes;
}

// `root` and every process below it, as the table lists them now.
inline std::set<pid_t> processTree(pid_t root) {
  std::set<pid_t> tree{root};
  const auto processes = runningProcesses();
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& process : processes)
      if (tree.contains(process.parent) && tree.insert(process.pid).second) grew = true;
  }
  return tree;
}

// Whether the process with that id is running: a zombie has ended, though it still answers kill(0).
inline bool processRunning(pid_t pid) {
  const auto process = processEntry(pid);
  return process && process->state != 'Z';
}

// Marks a child that ended and was never reaped in `childCommands`.
inline constexpr std::string_view zombieMark = " (zombie)";

// This process's children by id, with their command names; one that ended unreaped carries `zombieMark`, a fault
// of its own. Whether a running child sleeps or runs at this moment is the scheduler's affair and left out.
inline std::map<pid_t, std::string> childCommands() {
  std::map<pid_t, std::string> children;
  for (const auto& process : runningProcesses())
    if (process.parent == ::getpid())
      children[process.pid] = process.state == 'Z' ? process.command + std::string(zombieMark) : process.command;
  return children;
}

// The children of this process still running (zombies left out) whose program is `program`: the kernel keeps the
// first 15 bytes of a program's name.
inline std::vector<ProcessEntry> runningChildren(std::string_view program) {
  std::vector<ProcessEntry> children;
  for (ProcessEntry& process : runningProcesses()) {
    if (process.parent == ::getpid() && process.state != 'Z' && !process.command.empty() &&
        program.starts_with(process.command)) {
      children.push_back(std::move(process));
    }
  }
  return children;
}

// A process of the table held through a pidfd: its signals reach it or nothing, never a process that took its id
// after it ended (ids come round again soon on a busy machine, and a kill by id then ends a stranger: another test).
class HeldProcess {
 public:
  // Nothing when the process has ended, or its id already names another process (other command or parent).
  static std::optional<HeldProcess> hold(const ProcessEntry& entry) {
    HeldProcess held(static_cast<int>(::syscall(SYS_pidfd_open, entry.pid, 0)));
    if (held.fd_ < 0) return std::nullopt;
    // Read again once held: the entry may be older than the process the id names now.
    const auto now = processEntry(entry.pid);
    if (!now || now->command != entry.command || now->parent != entry.parent || !held.alive()) return std::nullopt;
    return held;
  }
  HeldProcess(HeldProcess&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HeldProcess& operator=(HeldProcess&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~HeldProcess() {
    if (fd_ >= 0) ::close(fd_);
  }

  // False when it has ended (then nobody got the signal).
  bool signal(int number) const { return ::syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0) == 0; }
  bool alive() const { return signal(0); }
  // Whether it ended within `limit` (a zombie has ended).
  bool waitForExit(std::chrono::milliseconds limit) const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
  }

 private:
  explicit HeldProcess(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tolvanic
