/*
 * Keeps calls in one mutex-guarded list and fires what tests armed for them: failures, actions and
 * holds. An arming sits in a multimap under a call name or a full entry text, and matching calls
 * count it down until one fires it. A held call comes in through recordHeld, which takes the hold
 * first and then goes through record. Actions run outside the lock, so they can use the log
 * themselves.
 */
#include "coordinator/support/call_log.h"

#include <algorithm>

namespace tolvanic {

void CallLog::record(std::string_view name, std::string_view arguments) {
  std::exception_ptr failure;
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    std::string entry(name);
    entry += '(';
    entry += arguments;
    entry += ')';
    // Both armings are consumed when both match; the exact entry's error wins.
    auto byEntry = takeFailureLocked(entry);
    auto byName = takeFailureLocked(std::string(name));
    failure = byEntry ? byEntry : byName;
    // Several actions due on one call run entry text first, then name, and in arming order under
    // one key.
    for (const auto& key : {entry, std::string(name)}) {
      auto [first, last] = actions_.equal_range(key);
      for (auto it = first; it != last;) {
        if (--it->second.callsLeft == 0) {
          due.push_back(std::move(it->second.run));
          it = actions_.erase(it);
        } else {
          ++it;
        }
      }
    }
    entries_.emplace_back(std::string(name), std::move(entry));
  }
  // A waiter may wake before the due actions have run.
  recorded_.notify_all();
  for (auto& action : due) action();
  if (failure) std::rethrow_exception(failure);
}

// Needs mutex_ held. Counting goes on after an error is chosen, so two one-shot failures due on
// the same call are both used up and only the one armed first is returned. With callsLeft 3, two
// calls bring it to 1 and the third reaches 0 and fires.
std::exception_ptr CallLog::takeFailureLocked(const std::string& key) {
  std::exception_ptr failure;
  auto [first, last] = armed_.equal_range(key);
  for (auto it = first; it != last;) {
    if (it->second.callsLeft == 0) {
      if (!failure) failure = it->second.error;
      ++it;
    } else if (--it->second.callsLeft == 0) {
      if (!failure) failure = it->second.error;
      it = armed_.erase(it);
    } else {
      ++it;
    }
  }
  return failure;
}

void CallLog::failOn(std::string name, std::exception_ptr error, int occurrence) {
  std::lock_guard lock(mutex_);
  // At least 1, since 0 in Armed stands for a failure that stays.
  armed_.emplace(std::move(name), Armed{std::max(occurrence, 1), std::move(error)});
}

void CallLog::holdOn(std::string name, std::shared_ptr<AsyncEvent> release, int occurrence) {
  std::lock_guard lock(mutex_);
  holds_.emplace(std::move(name), Hold{std::max(occurrence, 1), std::move(release)});
}

std::shared_ptr<AsyncEvent> CallLog::recordHeld(std::string_view name, std::string_view arguments) {
  std::shared_ptr<AsyncEvent> held;
  {
    std::lock_guard lock(mutex_);
    std::string entry(name);
    entry += '(';
    entry += arguments;
    entry += ')';
    for (const auto& key : {entry, std::string(name)}) {
      auto [first, last] = holds_.equal_range(key);
      for (auto it = first; it != last;) {
        if (--it->second.callsLeft == 0) {
          // A second hold due on the same call is used up but not returned; the exact entry's
          // comes first.
          if (!held) held = it->second.release;
          it = holds_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  // May throw an armed failure; the hold taken above is then spent with nobody waiting on it.
  record(name, arguments);
  return held;
}

void CallLog::onCall(std::string name, std::function<void()> action, int occurrence) {
  std::lock_guard lock(mutex_);
  actions_.emplace(std::move(name), Action{std::max(occurrence, 1), std::move(action)});
}

void CallLog::failAlways(std::string name, std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  armed_.emplace(std::move(name), Armed{0, std::move(error)});
}

// Actions and holds stay armed.
void CallLog::clearFailures() {
  std::lock_guard lock(mutex_);
  armed_.clear();
}

std::vector<std::string> CallLog::calls() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  result.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) result.push_back(entry);
  return result;
}

std::vector<std::string> CallLog::callsNamed(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& [entryName, entry] : entries_)
    if (entryName == name) result.push_back(entry);
  return result;
}

std::size_t CallLog::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return countLocked(name);
}

std::size_t CallLog::countLocked(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& [entryName, entry] : entries_)
    if (entryName == name) ++count;
  return count;
}

bool CallLog::waitForCount(std::string_view name, std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate runs with the lock held, hence countLocked: count() would lock the same mutex
  // again.
  return recorded_.wait_for(lock, limit, [&] { return countLocked(name) >= count; });
}

void CallLog::clear() {
  std::lock_guard lock(mutex_);
  // Counts start from zero again, for waitForCount too.
  entries_.clear();
}

}  // namespace tolvanic
