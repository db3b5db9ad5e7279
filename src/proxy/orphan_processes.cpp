/*
 * Finds engine processes in two steps of different strictness. A text search of the ps listing
 * gives candidate pids, and a check of one pid through /proc then compares its executable and its
 * argument list. The listing search matches the path anywhere in a line, so its pids need the
 * second check before they are acted on. A process that has ended in between simply fails that
 * check.
 */
#include "proxy/orphan_processes.h"

#include "async/child_process.h"
#include "common/text.h"
#include "proxy/private_files.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/stat.h>

namespace tolvanic {
namespace fs = std::filesystem;

std::vector<pid_t> processIDsInListing(std::string_view listing, std::string_view configPath) {
  std::vector<pid_t> pids;
  std::size_t start = 0;
  while (start < listing.size()) {
    auto end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    auto line = listing.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.find(configPath) == std::string_view::npos) continue;
    // Leading spaces are skipped: for "  412 engine -f a.yaml", first is 2, last is 5 and the
    // field is "412".
    auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    auto last = line.find(' ', first);
    auto field = line.substr(first, (last == std::string_view::npos ? line.size() : last) - first);
    std::int32_t pid = 0;
    auto [ptr, error] = std::from_chars(field.data(), field.data() + field.size(), pid);
    // The number must fill the whole field: "412x" stops the parse early and the line is dropped.
    if (error == std::errc() && ptr == field.data() + field.size()) pids.push_back(pid);
  }
  return pids;
}

asio::awaitable<std::vector<pid_t>> processIDsUsingConfig(std::string configPath) {
  std::string ps = "/bin/ps";
  std::vector<std::string> arguments{"-eo", "pid=", "-o", "command="};
  auto listing = co_await captureOutput(ps, arguments);
  if (!listing) co_return std::vector<pid_t>{};
  co_return processIDsInListing(replacingInvalidUtf8(*listing), configPath);
}

namespace {

bool sameExecutable(pid_t pid, const std::string& enginePath) {
  auto link = "/proc/" + std::to_string(pid) + "/exe";
  struct stat running {};
  struct stat engine {};
  // Device and inode together identify a file, so a different spelling of the path or a symbolic
  // link still matches.
  if (stat(link.c_str(), &running) == 0 && stat(enginePath.c_str(), &engine) == 0 && running.st_dev == engine.st_dev &&
      running.st_ino == engine.st_ino)
    return true;
  // An engine file replaced since the process started shows as "<path> (deleted)".
  std::error_code error;
  auto target = fs::read_symlink(link, error).string();
  static const std::string deleted = " (deleted)";
  if (error) return false;
  if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
    target.resize(target.size() - deleted.size());
  return target == enginePath;
}

std::vector<std::string> commandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < bytes.size()) {
    // The kernel ends each argument with a zero byte, so arguments that contain spaces stay whole.
    auto end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace

bool isEngineProcessUsingConfig(pid_t pid, const std::string& enginePath, const std::string& configPath) {
  if (pid <= 0 || !sameExecutable(pid, enginePath)) return false;
  auto arguments = commandLineOf(pid);
  // Starts after the program name; the i + 1 bound leaves out a final "-f" that has no value.
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
    if (arguments[i] == "-f" && arguments[i + 1] == configPath) return true;
  return false;
}

}  // namespace tolvanic
