#pragma once
// Threads that run posted work newest first, for work where only what was asked last is wanted and what came before
// is cancelled as the next is asked (the reader's documents). Work still waiting when its token is cancelled is
// handed to a thread all the same and is to check the token itself. A thread is added whenever none is free and
// fewer than `wantedThreads` hold work whose token is not cancelled, up to `mostThreads`, so work nobody wants any
// more never holds up work that is wanted; a thread whose work is cancelled lowers its priority and ends with it.
// The threads live for the process: a pool is made once and never destroyed.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "async/cancellation.h"

namespace tolvanic {

class NewestFirstPool {
 public:
  NewestFirstPool(std::size_t wantedThreads, std::size_t mostThreads);
  NewestFirstPool(const NewestFirstPool&) = delete;
  NewestFirstPool& operator=(const NewestFirstPool&) = delete;

  void post(std::function<void()> work, CancellationToken token);
  // How many threads the pool has started and still holds.
  std::size_t threads();

 private:
  struct Job {
    std::function<void()> work;
    CancellationToken token;
  };

  void serve();
  // Under the lock: starts a thread when none is free and too few hold wanted work (see above); whether it did.
  bool startsThread();
  static bool runYieldingOnCancel(Job& job);

  const std::size_t wantedThreads_;
  const std::size_t mostThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Job> waiting_;              // the newest last
  std::list<CancellationToken> running_;  // the tokens of the work under way
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

}  // namespace tolvanic
