#pragma once
// Task handles: spawned coroutines that can be cancelled, awaited or detached.
//
// Contract:
// - spawn(executor, parent, factory) starts `factory(token)` on a strand of `executor` at once. `token` belongs to the
//   task and is a child of `parent`, so cancelling the parent or the task reaches all work the task passes it to.
// - Cancellation is cooperative: cancel() fires the token; the task ends when its code notices (a cancelled sleep,
//   queue pop or cancellable Asio operation throws CancellationError).
// - result() may be awaited from any coroutine, any number of times (a move-only result only once); it completes on
//   the awaiting coroutine's executor once the task has ended, and rethrows what the task threw.
// - A Task is a move-only owner. Dropping it without detach() cancels the task and reports its error (if any, and if
//   nobody awaited it) like a detached task. detach(label) lets the task run on; an exception it ends with, other than
//   CancellationError, goes to the detached-error reporter (standard error by default; the application's composition
//   logs it): never lost silently. A label names the task's area first where that area logs on a channel of its own
//   ("proxy: ", "sync: ").
// - The task's coroutine must not capture by reference anything that may die before it ends.

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "async/cancellation.h"
#include "async/detail/waiters.h"

namespace tolvanic {

/// Receives the errors of detached tasks: the task's label and what it threw.
using DetachedErrorReporter = std::function<void(std::string_view label, std::exception_ptr error)>;

/// Replaces the reporter for errors of detached tasks (process-wide; an empty function restores the default, which
/// writes one line to standard error). Returns the previous reporter.
DetachedErrorReporter setDetachedErrorReporter(DetachedErrorReporter reporter);

/// Reports `error` through the current reporter. CancellationError is not reported (a cancelled task is no fault).
void reportDetachedError(std::string_view label, std::exception_ptr error) noexcept;

namespace detail {

template <typename T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
class TaskState {
 public:
  explicit TaskState(const CancellationToken& parent) : source_(parent), waiters_(mutex_) {}

  CancellationToken token() const { return source_.token(); }
  void cancel() { source_.cancel(); }

  bool isDone() const {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
  }

  void finish(std::variant<std::exception_ptr, TaskValue<T>> outcome) {
    std::unique_lock lock(mutex_);
    outcome_ = std::move(outcome);
    auto woken = waiters_.takeAll();
    const bool report = detached_ && !observed_;
    lock.unlock();
    for (auto& waiter : woken) waiter.complete(nullptr);
    if (report) reportError();
  }

  void detach(std::string label) {
    std::unique_lock lock(mutex_);
    detached_ = true;
    label_ = std::move(label);
    const bool report = outcome_.has_value() && !observed_;
    lock.unlock();
    if (report) reportError();
  }

  template <typename Handler>
  void whenDone(Handler&& handler) {
    std::unique_lock lock(mutex_);
    if (outcome_) {
      lock.unlock();
      PendingCompletion<std::exception_ptr>(std::forward<Handler>(handler)).complete(nullptr);
      return;
    }
    waiters_.add(lock, std::forward<Handler>(handler), CancellationToken{});
  }

  TaskValue<T> take() {
    std::lock_guard lock(mutex_);
    observed_ = true;
    if (auto* error = std::get_if<std::exception_ptr>(&*outcome_)) std::rethrow_exception(*error);
    auto& value = std::get<TaskValue<T>>(*outcome_);
    if constexpr (std::is_copy_constructible_v<TaskValue<T>>) {
      return value;
    } else {
      if (taken_) throw std::logic_error("the result of this task was already taken");
      taken_ = true;
      return std::move(value);
    }
  }

 private:
  void reportError() {
    if (auto* error = std::get_if<std::exception_ptr>(&*outcome_)) reportDetachedError(label_, *error);
  }

