#pragma once

#include <cstdint>
#include <optional>

#include "async/task.h"

namespace tolvanic {

// Fences one stream of the workspace's asynchronous work: the latest started request wins, whatever order the
// answers come in. A task captures the generation it was started under and applies its result only while it is
// still current.
class GenerationGuard {
 public:
  std::int64_t generation() const { return generation_; }
  const std::optional<TaskHandle<void>>& task() const { return task_; }

  // Supersedes the current request: a new generation; the current task is cancelled and forgotten.
  std::int64_t advance() {
    ++generation_;
    if (auto task = std::exchange(task_, std::nullopt)) task->cancel();
    return generation_;
  }

  void track(TaskHandle<void> task) { task_ = std::move(task); }

 private:
  std::int64_t generation_ = 0;
  std::optional<TaskHandle<void>> task_;
};

}  // namespace tolvanic
