#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/uuid.h"

namespace tolvanic {

enum class LogLevel { debug, info, notice, error, fault };

// "debug", "info", "notice", "error" or "fault".
std::string_view logLevelName(LogLevel level);

// Where log messages go. Never a file: the journal when the machine has one,
// otherwise standard error.
enum class LogDestination { journal, standardError };

class Logger {
 public:
  // The destination is fixed at construction; detectedDestination() picks the
  // journal when its socket exists.
  Logger(std::string subsystem, std::string category, LogDestination destination = detectedDestination());

  static LogDestination detectedDestination();

  // Sees every message of every logger as well as its destination does, from the logging thread; tests watch
  // what is logged this way. One listener at a time; an empty function removes it.
  using Listener = std::function<void(const Logger& logger, LogLevel level, std::string_view message)>;
  static void setListener(Listener listener);

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }
  LogDestination destination() const { return destination_; }

  void log(LogLevel level, std::string_view message) const;
  void debug(std::string_view message) const { log(LogLevel::debug, message); }
  void info(std::string_view message) const { log(LogLevel::info, message); }
  void notice(std::string_view message) const { log(LogLevel::notice, message); }
  void error(std::string_view message) const { log(LogLevel::error, message); }
  void fault(std::string_view message) const { log(LogLevel::fault, message); }

 private:
  void writeToStandardError(LogLevel level, std::string_view message) const;

  std::string subsystem_;
  std::string category_;
  LogDestination destination_;
};

// The application's three loggers, each made once on first use.
class TolvanicLogger {
 public:
  TolvanicLogger() = delete;

  static constexpr std::string_view subsystem = "com.tolvanic.prototype";

  static const Logger& app();    // everything that is not the proxy runtime
  static const Logger& proxy();  // subscription refresh and the proxy runtime
  static const Logger& sync();

  // Account ids never appear in logs in the clear: callers log this instead.
  // A keyed hash (HMAC-SHA-256, key drawn at random once per process), so one
  // account's lines can be followed within a run but not linked to the account.
  static std::string hashedAccountID(const Uuid& accountID);
  // The same keyed hash for a mailbox path: "mailbox#" and twelve hexadecimal digits.
  static std::string hashedMailboxPath(std::string_view path);
};

}  // namespace tolvanic
