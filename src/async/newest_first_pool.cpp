#include "async/newest_first_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>

namespace tolvanic {

NewestFirstPool::NewestFirstPool(std::size_t wantedThreads, std::size_t mostThreads)
    : wantedThreads_(wantedThreads), mostThreads_(mostThreads) {}

std::size_t NewestFirstPool::threads() {
  std::lock_guard lock(mutex_);
  return threads_;
}

void NewestFirstPool::post(std::function<void()> work, CancellationToken token) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(Job{std::move(work), std::move(token)});
  if (!startsThread()) wake_.notify_one();
}

bool NewestFirstPool::startsThread() {
  std::size_t wanted = 0;
  for (const CancellationToken& running : running_) wanted += running.isCancelled() ? 0 : 1;
  // An idle thread takes one waiting job: one woken for an earlier post and not yet running counts as idle still.
  if (idle_ >= waiting_.size() || wanted >= wantedThreads_ || threads_ >= mostThreads_) return false;
  ++threads_;
  // A thread beside those held by work nobody wants any more (see the header).
  std::thread([this] { serve(); }).detach();
  return true;
}

void NewestFirstPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return !waiting_.empty(); });
    --idle_;
    Job job = std::move(waiting_.back());
    waiting_.pop_back();
    const auto slot = running_.insert(running_.end(), job.token);
    lock.unlock();
    const bool yielded = runYieldingOnCancel(job);
    job = Job{};
    lock.lock();
    running_.erase(slot);
    if (yielded) {  // it keeps its low priority: another thread takes its place when one is needed
      --threads_;
      // Work that waited behind it gets that thread now: no later post may come to start one.
      if (!waiting_.empty() && !startsThread()) wake_.notify_one();
      return;
    }
  }
}

// Runs the job; once it is cancelled, the thread gives the machine to the work still wanted (a busy machine would
// otherwise share it out evenly, and the wanted work would wait on what nobody wants). True if it did.
bool NewestFirstPool::runYieldingOnCancel(Job& job) {
  const pid_t self = gettid();
  std::atomic<bool> yielded = false;
  CancellationRegistration lowered = job.token.onCancel([self, &yielded] {
    setpriority(PRIO_PROCESS, id_t(self), 19);
    yielded = true;
  });
  job.work();
  lowered.reset();  // waits for a callback under way
  return yielded;
}

}  // namespace tolvanic
