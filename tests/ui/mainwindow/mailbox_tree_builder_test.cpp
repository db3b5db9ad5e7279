/*
 * Checks how a flat list of mailbox descriptors becomes the indented rows of a sidebar: which
 * mailboxes get a row, in what order, at what depth and with which badge. The tests write folder
 * tables, turn them into descriptors under one shared account and hand them to the static builder
 * with the excluded and the collapsed raw paths. Where only placement matters, the rows are
 * reduced to path and depth before the comparison. Generated inputs cover deep nesting, long
 * cycles and shuffled order, and the last tests exercise the folder ordering and the title
 * escaping directly.
 */
#include "ui/mainwindow/mailbox_tree_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace tolvanic {
namespace {

const Uuid accountID = *Uuid::parse("6B1E3A52-0C4D-4F7A-9E21-3D5C7B8A9F10");

// The tables below fill this by position, so a field added in the middle would shift the values of
// the longer rows. Path and name alone give a selectable, personal, top-level mailbox without an
// unread count.
struct Folder {
  std::string path;
  std::string name;
  std::optional<std::string> parent;
  bool selectable = true;
  MailboxCountSource source = MailboxCountSource::serverStatus;
  std::optional<std::int64_t> unread;
  MailboxNamespaceKind space = MailboxNamespaceKind::personal;
};

MailboxDescriptor descriptor(const Folder& folder) {
  MailboxDescriptor mailbox;
  mailbox.key = MailboxKey(accountID, folder.space, folder.path);
  mailbox.displayName = folder.name;
  mailbox.parentPath = folder.parent;
  mailbox.isSelectable = folder.selectable;
  mailbox.countSource = folder.source;
  mailbox.unreadCount = folder.unread;
  return mailbox;
}

std::vector<MailboxDescriptor> catalogue(const std::vector<Folder>& folders) {
  std::vector<MailboxDescriptor> result;
  for (const Folder& folder : folders) result.push_back(descriptor(folder));
  return result;
}

// "path@depth" per row, the compact form the tables below compare.
std::vector<std::string> shape(const std::vector<MailboxTreeBuilder::Row>& rows) {
  std::vector<std::string> result;
  for (const auto& row : rows) result.push_back(row.key.rawMailboxPath() + "@" + std::to_string(row.depth));
  return result;
}

// The locale is pinned to English so that the expected order does not depend on the machine's
// settings. Both sets hold raw paths, not titles.
std::vector<MailboxTreeBuilder::Row> build(const std::vector<Folder>& folders,
                                           const MailboxTreeBuilder::PathSet& excluded = {},
                                           const MailboxTreeBuilder::PathSet& collapsed = {}) {
  return MailboxTreeBuilder::rows(catalogue(folders), excluded, collapsed, QLocale(QLocale::English));
}

const std::vector<Folder> firstExample{
    {"INBOX", "Inbox", std::nullopt, true, MailboxCountSource::serverStatus, 3},
    {"INBOX/Receipts", "Receipts", "INBOX", true, MailboxCountSource::serverStatus, 0},
    {"Projects", "Projects", std::nullopt, false, MailboxCountSource::unknown, std::nullopt},
    {"Projects/Folder 10", "Folder 10", "Projects", true, MailboxCountSource::serverStatus, 7},
    {"Projects/Folder 2", "Folder 2", "Projects", true, MailboxCountSource::serverStatus, 150},
    {"Projects/beta", "beta", "Projects", true, MailboxCountSource::reconciledCache, 4},
    {"Projects/Alpha", "Alpha", "Projects", true, MailboxCountSource::serverStatus, 99},
};

TEST(MailboxTreeBuilder, FirstWorkedExampleRowByRow) {
  using Row = MailboxTreeBuilder::Row;
  const auto key = [](const char* path) { return MailboxKey(accountID, MailboxNamespaceKind::personal, path); };
  // INBOX is excluded, so Receipts moves up to depth 0 and sorts after Projects. The counts cover
  // the badge rules: 99 is shown as it is, 150 becomes 99+, 0 gives none, and beta's 4 gives none
  // because its source is the cache and not the server. Folder 2 precedes Folder 10 because digits
  // compare as numbers.
  const std::vector<Row> expected{
      {key("Projects"), "Projects", 0, true, true, std::nullopt},
      {key("Projects/Alpha"), "Alpha", 1, false, false, "99"},
      {key("Projects/beta"), "beta", 1, false, false, std::nullopt},
      {key("Projects/Folder 2"), "Folder 2", 1, false, false, "99+"},
      {key("Projects/Folder 10"), "Folder 10", 1, false, false, "7"},
      {key("INBOX/Receipts"), "Receipts", 0, false, false, std::nullopt},
  };
  EXPECT_EQ(build(firstExample, {"INBOX"}), expected);

  const auto collapsed = build(firstExample, {"INBOX"}, {"Projects"});
  ASSERT_EQ(collapsed.size(), 2u);
  EXPECT_EQ(collapsed[0], expected[0]) << "a collapsed folder keeps its row and hasChildren";
  EXPECT_EQ(collapsed[1], expected[5]);
}

TEST(MailboxTreeBuilder, SecondWorkedExample) {
  // Six folders give four rows: the second Work repeats a raw path and Team is in the shared
  // namespace. Loop/A and Loop/B name each other as parent, so no top-level row leads to them;
  // they come after the reachable rows, although A would sort before Work, with the lesser path as
  // root.
  const auto rows = build({
      {"Work", "Work"},
      {"work", "work"},
      {"Loop/A", "A", "Loop/B"},
      {"Loop/B", "B", "Loop/A"},
      {"Work", "Work copy"},
      {"Team", "Team", std::nullopt, true, MailboxCountSource::unknown, std::nullopt, MailboxNamespaceKind::shared},
  });
  EXPECT_EQ(shape(rows), (std::vector<std::string>{"Work@0", "work@0", "Loop/A@0", "Loop/B@1"}));
  EXPECT_EQ(rows[0].title, "Work") << "the first of a raw path wins";
  EXPECT_TRUE(rows[2].hasChildren);
  // Loop/B counts Loop/A as its child although no row follows beneath it, since Loop/A is already
  // shown above.
  EXPECT_TRUE(rows[3].hasChildren);
}

struct ShapeCase {
  const char* name;
  std::vector<Folder> folders;
  MailboxTreeBuilder::PathSet excluded;
  MailboxTreeBuilder::PathSet collapsed;
  std::vector<std::string> expected;
};

TEST(MailboxTreeBuilder, Shapes) {
  // Two cases traced: in the three-cycle c hangs under b, a under c and b under a, so a, the least
  // path, becomes the root and b and c follow at depths 1 and 2. In the cycle hanging a tree x
  // becomes the root, its children k and y sort by name, and y ends there because its child x is
  // already placed.
  const std::vector<ShapeCase> cases{
      {"empty input", {}, {}, {}, {}},
      {"all excluded or foreign",
       {{"A", "A"}, {"B", "B", std::nullopt, true, {}, {}, MailboxNamespaceKind::otherUser}},
       {"A"},
       {},
       {}},
      {"child of an excluded mailbox is top-level, its child below it",
       {{"P", "P"}, {"P/C", "C", "P"}, {"P/C/G", "G", "P/C"}},
       {"P"},
       {},
       {"P/C@0", "P/C/G@1"}},
      {"parent only in another namespace",
       {{"S", "S", std::nullopt, true, {}, {}, MailboxNamespaceKind::shared}, {"S/x", "x", "S"}},
       {},
       {},
       {"S/x@0"}},
      {"parent never delivered, empty parent", {{"a/b", "b", "a"}, {"c", "c", ""}}, {}, {}, {"a/b@0", "c@0"}},
      {"self-parent shown once", {{"Me", "Me", "Me"}}, {}, {}, {"Me@0"}},
      {"three-cycle re-rooted at the least raw path",
       {{"c", "c", "b"}, {"a", "a", "c"}, {"b", "b", "a"}},
       {},
       {},
       {"a@0", "b@1", "c@2"}},
      {"cycle hanging a tree", {{"x", "x", "y"}, {"y", "y", "x"}, {"x/k", "k", "x"}}, {}, {}, {"x@0", "x/k@1", "y@1"}},
      {"collapse hides descendants which do not come back as unreachable",
       {{"R", "R"}, {"R/a", "a", "R"}, {"R/a/b", "b", "R/a"}, {"Z", "Z"}},
       {},
       {"R"},
       {"R@0", "Z@0"}},
      {"a nested collapse stays while its parent is expanded",
       {{"R", "R"}, {"R/a", "a", "R"}, {"R/a/b", "b", "R/a"}, {"R/c", "c", "R"}},
       {},
       {"R/a"},
       {"R@0", "R/a@1", "R/c@1"}},
      {"mixed delimiters follow parent paths alone",
       {{"A.B", "B", "A"}, {"A", "A"}, {"A/C", "C", "A"}, {"A.B|D", "D", "A.B"}},
       {},
       {},
       {"A@0", "A.B@1", "A.B|D@2", "A/C@1"}},
      {"names equal ignoring case by raw path; numeric runs by value",
       {{"z", "Folder 10"}, {"y", "folder 2"}, {"x", "Folder 2"}, {"w", "apple"}},
       {},
       {},
       {"w@0", "x@0", "y@0", "z@0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shape(build(c.folders, c.excluded, c.collapsed)), c.expected) << c.name;
    // hasRows must agree with a full build. It takes no collapsed set and needs none: collapsing
    // hides descendants but keeps the folder's own row, so it cannot empty the tree.
    EXPECT_EQ(MailboxTreeBuilder::hasRows(catalogue(c.folders), c.excluded), !build(c.folders, c.excluded).empty())
        << c.name;
  }
}

TEST(MailboxTreeBuilder, GroupHeaderWithoutChildren) {
  const auto rows = build({{"Lonely", "Lonely", std::nullopt, false}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].isGroupHeader);
  EXPECT_FALSE(rows[0].hasChildren);
}

TEST(MailboxTreeBuilder, BadgeTexts) {
  struct Case {
    MailboxCountSource source;
    std::optional<std::int64_t> unread;
    std::optional<std::string> badge;
  };
  using S = MailboxCountSource;
  // A badge needs a positive count from the server: 1 to 99 appear as digits, 100 and above as
  // 99+. A count of 5 from each of the other sources listed gives none.
  const std::vector<Case> cases{
      {S::serverStatus, 0, std::nullopt},
      {S::serverStatus, 1, "1"},
      {S::serverStatus, 99, "99"},
      {S::serverStatus, 100, "99+"},
      {S::serverStatus, 5000, "99+"},
      {S::serverStatus, -3, std::nullopt},
      {S::serverStatus, std::nullopt, std::nullopt},
      {S::reconciledCache, 5, std::nullopt},
      {S::staleCache, 5, std::nullopt},
      {S::unknown, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MailboxTreeBuilder::badgeText(descriptor({"A", "A", std::nullopt, true, c.source, c.unread})), c.badge)
        << rawText(c.source) << " " << c.unread.value_or(-99);
  }
}

// A chain of `length` nested mailboxes n00, n00/n01, ...; each names the one before as its parent.
std::vector<Folder> chain(int length) {
  std::vector<Folder> folders;
  std::string path;
  for (int i = 0; i < length; ++i) {
    // The parent is taken before path is extended below, so at i = 2 it is still n00/n01 while the
    // new path becomes n00/n01/n02.
    const std::optional<std::string> parent = i ? std::optional(path) : std::nullopt;
    char name[16];
    std::snprintf(name, sizeof name, "n%02d", i);
    path = i ? path + "/" + name : name;
    folders.push_back({path, name, parent});
  }
  return folders;
}

TEST(MailboxTreeBuilder, SeventyDeepChainRestartsPastTheDepthLimit) {
  const auto rows = build(chain(70));
  ASSERT_EQ(rows.size(), 70u);
  // Depths 0 to 64 fill the first 65 rows, which leaves five of the 70 for the restarted chain, at
  // depths 0 to 4.
  for (int i = 0; i <= 64; ++i) EXPECT_EQ(rows[i].depth, i) << i;
  // n65 and below could not sit at depth 65: the least raw path of them (n65's, a prefix of the rest) restarts.
  for (int i = 65; i < 70; ++i) EXPECT_EQ(rows[i].depth, i - 65) << i;
  EXPECT_EQ(rows[65].title, "n65");
  std::set<std::string> paths;
  for (const auto& row : rows) paths.insert(row.key.rawMailboxPath());
  EXPECT_EQ(paths.size(), 70u) << "every mailbox once";
}

TEST(MailboxTreeBuilder, DeepChainsAndLongCyclesNeedNoCallStack) {
  // 20,000 mailboxes each the child of the one before, the first the child of the last: one long cycle.
  std::vector<Folder> folders;
  for (int i = 0; i < 20000; ++i) {
    // Adding 19999 modulo 20000 steps back by one without going negative: i = 0 gives 19999, so
    // m100000 has m119999 as its parent, and i = 1 gives 0. Starting at 100000 keeps the numbers
    // at six digits, so the paths sort in numeric order.
    folders.push_back({"m" + std::to_string(100000 + i), "m", "m" + std::to_string(100000 + (i + 19999) % 20000)});
  }
  const auto rows = build(folders);
  ASSERT_EQ(rows.size(), 20000u);
  for (const auto& row : rows) EXPECT_LE(row.depth, MailboxTreeBuilder::maximumDepth);
}

TEST(MailboxTreeBuilder, FiveThousandFoldersEachOnce) {
  std::vector<Folder> folders;
  for (int top = 0; top < 50; ++top) {
    const std::string parent = "Top " + std::to_string(top);
    folders.push_back({parent, parent, std::nullopt, top % 2 == 0});
    for (int child = 0; child < 99; ++child) {
      const std::string name = "Child " + std::to_string(child);
      folders.push_back({parent + "/" + name, name, parent, true, MailboxCountSource::serverStatus, child});
    }
  }
  ASSERT_EQ(folders.size(), 5000u);
  std::shuffle(folders.begin(), folders.end(), std::mt19937(7));
  const auto rows = build(folders);
  ASSERT_EQ(rows.size(), 5000u);
  // Each top takes 100 rows, its own and 99 children, so Top k stands at row 100 * k. In plain
  // text order Top 10 would be at row 200.
  EXPECT_EQ(rows[0].title, "Top 0");
  EXPECT_EQ(rows[1].title, "Child 0");
  EXPECT_EQ(rows[2].title, "Child 1");
  EXPECT_EQ(rows[100].title, "Top 1");
  EXPECT_EQ(rows[100 * 2].title, "Top 2") << "Top 2 before Top 10";
}

// Names the collation holds equal though they differ ("Folder 2", "Folder 02"), differ only in case, or carry
// accents: the order must still be a strict weak order, so any input order gives the same rows.
TEST(MailboxTreeBuilder, FolderOrderIsTotalWhateverTheInputOrder) {
  const std::vector<std::string> names{"Folder 2",   "Folder 02", "folder 2", "FOLDER 2", "Folder 002", "Folder 10",
                                       "folder 010", "Éclair",    "eclair",   "Eclair",   "ß",          "ss",
                                       "SS",         "a",         "A",        "",         " ",          "Folder2"};
  std::vector<Folder> folders;
  // Each name goes in under two paths, one with p and one with q, so that even identical titles
  // occur and the raw path has to decide between them.
  for (std::size_t i = 0; i < names.size(); ++i) {
    folders.push_back({"p" + std::to_string(i), names[i]});
    folders.push_back({"q" + std::to_string(i), names[i]});
  }
  const auto expected = shape(build(folders));
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    std::shuffle(folders.begin(), folders.end(), random);
    ASSERT_EQ(shape(build(folders)), expected) << "round " << round;
  }
  const QLocale locale(QLocale::English);
  MailboxFolderOrder order(locale);
  std::vector<MailboxFolderOrder::Key> keys;
  for (const auto& folder : folders) keys.push_back(order.key(descriptor(folder)));
  // Checks the ordering rules over all triples of the 36 keys: nothing is less than itself, of two
  // different paths exactly one comes first, and the order carries over from a through b to c.
  // Sorting with a comparison that breaks these rules is undefined behaviour.
  for (const auto& a : keys) {
    EXPECT_FALSE(MailboxFolderOrder::less(a, a));
    for (const auto& b : keys) {
      if (a.rawPath != b.rawPath) {
        EXPECT_NE(MailboxFolderOrder::less(a, b), MailboxFolderOrder::less(b, a)) << a.rawPath << " " << b.rawPath;
      }
      for (const auto& c : keys) {
        if (MailboxFolderOrder::less(a, b) && MailboxFolderOrder::less(b, c)) {
          EXPECT_TRUE(MailboxFolderOrder::less(a, c)) << a.rawPath << " " << b.rawPath << " " << c.rawPath;
        }
      }
    }
  }
}

TEST(MailboxTreeBuilder, VisibleTitlesShowHiddenCharacters) {
  struct Case {
    std::string title;
    std::string shown;
  };
  // Control, direction and zero-width characters turn into their code point in brackets, so a
  // newline becomes [U+000A], while ordinary letters, Hebrew included, stay as they are. Left in
  // place, U+202E would reverse the display of what follows, and fdp.exe would read as exe.pdf.
  const std::vector<Case> cases{
      {"Projects", "Projects"},
      {"Über Ordner", "Über Ordner"},
      {"עבודה", "עבודה"},
      {"Invoice\u202Efdp.exe", "Invoice[U+202E]fdp.exe"},
      {"\u2067Work\u2069", "[U+2067]Work[U+2069]"},
      {"Wo\u200Brk", "Wo[U+200B]rk"},
      {"line\nbreak\ttab\x7F", "line[U+000A]break[U+0009]tab[U+007F]"},
      {"\u200Fmark\uFEFF", "[U+200F]mark[U+FEFF]"},
  };
  for (const auto& c : cases) EXPECT_EQ(visibleMailboxTitle(c.title), c.shown) << c.shown;
}

}  // namespace
}  // namespace tolvanic
