// The message list column on the GUI thread: a requery of a 10,000-row list in which one message was marked read
// (the content derivation, the diff of the Qt model and the view's update; goal: under one frame, 16 ms), the
// derivation alone, and scrolling a list of 100,000 cached messages page by page, each page drawn.
// Runs on the offscreen platform unless a display is set.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <memory>
#include <string>
#include <vector>

#include "ui/messages/message_list_pane_view.h"

namespace tolvanic {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "tolvanic-bench";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *instance;
}

const Timestamp kNow = Timestamp::fromUnixSeconds(1'800'000'000);

// Every fourth message answers the one before it, so conversations are built too; one message every 90 seconds.
std::vector<AggregatedMessageItem> messages(std::size_t count) {
  const Uuid accountID = Uuid::random();
  const MailboxKey mailbox(accountID, MailboxNamespaceKind::personal, "INBOX");
  std::vector<AggregatedMessageItem> items;
  items.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    MessageSummary summary;
    summary.key = MessageKey(mailbox, 1, static_cast<std::uint32_t>(n + 1));
    summary.subject = "Quarterly report, draft " + std::to_string(n);
    summary.senderDisplayName = "Ada Example " + std::to_string(n % 37);
    summary.senderAddress = "ada@example.test";
    summary.receivedAt = kNow.advanced(-90.0 * static_cast<double>(n));
    summary.snippet = "Thanks for the notes. I went through the draft again this morning and left a few comments.";
    summary.isRead = n % 3 != 0;
    summary.messageID = "<" + std::to_string(n) + "@example.test>";
    if (n % 4 == 3) summary.inReplyTo = "<" + std::to_string(n - 1) + "@example.test>";
    items.emplace_back(std::move(summary), accountID, std::string("Work"), "me@example.test");
  }
  return items;
}

MessageListPaneInputs inputsFor(std::vector<AggregatedMessageItem> items, bool nextPage) {
  MessageListPaneInputs inputs;
  inputs.hasAccounts = true;
  inputs.capabilities = {true, true, true, MailWorkspaceSearchScope::localCache};
  inputs.today = kNow;
  std::optional<MessageCursor> cursor;
  if (nextPage && !items.empty()) cursor = MessageCursor::forItem(items.back());
  inputs.listState = MailWorkspaceMessageListState::loaded(std::move(items), cursor);
  return inputs;
}

void RequeryWithOneReadMark(benchmark::State& state) {
  app();
  const auto count = static_cast<std::size_t>(state.range(0));
  auto items = messages(count);
  MessageListPaneView pane({});
  pane.resize(420, 800);
  pane.show();
  auto inputs = inputsFor(items, true);
  inputs.selectedMessageKey = items[count / 2].summary.key;
  pane.setInputs(inputs);
  QCoreApplication::processEvents();
  std::size_t marked = count / 2 + 1;
  for (auto _ : state) {
    state.PauseTiming();
    items[marked].summary.isRead = !items[marked].summary.isRead;
    auto next = inputsFor(items, true);
    next.selectedMessageKey = inputs.selectedMessageKey;
    state.ResumeTiming();
    pane.setInputs(std::move(next));
    QCoreApplication::processEvents();  // the view's update
  }
  state.counters["rows"] = static_cast<double>(pane.rowsModel().rowCount());
}
BENCHMARK(RequeryWithOneReadMark)->Arg(10'000)->Unit(benchmark::kMillisecond);

void ContentDerivationOnly(benchmark::State& state) {
  app();
  const auto inputs = inputsFor(messages(static_cast<std::size_t>(state.range(0))), true);
  const MessageListTimeText timeText("UTC", "en_US");
  for (auto _ : state) benchmark::DoNotOptimize(MessageListPaneContentModel::make(inputs, timeText));
}
BENCHMARK(ContentDerivationOnly)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Each iteration scrolls one page further (back to the top at the end) and draws the visible rows.
void ScrollHundredThousandPageByPage(benchmark::State& state) {
  app();
  MessageListPaneView pane({});
  pane.resize(420, 800);
  pane.show();
  pane.setInputs(inputsFor(messages(100'000), false));
  QCoreApplication::processEvents();
  QScrollBar* bar = pane.listView()->verticalScrollBar();
  QPixmap canvas(pane.listView()->viewport()->size());
  std::int64_t pages = 0;
  for (auto _ : state) {
    const int next = bar->value() + bar->pageStep();
    bar->setValue(next > bar->maximum() ? 0 : next);
    pane.listView()->viewport()->render(&canvas);
    ++pages;
  }
  state.counters["rows"] = static_cast<double>(pane.rowsModel().rowCount());
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(ScrollHundredThousandPageByPage)->Unit(benchmark::kMillisecond);

// Loading the 100,000 rows into the pane once: the cost of a first show of a very long list.
void FirstShowOfHundredThousand(benchmark::State& state) {
  app();
  const auto inputs = inputsFor(messages(100'000), false);
  for (auto _ : state) {
    MessageListPaneView pane({});
    pane.resize(420, 800);
    pane.setInputs(inputs);
  }
}
BENCHMARK(FirstShowOfHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
