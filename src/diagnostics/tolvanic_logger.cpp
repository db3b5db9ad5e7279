/*
 * Writes log messages to the systemd journal or to standard error, and makes short keyed hashes
 * that stand in for account ids and mailbox paths. A message passes first to the listener, if one
 * is set, then to the journal when both the logger and the machine allow it, and otherwise to
 * standard error. The listener and its mutex are shared by all loggers of the process, as is the
 * hash key.
 */
#include "diagnostics/tolvanic_logger.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tolvanic {
namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// The journal's PRIORITY field takes syslog numbers, where a smaller number is more urgent: error
// becomes LOG_ERR (3) and fault LOG_CRIT (2).
int syslogPriority(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return LOG_DEBUG;
    case LogLevel::info:
      return LOG_INFO;
    case LogLevel::notice:
      return LOG_NOTICE;
    case LogLevel::error:
      return LOG_ERR;
    case LogLevel::fault:
      return LOG_CRIT;
  }
  // Reached only by a value outside the enumerators, which a cast can produce. The switch has no
  // default, so a compiler can warn when a new level is not handled.
  return LOG_INFO;
}

// The key is drawn on first use, and C++ runs the initialiser of a local static once even when
// threads race for it. Equal inputs therefore hash alike for the life of the process and
// differently in the next run.
const std::array<unsigned char, 32>& processHashKey() {
  static const std::array<unsigned char, 32> key = [] {
    std::array<unsigned char, 32> k{};
    // A short or failed read ends the process, because hashes made with a predictable key could be
    // matched to accounts by trying candidate ids.
    if (getrandom(k.data(), k.size(), 0) != static_cast<ssize_t>(k.size())) {
      std::fputs("TolvanicLogger: no random key for hashing account ids\n", stderr);
      std::abort();
    }
    return k;
  }();
  return key;
}

// "<prefix>#" and the first six bytes of the keyed hash of `bytes`, in hexadecimal.
std::string keyedHash(std::string_view prefix, const unsigned char* bytes, std::size_t size) {
  const auto& key = processHashKey();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes, size, digest.data(), &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(prefix);
  out += '#';
  for (unsigned int i = 0; i < 6 && i < length; ++i) {
    // The high half of the byte comes first, so 0xA7 gives "a7"; six bytes make twelve digits.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

// A local static exists from its first use, so a logger called while other globals are still being
// initialised finds the mutex ready. The same holds for listener() below, which may be touched
// only with this mutex held.
std::mutex& listenerMutex() {
  static std::mutex mutex;
  return mutex;
}

Logger::Listener& listener() {
  static Logger::Listener current;
  return current;
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::notice:
      return "notice";
    case LogLevel::error:
      return "error";
    case LogLevel::fault:
      return "fault";
  }
  return "info";
}

void Logger::setListener(Listener newListener) {
  std::lock_guard lock(listenerMutex());
  listener() = std::move(newListener);
}

Logger::Logger(std::string subsystem, std::string category, LogDestination destination)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), destination_(destination) {}

LogDestination Logger::detectedDestination() {
  return access(kJournalSocket, W_OK) == 0 ? LogDestination::journal : LogDestination::standardError;
}

void Logger::log(LogLevel level, std::string_view message) const {
  {
    std::lock_guard lock(listenerMutex());
    // The mutex stays held during the call, so once setListener() returns, the old listener is no
    // longer running. A listener must not log or call setListener() itself, as the mutex is not
    // recursive.
    if (listener()) listener()(*this, level, message);
  }
  // sd-journal drops messages silently when the journal socket is gone, so look first.
  if (destination_ == LogDestination::journal && detectedDestination() == LogDestination::journal) {
    // The precision bounds the read, since a string_view need not end in a null character. Each
    // format string takes its own arguments, and nullptr ends the list.
    const int rc = sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.size()), message.data(), "PRIORITY=%i",
                                   syslogPriority(level), "SYSLOG_IDENTIFIER=tolvanic", "TOLVANIC_SUBSYSTEM=%s",
                                   subsystem_.c_str(), "TOLVANIC_CATEGORY=%s", category_.c_str(), nullptr);
    if (rc >= 0) return;
    // The journal went away: the message still goes somewhere a person can see it.
  }
  writeToStandardError(level, message);
}

void Logger::writeToStandardError(LogLevel level, std::string_view message) const {
  std::string line;
  // The 24 covers the separators and newline (5 characters) and the longest level name, "notice"
  // (6), with room to spare.
  line.reserve(message.size() + subsystem_.size() + category_.size() + 24);
  line += subsystem_;
  line += '/';
  line += category_;
  line += ' ';
  line += logLevelName(level);
  line += ": ";
  line += message;
  line += '\n';
  // One write per line, so lines of concurrent loggers do not interleave.
  std::size_t written = 0;
  // A short write resumes at the first unwritten byte. An error or a zero result drops the rest of
  // the line, so logging neither loops forever nor fails its caller.
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

const Logger& TolvanicLogger::app() {
  static const Logger logger(std::string(subsystem), "app");
  return logger;
}

const Logger& TolvanicLogger::proxy() {
  static const Logger logger(std::string(subsystem), "proxy");
  return logger;
}

const Logger& TolvanicLogger::sync() {
  static const Logger logger(std::string(subsystem), "sync");
  return logger;
}

std::string TolvanicLogger::hashedAccountID(const Uuid& accountID) {
  return keyedHash("account", accountID.bytes().data(), accountID.bytes().size());
}

std::string TolvanicLogger::hashedMailboxPath(std::string_view path) {
  return keyedHash("mailbox", reinterpret_cast<const unsigned char*>(path.data()), path.size());
}

}  // namespace tolvanic
