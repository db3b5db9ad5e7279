#include "async/actor.h"

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>
#include <memory>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

// A small actor: a journal of entries and a counter, touched only on its strand.
class Journal : public Actor, public std::enable_shared_from_this<Journal> {
 public:
  using Actor::Actor;

  // Writes "start", waits for `gate`, then writes "end": the wait is a point where other calls may run.
  // The member form of the hop: no closure, the actor kept alive by the kit.
  asio::awaitable<void> record(std::string name, std::shared_ptr<AsyncEvent> gate) {
    return runOnStrand(&Journal::recordOnStrand, std::move(name), std::move(gate));
  }

  asio::awaitable<void> increment() {
    return callOnStrand([self = shared_from_this()] {
      EXPECT_TRUE(self->isOnStrand());
      ++self->count_;
    });
  }

  asio::awaitable<std::vector<std::string>> entries() {
    return callOnStrand([self = shared_from_this()] { return self->entries_; });
  }
  asio::awaitable<int> count() {
    return callOnStrand([self = shared_from_this()] { return self->count_; });
  }

 private:
  asio::awaitable<void> recordOnStrand(std::string name, std::shared_ptr<AsyncEvent> gate) {
    EXPECT_TRUE(isOnStrand());
    entries_.push_back("start " + name);
    co_await gate->wait();
    entries_.push_back("end " + name);
  }

  std::vector<std::string> entries_;
  int count_ = 0;
};

TEST(Actor, AnotherCallRunsWhileOneWaits) {
  asio::thread_pool pool(4);
  auto journal = std::make_shared<Journal>(pool.get_executor());
  auto gate = std::make_shared<AsyncEvent>();
  auto first = spawn(pool.get_executor(), {}, [=] { return journal->record("A", gate); });
  // B must be able to start while A is suspended at its await on the strand.
  auto second = spawn(pool.get_executor(), {}, [=]() -> asio::awaitable<void> {
    for (;;) {
      auto entries = co_await journal->entries();
      if (!entries.empty()) break;
    }
    co_await journal->record("B", gate);
  });
  runOnExecutor(pool.get_executor(), [&]() -> asio::awaitable<void> {
    while ((co_await journal->entries()).size() < 2) {
    }
    gate->set();
    co_await first.result();
    co_await second.result();
  });
  auto entries = runOnExecutor(pool.get_executor(), [&] { return journal->entries(); });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], "start A");
  EXPECT_EQ(entries[1], "start B");
}

TEST(Actor, CallsFromManyThreadsAreSerialised) {
  asio::thread_pool pool(4);
  auto journal = std::make_shared<Journal>(pool.get_executor());
  std::vector<Task<void>> callers;
  for (int i = 0; i < 200; ++i) {
    callers.push_back(spawn(pool.get_executor(), {}, [=]() -> asio::awaitable<void> {
      for (int j = 0; j < 10; ++j) co_await journal->increment();
    }));
  }
  runOnExecutor(pool.get_executor(), [&]() -> asio::awaitable<void> {
    for (auto& caller : callers) co_await caller.result();
  });
  EXPECT_EQ(runOnExecutor(pool.get_executor(), [&] { return journal->count(); }), 2000);
}

TEST(Actor, MemberHopKeepsTheActorAliveUntilTheMemberEnds) {
  asio::thread_pool pool(2);
  auto journal = std::make_shared<Journal>(pool.get_executor());
  std::weak_ptr<Journal> weak = journal;
  auto gate = std::make_shared<AsyncEvent>();
  Journal* raw = journal.get();  // only the hop may own the actor
  auto recording = spawn(pool.get_executor(), CancellationToken(), [raw, gate] { return raw->record("A", gate); });
  runOnExecutor(pool.get_executor(), [&]() -> asio::awaitable<void> {
    while ((co_await journal->entries()).empty()) {
    }
  });
  journal.reset();
  EXPECT_FALSE(weak.expired());  // the suspended member still owns its actor
  gate->set();
  runOnExecutor(pool.get_executor(), [&] { return recording.result(); });
  pool.join();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tolvanic
