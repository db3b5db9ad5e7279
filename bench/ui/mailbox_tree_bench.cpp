// The folder tree is built afresh at every drawing of the mailbox pane and keeps no cache: the cost of building it
// for 5,000 folders (50 parents of 99 each, half of them headers), for a 64-deep chain, and of deriving the pane's
// whole content model for one account holding those 5,000 folders. A frame is 16 ms.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/mainwindow/mailbox_pane_content.h"
#include "ui/mainwindow/mailbox_tree_builder.h"

namespace tolvanic {
namespace {

// Shared by the folders' keys and by the account, scope and catalogue of the pane benchmark, which
// have to agree on it.
const Uuid accountID = Uuid::random();

// `parent` is the full path of the enclosing folder, not its display name, and nullopt puts the
// folder at the top level.
MailboxDescriptor folder(const std::string& path, const std::string& name, std::optional<std::string> parent,
                         bool selectable, std::int64_t unread) {
  MailboxDescriptor mailbox;
  mailbox.key = MailboxKey(accountID, MailboxNamespaceKind::personal, path);
  mailbox.displayName = name;
  mailbox.parentPath = std::move(parent);
  mailbox.isSelectable = selectable;
  mailbox.unreadCount = unread;
  mailbox.countSource = MailboxCountSource::serverStatus;
  return mailbox;
}

// Each of the 50 rounds adds one parent and 99 children, 5,000 in all. Parents with an even number
// can be selected, the others are the headers.
std::vector<MailboxDescriptor> fiveThousand() {
  std::vector<MailboxDescriptor> folders;
  for (int top = 0; top < 50; ++top) {
    const std::string parent = "Project " + std::to_string(top);
    folders.push_back(folder(parent, parent, std::nullopt, top % 2 == 0, 0));
    for (int child = 0; child < 99; ++child) {
      // 37 and 99 share no factor, so each number from 0 to 98 comes up once, out of order: 0, 37,
      // 74, 12. The siblings thus arrive unsorted and their paths stay unique within the parent.
      const std::string name = "Folder " + std::to_string((child * 37) % 99);
      folders.push_back(folder(parent + "/" + name, name, parent, true, child));
    }
  }
  return folders;
}

void BM_TreeOfFiveThousandFolders(benchmark::State& state) {
  const auto folders = fiveThousand();
  // The folders are built before the loop, so only the tree is timed; DoNotOptimize keeps the
  // compiler from dropping the unused result.
  for (auto _ : state) benchmark::DoNotOptimize(MailboxTreeBuilder::rows(folders, {}, {}));
}
BENCHMARK(BM_TreeOfFiveThousandFolders)->Unit(benchmark::kMillisecond);

void BM_TreeOfA64DeepChain(benchmark::State& state) {
  std::vector<MailboxDescriptor> folders;
  std::string path = "Deep";
  folders.push_back(folder(path, "Deep", std::nullopt, true, 1));
  for (int level = 1; level < 64; ++level) {
    // Copied before `path` grows, so that each folder names the one above it: "Deep/L1/L2" has the
    // parent "Deep/L1". With the root, 63 rounds make 64 levels.
    const std::string parent = path;
    path += "/L" + std::to_string(level);
    folders.push_back(folder(path, "Level " + std::to_string(level), parent, true, level));
  }
  for (auto _ : state) benchmark::DoNotOptimize(MailboxTreeBuilder::rows(folders, {}, {}));
}
BENCHMARK(BM_TreeOfA64DeepChain)->Unit(benchmark::kMicrosecond);

void BM_PaneContentForFiveThousandFolders(benchmark::State& state) {
  MailAccount account;
  account.id = accountID;
  account.emailAddress = "ada@example.test";
  const std::vector<MailAccount> accounts{account};
  // Filled once outside the timed loop, under the same id as the scope below, so the measured time
  // leaves out making the folders.
  const MailboxCatalogs catalogs{{accountID, CachedMailboxCatalog{fiveThousand(), MailboxCatalogFreshness::empty()}}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(MailboxPaneContentModel::make(AccountScope::account(accountID), accounts, {}, catalogs,
                                                           MailboxTarget::aggregate(AggregatableMailboxRole::inbox),
                                                           MailWorkspaceDirectoryState::idle(), std::nullopt));
  }
}
BENCHMARK(BM_PaneContentForFiveThousandFolders)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
