// The cost of changing a long message list in the workspace model: appending the 50th page of 100 rows, and
// marking one of 5,000 rows read. Each is measured through the in-place edit the model uses and, for comparison,
// through replacing the whole list state (what every change would cost a view that resets).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

constexpr std::size_t pageSize = 100;

std::vector<AggregatedMessageItem> rows(std::size_t first, std::size_t count) {
  const Uuid accountID = Uuid::random();
  const MailboxKey mailbox(accountID, MailboxNamespaceKind::personal, "INBOX");
  std::vector<AggregatedMessageItem> items;
  items.reserve(count);
  for (std::size_t n = first; n < first + count; ++n) {
    MessageSummary summary;
    summary.key = MessageKey(mailbox, 1, static_cast<std::uint32_t>(n + 1));
    summary.subject = "Quarterly report, draft " + std::to_string(n);
    summary.senderDisplayName = "Ada Example";
    summary.senderAddress = "ada@example.test";
    summary.snippet = std::string(140, 'x');
    summary.recipientSummary = "me, team@example.test";
    summary.messageID = "<" + std::to_string(n) + "@example.test>";
    items.emplace_back(std::move(summary), accountID, std::string("Work"), "me@example.test");
  }
  return items;
}

// A model without a loader: only its list state is exercised.
struct ListModel {
  ListModel() : model(nullptr, nullptr, MailWorkspaceViewModel::defaultSearchDebounceInterval, context.executor()) {}
  GuiExecutorContext context;
  MailWorkspaceViewModel model;
};

const std::vector<AggregatedMessageItem>& loadedItems(const MailWorkspaceViewModel& model) {
  return std::get<MailWorkspaceMessageListState::Loaded>(model.messageListState().value).items;
}

// Each iteration loads 49 pages as paging does, a first page and 48 appended ones (untimed), then times
// `append(model, page)` for the 50th.
template <typename Append>
void appendFiftiethPage(benchmark::State& state, Append append) {
  ListModel list;
  std::vector<std::vector<AggregatedMessageItem>> pages;
  for (std::size_t n = 0; n < 50; ++n) pages.push_back(rows(n * pageSize, pageSize));
  for (auto _ : state) {
    state.PauseTiming();
    list.model.setMessageListState(MailWorkspaceMessageListState::loaded(pages[0], MessageCursor{}));
    for (std::size_t n = 1; n < 49; ++n) list.model.appendMessageListItems(pages[n], MessageCursor{});
    auto next = pages[49];
    state.ResumeTiming();
    append(list.model, std::move(next));
  }
}

void AppendFiftiethPageInPlace(benchmark::State& state) {
  appendFiftiethPage(state, [](MailWorkspaceViewModel& model, std::vector<AggregatedMessageItem> page) {
    model.appendMessageListItems(std::move(page), MessageCursor{});
  });
}
BENCHMARK(AppendFiftiethPageInPlace)->Unit(benchmark::kMicrosecond);

void AppendFiftiethPageByReplacingTheList(benchmark::State& state) {
  appendFiftiethPage(state, [](MailWorkspaceViewModel& model, std::vector<AggregatedMessageItem> page) {
    auto items = loadedItems(model);
    items.insert(items.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    model.setMessageListState(MailWorkspaceMessageListState::loaded(std::move(items), MessageCursor{}));
  });
}
BENCHMARK(AppendFiftiethPageByReplacingTheList)->Unit(benchmark::kMicrosecond);

// Each iteration flips the read flag of row 3,700 of 5,000 through `mark(model, key)`, which finds the row by its
// key as a local read mark does.
template <typename Mark>
void markOneOfFiveThousandRowsRead(benchmark::State& state, Mark mark) {
  ListModel list;
  list.model.setMessageListState(MailWorkspaceMessageListState::loaded(rows(0, 5000), std::nullopt));
  const MessageKey key = loadedItems(list.model)[3700].summary.key;
  for (auto _ : state) mark(list.model, key);
}

void MarkOneOfFiveThousandRowsReadInPlace(benchmark::State& state) {
  markOneOfFiveThousandRowsRead(state, [](MailWorkspaceViewModel& model, const MessageKey& key) {
    const auto& items = loadedItems(model);
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&key](const AggregatedMessageItem& item) { return item.summary.key == key; });
    auto changed = *found;
    changed.summary.isRead = !changed.summary.isRead;
    model.setMessageListItem(static_cast<std::size_t>(found - items.begin()), std::move(changed));
  });
}
BENCHMARK(MarkOneOfFiveThousandRowsReadInPlace)->Unit(benchmark::kMicrosecond);

void MarkOneOfFiveThousandRowsReadByReplacingTheList(benchmark::State& state) {
  markOneOfFiveThousandRowsRead(state, [](MailWorkspaceViewModel& model, const MessageKey& key) {
    auto items = loadedItems(model);
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&key](const AggregatedMessageItem& item) { return item.summary.key == key; });
    found->summary.isRead = !found->summary.isRead;
    model.setMessageListState(MailWorkspaceMessageListState::loaded(std::move(items), std::nullopt));
  });
}
BENCHMARK(MarkOneOfFiveThousandRowsReadByReplacingTheList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
