#pragma once
// The bridge between the GUI thread and the core.
//
// Contract:
// - GuiExecutorContext is one object per application, made on the GUI thread before any window and kept until
//   every task that runs on it has ended (the application object owns it). Work still queued when it ends is dropped
//   unrun, before the services of its execution context end.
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
#include <type_traits>
#include <utility>

#include "async/task.h"

namespace tolvanic {

class GuiExecutor;

class GuiExecutorContext : public QObject {
  Q_OBJECT
 public:
  // Must be made on the GUI thread (the thread the QObject belongs to).
  explicit GuiExecutorContext(QObject* parent = nullptr);
  ~GuiExecutorContext() override;

  GuiExecutor executor();
  asio::execution_context& context() { return context_; }

  // Queues `job` for the GUI thread (any thread).
  void post(std::shared_ptr<void> holder, void (*run)(void*));

 private:
  // An execution context this object may shut down and end before its own end.
  class Context : public asio::execution_context {
   public:
    using asio::execution_context::destroy;
    using asio::execution_context::shutdown;
  };

  void dropWaitingJobs();

  Context context_;
  std::atomic<int> waiting_{0};  // jobs queued and neither started nor dropped
};

class GuiExecutor {
 public:
  explicit GuiExecutor(GuiExecutorContext& owner) noexcept : owner_(&owner) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept { return owner_->context(); }
  static constexpr asio::execution::blocking_t::never_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  GuiExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <typename F>
  void execute(F&& f) const {
    using Job = std::decay_t<F>;
    auto job = std::make_shared<Job>(std::forward<F>(f));
    owner_->post(std::move(job), [](void* raw) { (*static_cast<Job*>(raw))(); });
  }

  friend bool operator==(const GuiExecutor& a, const GuiExecutor& b) noexcept { return a.owner_ == b.owner_; }
  friend bool operator!=(const GuiExecutor& a, const GuiExecutor& b) noexcept { return a.owner_ != b.owner_; }

 private:
  GuiExecutorContext* owner_;
};

inline GuiExecutor GuiExecutorContext::executor() { return GuiExecutor(*this); }

/// Runs factory(token) on `core` and resumes the awaiting coroutine on its own executor (see the contract above).
template <typename CoreExecutor, typename Factory>
auto awaitCore(CoreExecutor core, CancellationToken token, Factory factory)
    -> asio::awaitable<typename detail::AwaitableValue<typename detail::FactoryAwaitable<Factory>::type>::type> {
  auto task = spawn(core, token, std::move(factory));
  co_return co_await task.result();
}

}  // namespace tolvanic
