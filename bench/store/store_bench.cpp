// Figures of the message store: reconciliation throughput, the time of one page of the main list (alone and while
// other mailboxes sync), a common-word search, the conversation of a selected message and small writes per second.
// The bars: a page well under one frame (16 ms) at 100,000 messages, also at the 99th percentile while
// 10,000-message reconciliations write into the mailboxes it shows; a common-word search page under 20 ms; a
// 10,000-message reconcile under 0.3 s into an empty mailbox, at least a third of the speed of its floor (the same
// rows inserted bare); a later sync's reconcile with 1% changed under 0.1 s at 10,000 messages and under 0.15 s at
// 200,000 (the curve over the mailbox's size, --mailbox_sizes=N,N,... to choose the sizes); a conversation lookup
// under 5 ms in an account of 100,000; a mark-as-read started as a reconciliation returns under 16 ms (it must not
// wait behind that reconciliation's log copy). The reconciliation figures are printed against their goals at the
// end, each the median of its rounds, and the mark-as-read as the median and the longest of its rounds (the goal is
// the longest's), beside the reconciliation and the mark-as-read together: what the user waits for.

#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/mailbox_repository.h"
#include "store/message_repository.h"
#include "store/outbox_repository.h"
#include "store/sql.h"
#include "support/seeded_messages.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace tolvanic {
namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) {
    return 0;
  }
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

