/*
 * Creates either the loop thread or a four-thread pool, and whichever pointer is set decides where
 * work runs.
 */
#include "coordinator/support/test_executor.h"

namespace tolvanic {

std::string testExecutorKindName(TestExecutorKind kind) {
  return kind == TestExecutorKind::singleThread ? "singleThread" : "threadPool";
}

TestExecutor::TestExecutor(TestExecutorKind kind) {
  if (kind == TestExecutorKind::singleThread)
    loop_ = std::make_unique<EventLoopThread>();
  else
    pool_ = std::make_unique<asio::thread_pool>(4);
}

TestExecutor::~TestExecutor() { stop(); }

void TestExecutor::stop() {
  if (loop_) loop_->stop();
  if (pool_) {
    // Stopping first drops handlers still queued, so join() waits only for those already running.
    pool_->stop();
    pool_->join();
  }
}

asio::any_io_executor TestExecutor::executor() {
  if (loop_) return loop_->executor();
  return pool_->get_executor();
}

}  // namespace tolvanic
