// Figures of the message store: reconciliation throughput and the time of one page of the main list.
// The bar: a page well under one frame (16 ms) at 100,000 messages; a 10,000-message reconcile under a second.

#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/mailbox_repository.h"
#include "store/message_repository.h"
#include "support/temp_dir.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace tolvanic {
namespace {

template <class T>
T awaitOn(asio::awaitable<T> operation) {
  asio::io_context context;
  auto future = asio::co_spawn(context, std::move(operation), asio::use_future);
  context.run();
  return future.get();
}

const char* const words[] = {"invoice", "meeting", "report",   "holiday", "project",  "budget", "travel",   "lunch",
                             "release", "review",  "contract", "update",  "question", "photos", "delivery", "security"};

Uuid accountNumber(int n) {
  Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

MessageSummary benchMessage(const MailboxKey& mailbox, std::uint32_t uidValidity, std::uint32_t uid, bool isRead) {
  MessageSummary summary;
  summary.key = MessageKey(mailbox, uidValidity, uid);
  summary.subject = std::string(words[uid % 16]) + " " + words[(uid / 16) % 16] + " #" + std::to_string(uid);
  summary.senderDisplayName = std::string("Sender ") + words[(uid / 3) % 16];
  summary.senderAddress = std::string(words[(uid / 5) % 16]) + "@example.com";
  summary.recipientSummary = "me@example.com";
  summary.receivedAt = Timestamp::fromReferenceSeconds(800000000 + uid * 37.0 + (uid % 3));
  summary.snippet = std::string("Hello, about the ") + words[(uid / 7) % 16] + " we discussed last week.";
  summary.isRead = isRead;
  summary.messageID = "<" + std::to_string(uid) + "@example.com>";
  return summary;
}

MailboxRemoteSnapshot benchSnapshot(const MailboxKey& mailbox, std::uint32_t count, bool isRead) {
  std::vector<MessageSummary> messages;
  std::set<std::uint32_t> window;
  for (std::uint32_t uid = 1; uid <= count; ++uid) {
    messages.push_back(benchMessage(mailbox, 1, uid, isRead));
    window.insert(uid);
  }
  return MailboxRemoteSnapshot(mailbox, 1, count + 1, std::move(messages), std::move(window),
                               Timestamp::fromReferenceSeconds(0), Timestamp::now());
}

struct Store {
  TempDir folder;
  AppDatabase database = AppDatabase::open(folder.path() / AppDatabase::fileName);
  MessageRepository messages{database.writer};

  void addAccount(const Uuid& id, int n) {
    MailAccount account;
    account.id = id;
    account.emailAddress = "user" + std::to_string(n) + "@example.com";
    AccountRepository accounts(database.writer);
    awaitOn(accounts.saveAccount(account));
  }
};

void reportMillisecondsPer(benchmark::State& state, double totalMilliseconds, const char* name) {
  state.counters[name] = benchmark::Counter(totalMilliseconds, benchmark::Counter::kAvgIterations);
}

// 10,000 messages into an empty mailbox (a fresh database each round) and into one holding the previous 10,000
// (the second round of a sync: every row upserted, flags changed).
void BM_ReconcileSnapshot(benchmark::State& state) {
  const bool previouslyHeld = state.range(0) != 0;
  constexpr std::uint32_t count = 10000;
  double milliseconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    const Uuid id = accountNumber(1);
    store->addAccount(id, 1);
    const MailboxKey inbox(id, MailboxNamespaceKind::personal, "INBOX");
    if (previouslyHeld) {
      awaitOn(store->messages.reconcileRemoteSnapshot(benchSnapshot(inbox, count, false), {id, 0}));
    }
    auto snapshot = benchSnapshot(inbox, count, previouslyHeld);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    awaitOn(store->messages.reconcileRemoteSnapshot(std::move(snapshot), {id, 0}));
    milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
  reportMillisecondsPer(state, milliseconds, "ms_per_reconcile");
}
BENCHMARK(BM_ReconcileSnapshot)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"previous"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// 100,000 messages in 5 accounts, each account's inbox canonical for its role, built once.
Store& largeStore() {
  static const std::unique_ptr<Store> store = [] {
    auto made = std::make_unique<Store>();
    MailboxRepository catalogue(made->database.writer);
    for (int n = 1; n <= 5; ++n) {
      const Uuid id = accountNumber(n);
      made->addAccount(id, n);
      const MailboxKey inbox(id, MailboxNamespaceKind::personal, "INBOX");
      MailboxDescriptor descriptor;
      descriptor.key = inbox;
      descriptor.displayName = "Inbox";
      descriptor.role = MailboxRole::inbox;
      descriptor.roleSource = MailboxRoleSource::specialUse;
      descriptor.isSelectable = true;
      awaitOn(catalogue.mergeMailboxCatalog(id, {descriptor}, Timestamp::now()));
      awaitOn(made->messages.reconcileRemoteSnapshot(benchSnapshot(inbox, 20000, n % 2 == 0), {id, 0}));
    }
    return made;
  }();
  return *store;
}

// The inboxes of all five accounts, newest first, 100 to a page.
MessageQuery unifiedInbox(std::optional<std::string> search, std::optional<MessageCursor> cursor) {
  return MessageQuery(AccountScope::allAccounts(), MailboxTarget::aggregate(AggregatableMailboxRole::inbox),
                      std::move(search), MessageFilter::none, MessageSort::newestFirst, std::move(cursor),
                      MessageQuery::defaultLimit);
}

void runPages(benchmark::State& state, std::optional<std::string> search, int precedingPages) {
  auto& store = largeStore();
  std::optional<MessageCursor> cursor;
  for (int i = 0; i < precedingPages; ++i) {
    cursor = awaitOn(store.messages.queryMessages(unifiedInbox(search, cursor))).nextCursor;
  }
  double milliseconds = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto page = awaitOn(store.messages.queryMessages(unifiedInbox(search, cursor)));
    milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rows = page.items.size();
  }
  reportMillisecondsPer(state, milliseconds, "ms_per_page");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  state.counters["rows"] = static_cast<double>(rows);
  if (store.messages.ftsUnavailable()) {
    state.SkipWithError("full-text search fell back to LIKE");
  }
}

void BM_UnifiedInboxFirstPage(benchmark::State& state) { runPages(state, std::nullopt, 0); }
void BM_UnifiedInboxTwentiethPage(benchmark::State& state) { runPages(state, std::nullopt, 19); }
void BM_UnifiedInboxFullTextSearch(benchmark::State& state) { runPages(state, "invoice", 0); }
void BM_UnifiedInboxFullTextSearchTwoWords(benchmark::State& state) { runPages(state, "budget travel", 0); }
void BM_UnifiedInboxFullTextSearchRareTerm(benchmark::State& state) { runPages(state, "#12345", 0); }

BENCHMARK(BM_UnifiedInboxFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnifiedInboxTwentiethPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnifiedInboxFullTextSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnifiedInboxFullTextSearchTwoWords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnifiedInboxFullTextSearchRareTerm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
