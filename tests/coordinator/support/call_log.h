#pragma once
// One ordered record of the calls that every fake of a test receives, and failures armed on demand.
//
// Contract:
// - Fakes call record(name, arguments) first thing in every method; the entry "name(arguments)" is appended in the
//   order calls arrive (across threads: the order they take the log's lock), then the failure armed for that call,
//   if any, is thrown. A failing call is logged too, so a test sees where a sequence broke off.
// - Names are "<collaborator>.<method>" ("credentials.saveSecret"); arguments are a short text of what a test
//   asserts on (never a secret).
// - A failure is armed for a name ("credentials.saveSecret") or for one exact entry ("credentials.saveSecret(k)"); it
//   fires once, on the chosen later matching call, or on every later one (failAlways).
// - An action armed with onCall runs once, on the thread of the chosen matching call, after the entry is appended
//   and outside the log's lock, before any armed failure is thrown: a test makes something happen "while the server
//   is being asked" (a deletion begins, a lifecycle changes).
// - A hold armed with holdOn keeps the chosen matching call from returning until its event is set (or the call's
//   cancellation token fires): a test parks one piece of work at an await point while others run.
// - Safe from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

namespace tolvanic {

class AsyncEvent;

class CallLog {
 public:
  /// Appends "name(arguments)" and throws the failure armed for this call of `name`, if any.
  void record(std::string_view name, std::string_view arguments = {});

  /// Arms `error` for the `occurrence`-th call from now on (1: the next one) matching `name` or exact entry text.
  void failOn(std::string name, std::exception_ptr error, int occurrence = 1);
  template <typename E>
  void failOn(std::string name, E error, int occurrence = 1) {
    failOn(std::move(name), std::make_exception_ptr(std::move(error)), occurrence);
  }
  /// Arms `error` for every later call of `name`.
  void failAlways(std::string name, std::exception_ptr error);
  template <typename E>
  void failAlways(std::string name, E error) {
    failAlways(std::move(name), std::make_exception_ptr(std::move(error)));
  }
  /// Runs `action` once, on the `occurrence`-th call from now on matching `name` or exact entry text.
  void onCall(std::string name, std::function<void()> action, int occurrence = 1);
  /// Holds the `occurrence`-th call from now on matching `name` or exact entry text until `release` is set.
  void holdOn(std::string name, std::shared_ptr<AsyncEvent> release, int occurrence = 1);
  /// record(), and the hold armed for this call (null when none), for the fake to await before it returns.
  std::shared_ptr<AsyncEvent> recordHeld(std::string_view name, std::string_view arguments = {});
  /// Disarms every failure.
  void clearFailures();

  /// Every entry so far, in order.
  std::vector<std::string> calls() const;
  /// The entries whose name is `name` (arguments included), in order.
  std::vector<std::string> callsNamed(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  /// Forgets the entries (armed failures stay).
  void clear();

  /// Blocks the calling (test) thread until `name` has been called at least `count` times, or `limit` of real time
  /// passed; returns whether the count was reached. Never call it from a thread the awaited calls need.
  bool waitForCount(std::string_view name, std::size_t count,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Armed {
    int callsLeft = 0;  // 0 for "always"
    std::exception_ptr error;
  };

  std::size_t countLocked(std::string_view name) const;
  // The failure armed for this call, consuming a one-shot arming; null when none.
  std::exception_ptr takeFailureLocked(const std::string& key);

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<std::pair<std::string, std::string>> entries_;  // name, rendered entry
  std::multimap<std::string, Armed, std::less<>> armed_;
  struct Action {
    int callsLeft = 1;
    std::function<void()> run;
  };
  std::multimap<std::string, Action, std::less<>> actions_;
  struct Hold {
    int callsLeft = 1;
    std::shared_ptr<AsyncEvent> release;
  };
  std::multimap<std::string, Hold, std::less<>> holds_;
};

}  // namespace tolvanic
