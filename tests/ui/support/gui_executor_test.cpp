#include "ui/support/gui_executor.h"

#include <QThread>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "async/async_event.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic {
namespace {

// A core executor on a thread of its own.
class CoreThread {
 public:
  CoreThread() : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
  ~CoreThread() {
    work_.reset();
    context_.stop();
    thread_.join();
  }
  asio::io_context::executor_type executor() { return context_.get_executor(); }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

struct Trace {
  std::atomic<std::thread::id> coreRanOn;
  std::thread::id resumedOn;
  std::optional<int> value;
  bool cancelled = false;
  bool done = false;
};

asio::awaitable<int> coreWork(Trace* trace, AsyncEvent* release, int value, CancellationToken token) {
  trace->coreRanOn = std::this_thread::get_id();
  co_await release->wait(token);
  co_return value;
}

asio::awaitable<void> guiSide(Trace* trace, asio::io_context::executor_type core, AsyncEvent* release, int value,
                              CancellationToken token) {
  auto work = [trace, release, value](CancellationToken coreToken) {
    return coreWork(trace, release, value, coreToken);
  };
  try {
    trace->value = co_await awaitCore(core, token, std::move(work));
  } catch (const CancellationError&) {
    trace->cancelled = true;
  }
  trace->resumedOn = std::this_thread::get_id();
  trace->done = true;
}

TEST(GuiExecutor, CoreWorkRunsOnTheCoreAndTheAwaitingTaskResumesOnTheGuiThread) {
  qtTestApp();
  GuiExecutorContext gui;
  CoreThread core;
  AsyncEvent release;
  Trace trace;
  auto body = [&](CancellationToken token) { return guiSide(&trace, core.executor(), &release, 42, token); };
  auto task = spawn(gui.executor(), {}, std::move(body));
  ASSERT_TRUE(runEventsUntil([&] { return trace.coreRanOn.load() != std::thread::id(); }));
  EXPECT_FALSE(trace.done);
  release.set();
  ASSERT_TRUE(runEventsUntil([&] { return trace.done; }));
  EXPECT_EQ(trace.value, 42);
  EXPECT_EQ(trace.coreRanOn.load(), core.id());
  EXPECT_EQ(trace.resumedOn, std::this_thread::get_id());
  EXPECT_EQ(QThread::currentThread(), qtTestApp().thread());
}

TEST(GuiExecutor, CancellingTheGuiTaskReachesTheCoreWork) {
  qtTestApp();
  GuiExecutorContext gui;
  CoreThread core;
  AsyncEvent never;
  Trace trace;
  auto body = [&](CancellationToken token) { return guiSide(&trace, core.executor(), &never, 1, token); };
  auto task = spawn(gui.executor(), {}, std::move(body));
  ASSERT_TRUE(runEventsUntil([&] { return trace.coreRanOn.load() != std::thread::id(); }));
  task.cancel();
  ASSERT_TRUE(runEventsUntil([&] { return trace.done; }));
  EXPECT_TRUE(trace.cancelled);
  EXPECT_FALSE(trace.value);
  EXPECT_EQ(trace.resumedOn, std::this_thread::get_id());
}

TEST(GuiExecutor, WorkPostedFromAnotherThreadRunsOnTheGuiThreadInOrder) {
  qtTestApp();
  GuiExecutorContext gui;
  std::vector<int> seen;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 200; ++i) {
      asio::post(gui.executor(), [&, i] {
        seen.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  poster.join();
  ASSERT_TRUE(runEventsUntil([&] { return seen.size() == 200; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[std::size_t(i)], i);
  for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// Work posted from the GUI thread itself never runs inline: a section between two awaits is never interrupted.
TEST(GuiExecutor, NeverRunsWorkInline) {
  qtTestApp();
  GuiExecutorContext gui;
  bool ran = false;
  asio::post(gui.executor(), [&] { ran = true; });
  EXPECT_FALSE(ran);
  runPendingEvents();
  EXPECT_TRUE(ran);
}

// A service of the context that notes when it has ended.
struct EndProbe final : asio::execution_context::service {
  static inline asio::execution_context::id id;
  EndProbe(asio::execution_context& owner, std::shared_ptr<bool> ended) : service(owner), ended(std::move(ended)) {}
  ~EndProbe() override { *ended = true; }
  void shutdown() override {}
  std::shared_ptr<bool> ended;
};

// Held by a job: when the job ends, notes whether the context's services had ended already, then does `then`.
struct EndWitness {
  EndWitness(std::shared_ptr<bool> servicesEnded, std::vector<bool>* seen, std::function<void()> then)
      : servicesEnded(std::move(servicesEnded)), seen(seen), then(std::move(then)) {}
  EndWitness(const EndWitness&) = delete;
  EndWitness& operator=(const EndWitness&) = delete;
  ~EndWitness() {
    seen->push_back(*servicesEnded);
    if (then) then();
  }
  std::shared_ptr<bool> servicesEnded;
  std::vector<bool>* seen;
  std::function<void()> then;
};

// Queued work that never ran ends with the context, while the context's services still live: a job on a strand of
// the GUI executor holds that strand, whose end reaches into its service. Ending one job may queue another.
TEST(GuiExecutor, WorkLeftQueuedEndsUnrunBeforeTheContextsServices) {
  qtTestApp();
  auto servicesEnded = std::make_shared<bool>(false);
  std::vector<bool> seen;
  bool ran = false;
  {
    GuiExecutorContext gui;
    asio::make_service<EndProbe>(gui.context(), servicesEnded);
    auto witness = [&](std::function<void()> then = {}) {
      return std::make_shared<EndWitness>(servicesEnded, &seen, std::move(then));
    };
    auto queueAnother = [&, executor = gui.executor()] { asio::post(executor, [w = witness(), &ran] { ran = true; }); };
    asio::post(gui.executor(), [w = witness(queueAnother), &ran] { ran = true; });
    asio::post(asio::make_strand(gui.executor()), [w = witness(), &ran] { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(*servicesEnded);
  EXPECT_EQ(seen, (std::vector<bool>{false, false, false}));
}

// Work handed to the executor of a context that has ended is dropped unrun where it is handed over, on any thread:
// the core's results that come after the GUI side has gone.
TEST(GuiExecutor, WorkHandedOverAfterTheContextEndedIsDroppedUnrun) {
  qtTestApp();
  auto servicesEnded = std::make_shared<bool>(false);
  std::vector<bool> seen;
  bool ran = false;
  std::optional<GuiExecutor> kept;
  {
    GuiExecutorContext gui;
    kept = gui.executor();
  }
  std::thread core([&] {
    asio::post(*kept, [w = std::make_shared<EndWitness>(servicesEnded, &seen, nullptr), &ran] { ran = true; });
  });
  core.join();
  runPendingEvents();
  EXPECT_FALSE(ran);
  EXPECT_EQ(seen.size(), 1u) << "the job was kept instead of ended";
}

}  // namespace
}  // namespace tolvanic