double median(std::vector<double> samples) {
  if (samples.empty()) {
    return 0;
  }
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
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

// Reconciliation times of the rounds, by name, for the lines printed against the goals after the figures (their
// medians: on a busy machine one round that waited for the processor would move a mean far).
std::map<std::string, std::vector<double>>& reconcileFigures() {
  static std::map<std::string, std::vector<double>> times;
  return times;
}

std::string mailboxSizeName(std::uint32_t count) { return std::to_string(count / 1000) + "k"; }

// What the user waits for right after a reconciliation: marking one message read, started as the reconciliation
// returns, while that reconciliation's log is being copied; and the two together.
struct NextWriteRounds {
  std::vector<double> write;
  std::vector<double> withReconcile;
};

std::map<std::string, NextWriteRounds>& nextWriteFigures() {
  static std::map<std::string, NextWriteRounds> times;
  return times;
}

void timeNextWrite(Store& store, const MessageKey& message, const std::string& after, double reconcileMilliseconds) {
  const auto start = std::chrono::steady_clock::now();
  awaitOn(store.messages.setMessageRead(message, true));
  auto& rounds = nextWriteFigures()[after];
  rounds.write.push_back(millisecondsSince(start));
  rounds.withReconcile.push_back(reconcileMilliseconds + rounds.write.back());
}

// 10,000 messages into an empty mailbox (a fresh database each round), and into one holding the previous 10,000 of
// which all changed (every message read since).
void BM_ReconcileSnapshot(benchmark::State& state) {
  const bool previouslyHeld = state.range(0) != 0;
  constexpr std::uint32_t count = 10000;
  double milliseconds = 0;
  auto& rounds = reconcileFigures()[previouslyHeld ? "all changed of 10k" : "10k into an empty mailbox"];
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    const Uuid id = accountNumber(1);
    store->addAccount(id, 1);
    const MailboxKey inbox(id, MailboxNamespaceKind::personal, "INBOX");
    auto snapshot = benchSnapshot(inbox, count, false);
    if (previouslyHeld) {
      awaitOn(store->messages.reconcileRemoteSnapshot(snapshot, {id, 0}));
      snapshot = benchSnapshot(inbox, count, true);
      // The log copy of the first round is the first round's.
      awaitOn(store->database.writer->logCopied());
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    awaitOn(store->messages.reconcileRemoteSnapshot(std::move(snapshot), {id, 0}));
    rounds.push_back(millisecondsSince(start));
    milliseconds += rounds.back();
    state.PauseTiming();
    timeNextWrite(*store, MessageKey(inbox, 1, 1), previouslyHeld ? "all changed of 10k" : "10k into an empty mailbox",
                  rounds.back());
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
  reportMillisecondsPer(state, milliseconds, "ms_per_reconcile");
  state.counters["median_ms"] = median(rounds);
}
BENCHMARK(BM_ReconcileSnapshot)
    ->Arg(0)
    ->Arg(100)
    ->ArgNames({"changed_percent"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The later syncs of a mailbox of `messages` summaries (the first argument): each round reconciles the mailbox's
// snapshot with 1% of its messages changed since the previous round (every 100th message read, then unread again).
// The mailbox is filled once, outside the figures.
void BM_ReconcileOnePercentChanged(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  auto store = std::make_unique<Store>();
  const Uuid id = accountNumber(1);
  store->addAccount(id, 1);
  const MailboxKey inbox(id, MailboxNamespaceKind::personal, "INBOX");
  const MailboxRemoteSnapshot unread = benchSnapshot(inbox, count, false);
  std::vector<MessageSummary> messages = unread.messages();
  for (auto& message : messages) {
    message.isRead = message.key.uid() % 100 == 0;
  }
  const MailboxRemoteSnapshot someRead(inbox, 1, count + 1, std::move(messages), unread.remoteUIDsInWindow(),
                                       unread.cutoff(), Timestamp::now());
  awaitOn(store->messages.reconcileRemoteSnapshot(unread, {id, 0}));
  double milliseconds = 0;
  auto& rounds = reconcileFigures()["1% changed of " + mailboxSizeName(count)];
  bool read = false;
  for (auto _ : state) {
    state.PauseTiming();
    read = !read;
    MailboxRemoteSnapshot snapshot = read ? someRead : unread;
    // No pause for the previous round's log copy: it runs beside this round, as it does beside the user's work.
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    awaitOn(store->messages.reconcileRemoteSnapshot(std::move(snapshot), {id, 0}));
    rounds.push_back(millisecondsSince(start));
    milliseconds += rounds.back();
    state.PauseTiming();
    timeNextWrite(*store, MessageKey(inbox, 1, 1), "1% changed of " + mailboxSizeName(count), rounds.back());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
  reportMillisecondsPer(state, milliseconds, "ms_per_reconcile");
  state.counters["median_ms"] = median(rounds);
}

// 100,000 messages in 5 accounts, each account's inbox canonical for its role, built once.
Store& largeStore() {
  static const std::unique_ptr<Store> store = [] {
    auto made = std::make_unique<Store>();
    MailboxRepository catalogue(made->database.writer);
    for (int n = 1; n <= 5; ++n) {
      const Uuid id = accountNumber(n);
      made->addAccount(id, n);
      const MailboxKey inbox(id, MailboxNamespaceKind::personal, "INBOX");
      awaitOn(catalogue.mergeMailboxCatalog(id, {inboxDescriptor(inbox)}, Timestamp::now()));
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

// The first page of one account's inbox (20,000 messages, all of them read): every message, and its unread ones only
// (none: the page looks through the whole mailbox).
void BM_MailboxFirstPage(benchmark::State& state) {
  auto& store = largeStore();
  const MailboxKey inbox(accountNumber(2), MailboxNamespaceKind::personal, "INBOX");
  const MessageQuery query(AccountScope::account(inbox.accountID()), MailboxTarget::physical(inbox), std::nullopt,
                           state.range(0) ? MessageFilter::unread : MessageFilter::none, MessageSort::newestFirst,
                           std::nullopt, MessageQuery::defaultLimit);
  double milliseconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(awaitOn(store.messages.queryMessages(query)));
    milliseconds += millisecondsSince(start);
  }
  reportMillisecondsPer(state, milliseconds, "ms_per_page");
}
BENCHMARK(BM_MailboxFirstPage)->Arg(0)->Arg(1)->ArgNames({"unread_only"})->Unit(benchmark::kMillisecond)->UseRealTime();

// A word found in a quarter of all messages: the newest page of its matches.
void BM_UnifiedInboxCommonWordSearch(benchmark::State& state) { runPages(state, "quarterly", 0); }
BENCHMARK(BM_UnifiedInboxCommonWordSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// First pages of the unified inbox (100,000 messages; `one_mailbox` 0) or of the first account's inbox alone
// (`one_mailbox` 1) while the inboxes of three accounts each take three 10,000-message reconciliations back to back,
// every one adding 10,000 messages newer than any shown: the page reads the very mailboxes being written.
void BM_FirstPageDuringReconciliations(benchmark::State& state) {
  auto& store = largeStore();
  constexpr int rounds = 3;
  constexpr std::uint32_t added = 10000;
  static std::uint32_t held = 20000;  // messages in each written inbox; every run adds newer ones
  std::vector<MailboxKey> mailboxes;
  for (int n = 1; n <= 3; ++n) {
    mailboxes.emplace_back(accountNumber(n), MailboxNamespaceKind::personal, "INBOX");
  }
  const MessageQuery firstPage =
      state.range(0) == 0
          ? unifiedInbox(std::nullopt, std::nullopt)
          : MessageQuery(AccountScope::account(accountNumber(1)), MailboxTarget::physical(mailboxes[0]), std::nullopt,
                         MessageFilter::none, MessageSort::newestFirst, std::nullopt, MessageQuery::defaultLimit);
  const std::uint32_t heldBefore = held;
  std::vector<double> samples;
  for (auto _ : state) {
    std::atomic<int> running{3};
    std::vector<std::thread> syncs;
    for (int n = 0; n < 3; ++n) {
      syncs.emplace_back([&, n] {
        MessageRepository repository(store.database.writer);
        for (int round = 0; round < rounds; ++round) {
          // The window keeps every message held so far; the summaries are this round's new ones.
          const std::uint32_t first = held + static_cast<std::uint32_t>(round) * added + 1;
          std::vector<MessageSummary> messages;
          std::set<std::uint32_t> window;
          for (std::uint32_t uid = 1; uid < first + added; ++uid) {
            window.insert(uid);
            if (uid >= first) {
              messages.push_back(benchMessage(mailboxes[n], 1, uid, false));
            }
          }
          MailboxRemoteSnapshot snapshot(mailboxes[n], 1, first + added, std::move(messages), std::move(window),
                                         Timestamp::fromReferenceSeconds(0), Timestamp::now());
          awaitOn(repository.reconcileRemoteSnapshot(std::move(snapshot), {mailboxes[n].accountID(), 0}));
        }
        running.fetch_sub(1);
      });
    }
    while (running.load() > 0) {
      const auto start = std::chrono::steady_clock::now();
      const auto page = awaitOn(store.messages.queryMessages(firstPage));
      samples.push_back(millisecondsSince(start));
      benchmark::DoNotOptimize(page);
    }
    for (auto& sync : syncs) {
      sync.join();
    }
    held += rounds * added;
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p99_ms"] = percentile(samples, 0.99);
  state.counters["max_ms"] = percentile(samples, 1.0);
  state.counters["pages"] = static_cast<double>(samples.size());
  // The last page must show what the reconciliations added.
  const auto page = awaitOn(store.messages.queryMessages(firstPage));
  if (page.items.empty() || page.items.front().summary.key.uid() <= heldBefore) {
    state.SkipWithError("the page does not show the reconciled messages");
  }
}
BENCHMARK(BM_FirstPageDuringReconciliations)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"one_mailbox"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// "(?1, ?2, ?3, ?4, ?, ...)" `rows` times: the rows of one mailbox, its four key values bound once.
std::string bareInsertSQL(std::size_t rows) {
  std::string sql =
      "INSERT INTO message_summaries\n"
      "    (account_id, namespace_kind, mailbox_path, uid_validity, uid,\n"
      "     subject, sender_display_name, sender_address, recipient_summary,\n"
      "     received_at, snippet, is_read, is_starred, has_attachments, payload)\nVALUES";
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "\n    " : ",\n    ";
    sql += "(?1, ?2, ?3, ?4, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  }
  return sql;
}

// The floor under a reconciliation into an empty mailbox: the same 10,000 rows, every value and payload prepared
// beforehand, inserted into the summaries (and so their full-text index) on a fresh database opened like the
// application's, 500 rows per statement as the reconciliation writes them, in one transaction; no planning, no
// conflict handling, no link identifiers. The ratio is the floor's time over the reconciliation's (1 means as fast
// as the floor; above 1 the floor is no floor).
void BM_ReconcileAgainstBareInsert(benchmark::State& state) {
  constexpr std::uint32_t count = 10000;
  constexpr std::size_t perStatement = 500;
  double reconcileMilliseconds = 0;
  double bareMilliseconds = 0;
  auto& floorRounds = reconcileFigures()["floor under 10k into an empty mailbox"];
  for (auto _ : state) {
    state.PauseTiming();
    const Uuid id = accountNumber(1);
    const MailboxKey inbox(id, MailboxNamespaceKind::personal, "INBOX");
    {
      auto store = std::make_unique<Store>();
      store->addAccount(id, 1);
      auto snapshot = benchSnapshot(inbox, count, false);
      const auto start = std::chrono::steady_clock::now();
      awaitOn(store->messages.reconcileRemoteSnapshot(std::move(snapshot), {id, 0}));
      reconcileMilliseconds += millisecondsSince(start);
    }
    {
      auto store = std::make_unique<Store>();
      const SqlArguments key = {sqlValue(id), std::string("personal"), std::string("INBOX"), std::int64_t{1}};
      std::vector<SqlArguments> rows;
      const auto snapshot = benchSnapshot(inbox, count, false);
      for (const auto& message : snapshot.messages()) {
        rows.push_back({sqlValue(message.key.uid()), message.subject, sqlValue(message.senderDisplayName),
                        message.senderAddress, sqlValue(message.recipientSummary), sqlValue(message.receivedAt),
                        message.snippet, sqlValue(message.isRead), sqlValue(message.isStarred),
                        sqlValue(message.hasAttachments), SqlBlob{dumpJson(Json(message))}});
      }
      const std::string fullSQL = bareInsertSQL(perStatement);
      auto body = [&](SQLite::Database& db) {
        SQLite::Statement full(db, fullSQL);
        for (std::size_t first = 0; first < rows.size(); first += perStatement) {
          const std::size_t n = std::min(perStatement, rows.size() - first);
          std::optional<SQLite::Statement> partial;
          SQLite::Statement& insert = n == perStatement ? full : partial.emplace(db, bareInsertSQL(n));
          insert.reset();
          bindArguments(insert, key);
          for (std::size_t i = 0; i < n; ++i) {
            bindArguments(insert, rows[first + i], static_cast<int>(key.size() + 1 + i * rows[first + i].size()));
          }
          insert.exec();
        }
      };
      const auto start = std::chrono::steady_clock::now();
      awaitOn(store->database.writer->write(body));
      floorRounds.push_back(millisecondsSince(start));
      bareMilliseconds += floorRounds.back();
    }
    state.ResumeTiming();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["reconcile_ms"] = reconcileMilliseconds / iterations;
  state.counters["floor_ms"] = bareMilliseconds / iterations;
  state.counters["floor_ratio"] = bareMilliseconds / reconcileMilliseconds;
}
BENCHMARK(BM_ReconcileAgainstBareInsert)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One account of 100,000 summaries in threads of five: the conversation of one selected message.
void BM_ConversationOfSelectedMessage(benchmark::State& state) {
  static const std::unique_ptr<Store> store = [] {
    auto made = std::make_unique<Store>();
    const Uuid id = accountNumber(9);
    made->addAccount(id, 9);
    for (int box = 0; box < 5; ++box) {
      const MailboxKey mailbox(id, MailboxNamespaceKind::personal, "Folder " + std::to_string(box));
      std::vector<MessageSummary> messages;
      std::set<std::uint32_t> window;
      for (std::uint32_t uid = 1; uid <= 20000; ++uid) {
        auto message = benchMessage(mailbox, 1, uid, true);
        const std::uint32_t global = static_cast<std::uint32_t>(box) * 20000 + uid;
        message.messageID = "<" + std::to_string(global) + "@example.com>";
        message.inReplyTo = std::nullopt;
        message.references.clear();
        if (global % 5 != 1) {
          message.inReplyTo = "<" + std::to_string(global - 1) + "@example.com>";
          message.references = {"<" + std::to_string(global - (global - 1) % 5) + "@example.com>"};
        }
        messages.push_back(std::move(message));
        window.insert(uid);
      }
      awaitOn(made->messages.reconcileRemoteSnapshot(
          MailboxRemoteSnapshot(mailbox, 1, 20001, std::move(messages), std::move(window),
                                Timestamp::fromReferenceSeconds(0), Timestamp::now()),
          {id, 0}));
    }
    return made;
  }();
  const MailboxKey mailbox(accountNumber(9), MailboxNamespaceKind::personal, "Folder 2");
  auto selected = benchMessage(mailbox, 1, 12343, true);
  selected.messageID = "<52343@example.com>";
  selected.inReplyTo = "<52342@example.com>";
  selected.references = {"<52341@example.com>"};
  std::size_t size = 0;
  for (auto _ : state) {
    size = awaitOn(store->messages.conversationMessages(selected)).size();
  }
  state.counters["messages"] = static_cast<double>(size);
}
BENCHMARK(BM_ConversationOfSelectedMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Small writes from 8 threads at once: outbox transitions and read-flag changes, each its own write.
void BM_SmallWritesFromEightThreads(benchmark::State& state) {
  constexpr int threads = 8;
  constexpr int writesPerThread = 40;
  double writes = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    const Uuid id = accountNumber(1);
    store->addAccount(id, 1);
    const MailboxKey inbox(id, MailboxNamespaceKind::personal, "INBOX");
    awaitOn(store->messages.reconcileRemoteSnapshot(benchSnapshot(inbox, 1000, false), {id, 0}));
    OutboxRepository outbox(store->database.writer);
    std::vector<Uuid> jobs;
    for (int n = 0; n < threads; ++n) {
      OutgoingMessage message;
      message.toAddresses = {"someone@example.com"};
      jobs.push_back(awaitOn(outbox.enqueue(id, "job " + std::to_string(n), message)));
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int n = 0; n < threads; ++n) {
      workers.emplace_back([&, n] {
        for (int i = 0; i < writesPerThread; ++i) {
          if (i % 2 == 0) {
            const auto uid = static_cast<std::uint32_t>(1 + n * writesPerThread + i);
            awaitOn(store->messages.setMessageRead(MessageKey(inbox, 1, uid), i % 4 == 0));
          } else if (i % 4 == 1) {
            awaitOn(outbox.markSending(jobs[static_cast<std::size_t>(n)]));
          } else {
            awaitOn(outbox.retryJobNow(jobs[static_cast<std::size_t>(n)]));
          }
        }
      });
    }
    for (auto& worker : workers) {
      worker.join();
    }
    seconds += millisecondsSince(start) / 1000;
    writes += threads * writesPerThread;
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["writes_per_second"] = writes / seconds;
}
BENCHMARK(BM_SmallWritesFromEightThreads)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The mailbox sizes of the 1%-changed curve: "--mailbox_sizes=10000,50000" (taken out of the arguments), or 10k,
// 50k, 100k and 200k.
std::vector<std::uint32_t> mailboxSizes(int& argc, char** argv) {
  std::vector<std::uint32_t> sizes = {10000, 50000, 100000, 200000};
  const std::string flag = "--mailbox_sizes=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind(flag, 0) != 0) {
      continue;
    }
    sizes.clear();
    std::stringstream list(argument.substr(flag.size()));
    for (std::string item; std::getline(list, item, ',');) {
      sizes.push_back(static_cast<std::uint32_t>(std::stoul(item)));
    }
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    --i;
  }
  return sizes;
}

// Each reconciliation figure against its goal; false when one is missed.
bool printAgainstGoals(const std::vector<std::uint32_t>& sizes) {
  const auto& times = reconcileFigures();
  auto at = [&](const std::string& name) {
    auto found = times.find(name);
    return found == times.end() || found->second.empty() ? -1.0 : median(found->second);
  };
  bool met = true;
  auto line = [&](const std::string& name, double goal, const char* goalText) {
    const double ms = at(name);
    if (ms < 0) {
      return;
    }
    const bool ok = goal <= 0 || ms < goal;
    met = met && ok;
    std::printf("%-40s %8.1f ms   %s%s\n", name.c_str(), ms, goalText, goal <= 0 ? "" : ok ? "   met" : "   MISSED");
  };
  std::printf("\nReconciliation against the goals (median of the rounds)\n");
  line("10k into an empty mailbox", 300, "(goal < 300 ms)");
  line("all changed of 10k", 0, "");
  for (const std::uint32_t size : sizes) {
    const std::string name = "1% changed of " + mailboxSizeName(size);
    if (size == 10000) {
      line(name, 100, "(goal < 100 ms)");
    } else if (size == 200000) {
      line(name, 150, "(goal < 150 ms)");
    } else {
      line(name, 0, "");
    }
  }
  std::printf(
      "\nA mark-as-read started as a reconciliation returns: the median and the longest of the rounds, and "
      "the median of the reconciliation and the mark-as-read together\n");
  for (const auto& [after, rounds] : nextWriteFigures()) {
    const double longest = percentile(rounds.write, 1.0);
    const bool ok = longest < 16;
    met = met && ok;
    std::printf("%-40s %8.1f ms   longest %8.1f ms   (goal < 16 ms)%s   with the reconciliation %8.1f ms\n",
                ("after " + after).c_str(), median(rounds.write), longest, ok ? "   met" : "   MISSED",
                median(rounds.withReconcile));
  }
  const double floor = at("floor under 10k into an empty mailbox");
  const double into = at("10k into an empty mailbox");
  if (floor > 0 && into > 0) {
    // A reconciliation does what the floor does and more: the floor must not be the slower.
    const bool ok = floor <= into && floor * 3 >= into;
    met = met && ok;
    std::printf("%-40s %8.1f ms   %.2fx the reconciliation's time (goal: between 1/3 and 1)%s\n",
                "floor under 10k into an empty mailbox", floor, floor / into, ok ? "   met" : "   MISSED");
  }
  return met;
}

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  using namespace tolvanic;
  const std::vector<std::uint32_t> sizes = mailboxSizes(argc, argv);
  for (const std::uint32_t size : sizes) {
    benchmark::RegisterBenchmark("BM_ReconcileOnePercentChanged", BM_ReconcileOnePercentChanged)
        ->Arg(size)
        ->ArgNames({"messages"})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(size >= 100000 ? 4 : 6)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const bool met = printAgainstGoals(sizes);
  std::printf("goals: %s\n", met ? "met" : "missed");
  benchmark::Shutdown();
  return 0;
}
