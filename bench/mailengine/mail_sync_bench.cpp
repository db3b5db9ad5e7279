// First sync of 10,000 INBOX messages of real mail's shapes and sizes (bench/support/real_mail.h) from a local Dovecot
// into a fresh SQLite store: once through the account's proxy route (loopback listener, forwarder, microsocks as the
// manual SOCKS5 node) and once dialled directly. Prints messages per second for both and the ratio, which is the route's cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mailengine/account_sync_coordinator.h"
#include "mailengine/mail_road.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/message_repository.h"
#include "support/real_mail.h"

namespace tolvanic {
namespace {

constexpr int kMessages = 10000;

struct Setup : MailRoad {
  std::map<bool, double> seconds;  // routed → seconds of the last run
  int run = 0;
};
Setup* setup = nullptr;

// One first sync into a new database, connecting through the route or to the server's own port; the number of
// messages stored. Only the connect and the sync are timed.
std::size_t syncOnce(Setup& s, bool routed) {
  const auto folder = s.temp.path() / ("store-" + std::to_string(++s.run));
  std::filesystem::create_directories(folder);
  auto database = AppDatabase::open(folder / AppDatabase::fileName);
  AccountRepository accounts(database.writer);
  s.loop.run([&] { return accounts.saveAccount(s.account); });
  auto repository = std::make_shared<MessageRepository>(
      database.writer, [](Uuid) -> asio::awaitable<std::optional<std::uint64_t>> { co_return 0; });
  auto sync = AccountSyncCoordinator::wired(
      s.loop.executor(), s.client, repository, [] { return Timestamp::now(); },
      [](Uuid id) -> asio::awaitable<AccountOperationToken> {
        co_return AccountOperationToken{id, 0};
      });

  const auto started = std::chrono::steady_clock::now();
  if (routed) {
    s.connect();
  } else {
    s.connectDirectly();
  }
  const auto result = s.loop.run([&] { return sync->reconcileInbox(s.account.id); });
  s.seconds[routed] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  s.loop.run([&] { return s.client->disconnect(s.account.id); });
  if (routed) s.loop.run([&] { return s.manager->stopSession(s.account.id); });
  return result.insertedMessages.size();
}

void FirstSync(benchmark::State& state, bool routed) {
  double seconds = 0;
  std::size_t synced = 0;
  for (auto _ : state) {
    synced = syncOnce(*setup, routed);
    seconds += setup->seconds[routed];
    state.SetIterationTime(setup->seconds[routed]);
  }
  if (synced != kMessages) state.SkipWithError("wrong number of messages synced");
  state.counters["messages/s"] = double(kMessages) * static_cast<double>(state.iterations()) / seconds;
}

void RoutedFirstSync(benchmark::State& state) { FirstSync(state, true); }
void DirectFirstSync(benchmark::State& state) { FirstSync(state, false); }

BENCHMARK(RoutedFirstSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(DirectFirstSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tolvanic::Setup setup;
  tolvanic::setup = &setup;
  setup.dovecot.seedInbox(tolvanic::realMailbox(tolvanic::kMessages));
  tolvanic::syncOnce(setup, false);  // Dovecot indexes the new mailbox once, outside the figures
  benchmark::RunSpecifiedBenchmarks();
  const double routed = setup.seconds[true];
  const double direct = setup.seconds[false];
  if (routed > 0 && direct > 0)
    std::printf("last run: routed %.0f messages/s, direct %.0f messages/s, routed/direct %.2f\n",
                tolvanic::kMessages / routed, tolvanic::kMessages / direct, direct / routed);
  benchmark::Shutdown();
  return 0;
}
