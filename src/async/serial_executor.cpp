/*
 * Jobs run on one thread that drives an io_context, whose work guard keeps run() from returning
 * while the queue is empty. stop() drops the guard, so run() returns once the queued jobs are
 * done, and then joins.
 */
#include "async/serial_executor.h"

#include <pthread.h>

#include <stdexcept>

#include "async/task.h"

namespace tolvanic {

SerialExecutor::SerialExecutor(std::string name) : context_(1), work_(asio::make_work_guard(context_)) {
  thread_ = std::thread([this, name = std::move(name)] {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    context_.run();
  });
}

SerialExecutor::~SerialExecutor() { stop(); }

void SerialExecutor::post(std::string label, std::function<void()> job) {
  if (stopped_.load()) throw std::logic_error("job submitted to a stopped serial executor");
  asio::post(context_, [label = std::move(label), job = std::move(job)] {
    // An exception that escaped the job would leave run() and end the process through
    // std::terminate.
    try {
      job();
    } catch (...) {
      reportDetachedError(label, std::current_exception());
    }
  });
}

SerialExecutor::executor_type SerialExecutor::executor() {
  if (stopped_.load()) throw std::logic_error("job submitted to a stopped serial executor");
  return context_.get_executor();
}

bool SerialExecutor::isCurrentThread() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

void SerialExecutor::stop() {
  // Only the first call goes on, so the destructor may follow an explicit stop().
  if (stopped_.exchange(true)) return;
  work_.reset();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tolvanic
