#pragma once
// Records what the loggers write while it lives, as "<category> <level>: <message>" lines in logging order. One at
// a time per process (it is the loggers' one listener). Header-only: the test links the diagnostics library.

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/tolvanic_logger.h"

namespace tolvanic {

class LogCapture {
 public:
  LogCapture() {
    Logger::setListener([this](const Logger& logger, LogLevel level, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back(logger.category() + " " + std::string(logLevelName(level)) + ": " + std::string(message));
    });
  }
  ~LogCapture() { Logger::setListener({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  /// The lines that start with `prefix`.
  std::vector<std::string> linesStartingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (auto& line : lines())
      if (line.starts_with(prefix)) found.push_back(std::move(line));
    return found;
  }
  bool contains(std::string_view text) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tolvanic