  mutable std::mutex mutex_;
  CancellationSource source_;
  WaiterQueue<std::exception_ptr> waiters_;
  std::optional<std::variant<std::exception_ptr, TaskValue<T>>> outcome_;
  bool detached_ = false;
  bool observed_ = false;
  bool taken_ = false;
  std::string label_;
};

template <typename T>
asio::awaitable<T> awaitTask(std::shared_ptr<TaskState<T>> state) {
  auto* raw = state.get();  // `state` keeps it alive; see the note in async/actor.h on lambdas in co_await
  auto initiation = [raw](auto handler) { raw->whenDone(std::move(handler)); };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(initiation,
                                                                                          asio::use_awaitable);
  if constexpr (std::is_void_v<T>) {
    state->take();
  } else {
    co_return state->take();
  }
}

}  // namespace detail

template <typename T>
class Task;

/// A copyable view of a task: cancel it, test it, await it. Dropping a handle does nothing to the task, so an owner
/// that must not outlive its work (a view model) keeps handles and lets the task run detached.
template <typename T>
class TaskHandle {
 public:
  TaskHandle() = default;

  bool valid() const noexcept { return state_ != nullptr; }
  bool isDone() const { return state_->isDone(); }
  void cancel() const { state_->cancel(); }
  bool isCancelled() const { return state_->token().isCancelled(); }
  CancellationToken token() const { return state_->token(); }
  /// Waits for the task to end; returns its value or rethrows its exception.
  asio::awaitable<T> result() const { return detail::awaitTask<T>(state_); }

  /// Handles are equal when they name the same task.
  friend bool operator==(const TaskHandle& a, const TaskHandle& b) noexcept { return a.state_ == b.state_; }

 private:
  friend class Task<T>;
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <typename T>
class Task {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Task() { abandon(); }

  /// False for a default-constructed, moved-from or detached handle.
  bool valid() const noexcept { return state_ != nullptr; }
  bool isDone() const { return state_->isDone(); }
  /// Fires the task's token. The task still has to end; await result() to know when it has.
  void cancel() const { state_->cancel(); }
  /// The task's own token (a child of the parent given to spawn).
  CancellationToken token() const { return state_->token(); }

  /// Waits for the task to end; returns its value or rethrows its exception.
  asio::awaitable<T> result() const { return detail::awaitTask<T>(state_); }

  /// A copyable view of this task (see TaskHandle); valid after detach().
  TaskHandle<T> handle() const { return TaskHandle<T>(state_); }

  /// Lets the task run on without an owner; its error (other than cancellation) is reported under `label`.
  void detach(std::string label) {
    if (auto state = std::exchange(state_, nullptr)) state->detach(std::move(label));
  }

 private:
  void abandon() {
    if (auto state = std::exchange(state_, nullptr)) {
      state->cancel();
      state->detach("abandoned task");
    }
  }

  std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {
template <typename Factory>
using FactoryAwaitable =
    std::conditional_t<std::is_invocable_v<Factory&, CancellationToken>,
                       std::invoke_result<Factory&, CancellationToken>, std::invoke_result<Factory&>>;
template <typename A>
struct AwaitableValue;
template <typename T, typename E>
struct AwaitableValue<asio::awaitable<T, E>> {
  using type = T;
};
}  // namespace detail

/// Starts `factory(token)` (or `factory()`), which returns asio::awaitable<T>, on a new strand of `executor`.
template <typename Executor, typename Factory>
auto spawn(const Executor& executor, const CancellationToken& parent, Factory factory)
    -> Task<typename detail::AwaitableValue<typename detail::FactoryAwaitable<Factory>::type>::type> {
  using T = typename detail::AwaitableValue<typename detail::FactoryAwaitable<Factory>::type>::type;
  auto state = std::make_shared<detail::TaskState<T>>(parent);
  asio::co_spawn(
      asio::make_strand(executor),
      [state, factory = std::move(factory)]() mutable -> asio::awaitable<void> {
        std::variant<std::exception_ptr, detail::TaskValue<T>> outcome;
        try {
          auto body = [&] {
            if constexpr (std::is_invocable_v<Factory&, CancellationToken>) {
              return factory(state->token());
            } else {
              return factory();
            }
          };
          if constexpr (std::is_void_v<T>) {
            co_await body();
            outcome.template emplace<1>();
          } else {
            outcome.template emplace<1>(co_await body());
          }
        } catch (...) {
          outcome.template emplace<0>(std::current_exception());
        }
        state->finish(std::move(outcome));
      },
      asio::detached);
  return Task<T>(std::move(state));
}

}  // namespace tolvanic
