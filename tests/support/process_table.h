#pragma once
// The processes of the machine as /proc lists them now: id, command name, state letter and parent. For tests that
// look for what a program left running.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolvanic {

struct ProcessEntry {
  pid_t pid = 0;
  std::string command;  // the name in /proc/<pid>/stat, without its parentheses
  char state = 0;       // 'Z' for a zombie
  pid_t parent = 0;
};

inline std::vector<ProcessEntry> runningProcesses() {
  std::vector<ProcessEntry> processes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    ProcessEntry process;
    process.pid = std::stoi(name);
    process.command = line.substr(open + 1, close - open - 1);
    std::istringstream(line.substr(close + 2)) >> process.state >> process.parent;
    processes.push_back(std::move(process));
  }
  return processes;
}

}  // namespace tolvanic
