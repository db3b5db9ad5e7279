#pragma once
// The bridge between the GUI thread and the core.
//
// Contract:
// - GuiExecutorContext is one object per application, made on the GUI thread before any window and kept until
//   every window's task has ended (the application object owns it). Work still queued when it ends is dropped
//   unrun, before the services of its execution context shut down.
// - Work handed to an executor of a context that has ended is dropped unrun at once, on the thread that hands it
//   over: core work that completes, or is ended unrun, after the GUI side has gone (a shell and its environment ended
//   in either order) never reaches it. The execution context itself lives while any executor of it does.
// - GuiExecutor is an Asio executor whose work runs on the GUI thread, always through the Qt event queue (never
//   inline), in the order it was submitted; so a GUI coroutine's section between two awaits runs uninterrupted.
// - GUI tasks are the kit's tasks: spawn(gui.executor(), token, factory) runs a coroutine on the GUI thread that
//   may be cancelled, awaited and detached, and awaits core operations directly: an actor's operation runs on its
//   strand and resumes the caller on the GUI thread.
// - awaitCore(core, token, factory) runs factory(childToken) on the core executor for work that is not an actor
//   operation, and resumes the awaiting GUI coroutine on the GUI thread. Cancelling `token` reaches the core work
//   through its child token; the await still ends only when the core work does (cancellation is cooperative).

#include <QObject>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "async/task.h"

namespace tolvanic {

class GuiExecutor;

namespace detail {

// What a context's executors share with it: where to queue work while the context lives, and its execution context,
// which lives on with the last executor.
class GuiExecutorState {
 public:
  explicit GuiExecutorState(QObject* owner) : owner_(owner) {}

  asio::execution_context& context() { return context_; }
  // Queues the job for the owner's thread, or ends it unrun here when the owner has gone.
  void post(std::shared_ptr<void> holder, void (*run)(void*));
  // From now on every job handed over ends unrun; returns once no hand-over is under way.
  void close();
  // Ends the jobs queued for `receiver` and not started; on its thread.
  void dropWaitingJobs(QObject* receiver);
  void shutdownServices() { context_.shutdown(); }

 private:
  class Context : public asio::execution_context {
   public:
    using asio::execution_context::shutdown;
  };

  std::mutex mutex_;
  QObject* owner_;               // none once closed
  std::atomic<int> waiting_{0};  // jobs queued and neither started nor dropped
  Context context_;
};

}  // namespace detail

class GuiExecutorContext : public QObject {
  Q_OBJECT
 public:
  // Must be made on the GUI thread (the thread the QObject belongs to).
  explicit GuiExecutorContext(QObject* parent = nullptr);
  ~GuiExecutorContext() override;

  GuiExecutor executor();
  asio::execution_context& context() { return state_->context(); }

 private:
  std::shared_ptr<detail::GuiExecutorState> state_;
};

class GuiExecutor {
 public:
  explicit GuiExecutor(std::shared_ptr<detail::GuiExecutorState> state) noexcept : state_(std::move(state)) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept { return state_->context(); }
  static constexpr asio::execution::blocking_t::never_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  GuiExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <typename F>
  void execute(F&& f) const {
    using Job = std::decay_t<F>;
    auto job = std::make_shared<Job>(std::forward<F>(f));
    state_->post(std::move(job), [](void* raw) { (*static_cast<Job*>(raw))(); });
  }

  friend bool operator==(const GuiExecutor& a, const GuiExecutor& b) noexcept { return a.state_ == b.state_; }
  friend bool operator!=(const GuiExecutor& a, const GuiExecutor& b) noexcept { return a.state_ != b.state_; }

 private:
  std::shared_ptr<detail::GuiExecutorState> state_;
};

inline GuiExecutor GuiExecutorContext::executor() { return GuiExecutor(state_); }

/// Runs factory(token) on `core` and resumes the awaiting coroutine on its own executor (see the contract above).
template <typename CoreExecutor, typename Factory>
auto awaitCore(CoreExecutor core, CancellationToken token, Factory factory)
    -> asio::awaitable<typename detail::AwaitableValue<typename detail::FactoryAwaitable<Factory>::type>::type> {
  auto task = spawn(core, token, std::move(factory));
  co_return co_await task.result();
}

}  // namespace tolvanic
