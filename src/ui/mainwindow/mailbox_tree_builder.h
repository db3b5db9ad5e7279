#pragma once

#include <QCollator>
#include <QLocale>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "domain/mailbox_descriptor.h"

// Turns one account's flat mailbox catalogue into the rows of the mailbox pane's folder tree: personal mailboxes
// only, the excluded paths left out (never their descendants), the hierarchy taken from each mailbox's parent path
// alone, siblings in folder order, descendants of collapsed folders hidden. Malformed hierarchies never fail: a
// missing or excluded parent makes a top-level row, and cycles, self-parents and chains deeper than 64 levels are
// re-rooted in raw-path order. Pure and iterative (no recursion, so no depth of input can exhaust the stack); keeps
// nothing between calls.
namespace tolvanic {

struct MailboxTreeBuilder {
  static constexpr std::int64_t maximumDepth = 64;

  struct Row {
    MailboxKey key;
    std::string title;  // the display name unchanged; see visibleMailboxTitle for drawing it
    std::int64_t depth = 0;
    bool isGroupHeader = false;
    bool hasChildren = false;
    std::optional<std::string> unreadBadge;

    // The row's identity in lists: the key's id text.
    std::string id() const { return key.id(); }
    friend bool operator==(const Row&, const Row&) = default;
  };

  using PathSet = std::unordered_set<std::string>;

  // Folder order follows the interface locale.
  static std::vector<Row> rows(const std::vector<MailboxDescriptor>& mailboxes, const PathSet& excludedRawPaths,
                               const PathSet& collapsedRawPaths);
  static std::vector<Row> rows(const std::vector<MailboxDescriptor>& mailboxes, const PathSet& excludedRawPaths,
                               const PathSet& collapsedRawPaths, const QLocale& locale);

  // Whether rows() would give any row with nothing collapsed: every mailbox the filter keeps is shown somewhere,
  // so this is whether one is personal and not excluded. Without sorting or walking.
  static bool hasRows(const std::vector<MailboxDescriptor>& mailboxes, const PathSet& excludedRawPaths);

  // The badge of a mailbox: server-status counts of 1 to 99 in digits, "99+" above; nothing otherwise.
  static std::optional<std::string> badgeText(const MailboxDescriptor& mailbox);
};

// Folder order as a total order: display names by the locale's case-insensitive collation with digit runs compared
// by value ("Folder 2" before "Folder 10"); names the collation holds equal by their case-folded code points; names
// equal ignoring case by raw path in code-point order ("Work" before "work"). Never "neither before the other" for
// two different paths, so sorting with it is well defined.
class MailboxFolderOrder {
 public:
  explicit MailboxFolderOrder(const QLocale& locale);

  struct Key {
    QCollatorSortKey collation;
    std::string foldedName;
    std::string rawPath;
  };
  Key key(const MailboxDescriptor& mailbox) const;
  static bool less(const Key& a, const Key& b);

 private:
  QCollator collator_;
};

// A folder name as the pane draws it: control characters, bidirectional controls and invisible format characters
// are shown as "[U+XXXX]", so a name cannot reorder itself or hide a difference from another folder's name.
std::string visibleMailboxTitle(const std::string& title);

}  // namespace tolvanic
