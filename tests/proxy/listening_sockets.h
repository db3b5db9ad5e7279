/*
 * Gathers the inodes of the process's open sockets from /proc, then keeps the listening rows of
 * the kernel's TCP table that carry one of them.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace tolvanic {

// The local ports this process is listening on over IPv4 TCP (its socket inodes matched in /proc/net/tcp).
inline std::set<int> listeningSocketsOfThisProcess() {
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(entry.path(), error).string();
    // For "socket:[12345]", 14 characters long, substr(8, 5) leaves "12345".
    if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::set<int> ports;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // State 0A means listening. The port follows the colon in hexadecimal: "0100007F:1F90" gives
    // 8080.
    if (state == "0A" && inodes.count(inode)) ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return ports;
}

}  // namespace tolvanic
