#include "coordinator/support/call_log.h"

#include <algorithm>

namespace tolvanic {

void CallLog::record(std::string_view name, std::string_view arguments) {
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    std::string entry(name);
    entry += '(';
    entry += arguments;
    entry += ')';
    entries_.emplace_back(std::string(name), std::move(entry));
    auto [first, last] = armed_.equal_range(name);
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
  }
  if (failure) std::rethrow_exception(failure);
}

void CallLog::failOn(std::string name, std::exception_ptr error, int occurrence) {
  std::lock_guard lock(mutex_);
  armed_.emplace(std::move(name), Armed{std::max(occurrence, 1), std::move(error)});
}

void CallLog::failAlways(std::string name, std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  armed_.emplace(std::move(name), Armed{0, std::move(error)});
}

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

std::size_t CallLog::count(std::string_view name) const { return callsNamed(name).size(); }

void CallLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace tolvanic
