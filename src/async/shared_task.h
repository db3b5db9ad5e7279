#pragma once
// A task that several callers await together: the first caller starts it, later ones join it, and all of them get
// its one outcome.
//
// Contract:
// - start(executor, factory) starts `factory(token)` (returning asio::awaitable<T>) at once, as spawn() does. The
//   token is the task's own: no caller's token reaches the work.
// - join(token) waits for the task's end and returns its value (a copy) or rethrows its exception, to every joiner
//   alike. A joiner whose token is cancelled first leaves with CancellationError; the others keep waiting.
// - When every joiner has left before the task ended, nobody wants its outcome: the task's token is cancelled and
//   the task is abandoned(). A task nobody has joined yet is never cancelled. Joining an abandoned task still waits
//   for its end (its outcome is then most likely CancellationError): callers that want the work done start another.
// - ended(token) waits for the end without joining: it neither keeps the task wanted nor sees its outcome.
// - The task runs to its end whoever holds the SharedTask; its outcome goes only to its joiners.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "async/async_event.h"
#include "async/attempt.h"
#include "async/cancellation.h"
#include "async/task.h"

namespace tolvanic {

template <typename T>
class SharedTask : public std::enable_shared_from_this<SharedTask<T>> {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  template <typename Executor, typename Factory>
  static std::shared_ptr<SharedTask> start(const Executor& executor, Factory factory) {
    std::shared_ptr<SharedTask> shared(new SharedTask());
    auto run = [shared, factory = std::move(factory)](CancellationToken token) mutable -> asio::awaitable<void> {
      std::variant<std::exception_ptr, Value> outcome;
      try {
        if constexpr (std::is_void_v<T>) {
          co_await factory(std::move(token));
          outcome.template emplace<1>();
        } else {
          outcome.template emplace<1>(co_await factory(std::move(token)));
        }
      } catch (...) {
        outcome.template emplace<0>(std::current_exception());
      }
      shared->finish(std::move(outcome));
    };
    spawn(executor, shared->source_.token(), std::move(run)).detach("shared task");
    return shared;
  }

  SharedTask(const SharedTask&) = delete;
  SharedTask& operator=(const SharedTask&) = delete;

  bool isDone() const { return done_.isSet(); }
  bool abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }

  asio::awaitable<T> join(CancellationToken token) {
    auto self = this->shared_from_this();  // kept alive while joined
    {
      std::lock_guard lock(mutex_);
      ++joiners_;
    }
    auto waiting = done_.wait(token);
    const auto waited = co_await attempt(std::move(waiting));
    bool abandon = false;
    {
      std::lock_guard lock(mutex_);
      --joiners_;
      abandon = waited.error && joiners_ == 0 && !outcome_;
      if (abandon) abandoned_ = true;
    }
    if (abandon) source_.cancel();
    if (waited.error) std::rethrow_exception(waited.error);
    std::lock_guard lock(mutex_);
    if (auto* error = std::get_if<std::exception_ptr>(&*outcome_)) std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<T>) co_return std::get<Value>(*outcome_);
  }

  asio::awaitable<void> ended(CancellationToken token) {
    auto self = this->shared_from_this();
    co_await done_.wait(std::move(token));
  }

 private:
  SharedTask() = default;

  void finish(std::variant<std::exception_ptr, Value> outcome) {
    {
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
    }
    done_.set();
  }

  mutable std::mutex mutex_;
  CancellationSource source_;
  AsyncEvent done_;
  int joiners_ = 0;
  bool abandoned_ = false;
  std::optional<std::variant<std::exception_ptr, Value>> outcome_;
};

}  // namespace tolvanic
