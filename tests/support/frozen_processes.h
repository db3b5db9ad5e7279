#pragma once
// Processes stopped where they stand (SIGSTOP) for a test: their connections stay open and nothing comes back. They
// continue (SIGCONT) when the object goes, on every way out of the test, a failed check too, so that nothing the
// test leaves behind (an attempt, a drain, a disconnect in the teardown) waits on them for ever.

#include <signal.h>
#include <sys/types.h>

#include <set>
#include <utility>

namespace tolvanic {

class FrozenProcesses {
 public:
  FrozenProcesses() = default;
  ~FrozenProcesses() { thaw(); }
  FrozenProcesses(const FrozenProcesses&) = delete;
  FrozenProcesses& operator=(const FrozenProcesses&) = delete;

  // Whether the process was stopped (one that ended meanwhile has nothing to stop).
  bool freeze(pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    frozen_.insert(pid);
    return true;
  }
  // Continues every process frozen here; whether each one still ran to be continued.
  bool thaw() {
    bool all = true;
    for (const pid_t pid : std::exchange(frozen_, {})) all = ::kill(pid, SIGCONT) == 0 && all;
    return all;
  }
  // The process was killed and reaped: nothing to continue, and its id may soon be another's.
  void forget(pid_t pid) { frozen_.erase(pid); }

 private:
  std::set<pid_t> frozen_;
};

}  // namespace tolvanic
