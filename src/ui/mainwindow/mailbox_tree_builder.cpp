/*
 * Plants the flat mailbox list as a forest of indices, then walks it twice to give flat rows
 * marked with their depth. plant() filters, links and sorts; walk() goes over one tree and marks
 * what it visits in a `seen` list owned by the caller. rows() keeps two such lists, one for what
 * the hierarchy can reach and one for what collapsed folders leave on show, and gives whatever the
 * first list misses a second round. MailboxFolderOrder supplies the sort keys for siblings.
 */
#include "ui/mainwindow/mailbox_tree_builder.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "domain/interface_text.h"

namespace tolvanic {

namespace {

// Read afresh at each call, so a change of interface language counts from the next rows().
QLocale interfaceLocale() { return QLocale(QString::fromStdString(interfaceTextSource()->locale().identifier)); }

// The surviving mailboxes and their links: children lists in folder order, top-level mailboxes in folder order.
struct Forest {
  // Points into the caller's vector, so a Forest must not outlive it; `children` and `topLevel`
  // hold indices into this list.
  std::vector<const MailboxDescriptor*> mailboxes;  // input order
  std::vector<std::vector<std::size_t>> children;
  std::vector<std::size_t> topLevel;
};

Forest plant(const std::vector<MailboxDescriptor>& input, const MailboxTreeBuilder::PathSet& excluded,
             const QLocale& locale) {
  Forest forest;
  std::unordered_map<std::string_view, std::size_t> byPath;
  for (const MailboxDescriptor& mailbox : input) {
    const std::string& path = mailbox.key.rawMailboxPath();
    if (mailbox.key.namespaceKind() != MailboxNamespaceKind::personal || excluded.count(path)) continue;
    if (!byPath.emplace(path, forest.mailboxes.size()).second) continue;  // the first of a path wins
    forest.mailboxes.push_back(&mailbox);
  }
  forest.children.resize(forest.mailboxes.size());
  // Linking waits until each kept path is in the map, because a parent may come after its child in
  // the input. A mailbox that names itself or closes a cycle does find its parent here and so
  // stays out of topLevel; rows() picks it up later.
  for (std::size_t i = 0; i < forest.mailboxes.size(); ++i) {
    const auto& parent = forest.mailboxes[i]->parentPath;
    const auto found = parent && !parent->empty() ? byPath.find(*parent) : byPath.end();
    if (found == byPath.end()) {
      forest.topLevel.push_back(i);
    } else {
      forest.children[found->second].push_back(i);
    }
  }
  const MailboxFolderOrder order(locale);
  // One key per mailbox, indexed like `mailboxes`, so the collation work is done once rather than
  // at each comparison.
  std::vector<MailboxFolderOrder::Key> keys;
  keys.reserve(forest.mailboxes.size());
  for (const MailboxDescriptor* mailbox : forest.mailboxes) keys.push_back(order.key(*mailbox));
  const auto sortSiblings = [&keys](std::vector<std::size_t>& siblings) {
    std::sort(siblings.begin(), siblings.end(),
              [&keys](std::size_t a, std::size_t b) { return MailboxFolderOrder::less(keys[a], keys[b]); });
  };
  sortSiblings(forest.topLevel);
  for (auto& siblings : forest.children) sortSiblings(siblings);
  return forest;
}

// A depth-first walk in folder order from `root` at `depth`: each mailbox is visited once (those already in `seen`
// are passed over with their subtrees), nothing deeper than the maximum depth; `descend` says whether a visited
// mailbox's children are walked. An explicit stack keeps arbitrarily deep input off the call stack.
template <typename Visit, typename Descend>
void walk(const Forest& forest, std::size_t root, std::int64_t depth, std::vector<bool>& seen, Visit visit,
          Descend descend) {
  std::vector<std::pair<std::size_t, std::int64_t>> stack{{root, depth}};
  while (!stack.empty()) {
    const auto [at, level] = stack.back();
    stack.pop_back();
    // Too deep is skipped without a mark in `seen`, which is how rows() finds it again: in a chain
    // of 70, levels 0 to 64 take 65 mailboxes and 5 stay unmarked.
    if (level > MailboxTreeBuilder::maximumDepth || seen[at]) continue;
    seen[at] = true;
    visit(at, level);
    if (!descend(at)) continue;
    const auto& children = forest.children[at];
    // Pushed last to first, so that the first child is popped first and its whole subtree comes
    // before the next sibling.
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.emplace_back(*child, level + 1);
  }
}

}  // namespace

std::vector<MailboxTreeBuilder::Row> MailboxTreeBuilder::rows(const std::vector<MailboxDescriptor>& mailboxes,
                                                              const PathSet& excludedRawPaths,
                                                              const PathSet& collapsedRawPaths) {
  return rows(mailboxes, excludedRawPaths, collapsedRawPaths, interfaceLocale());
}

std::vector<MailboxTreeBuilder::Row> MailboxTreeBuilder::rows(const std::vector<MailboxDescriptor>& mailboxes,
                                                              const PathSet& excludedRawPaths,
                                                              const PathSet& collapsedRawPaths, const QLocale& locale) {
  const Forest forest = plant(mailboxes, excludedRawPaths, locale);
  std::vector<Row> result;
  if (forest.mailboxes.empty()) return result;
  const std::size_t count = forest.mailboxes.size();
  std::vector<bool> reachable(count, false);
  std::vector<bool> emitted(count, false);
  const auto ignore = [](std::size_t, std::int64_t) {};
  const auto always = [](std::size_t) { return true; };
  const auto expanded = [&](std::size_t at) {
    return !collapsedRawPaths.count(forest.mailboxes[at]->key.rawMailboxPath());
  };
  const auto append = [&](std::size_t at, std::int64_t depth) {
    const MailboxDescriptor& mailbox = *forest.mailboxes[at];
    // hasChildren comes from the forest, not from the rows shown, so a collapsed folder still
    // counts as having children.
    result.push_back(Row{mailbox.key, mailbox.displayName, depth, !mailbox.isSelectable, !forest.children[at].empty(),
                         badgeText(mailbox)});
  };

  // This walk ignores collapsing. Without it, the children of a collapsed folder would look
  // unreachable below and come back as top-level rows.
  for (const std::size_t root : forest.topLevel) walk(forest, root, 0, reachable, ignore, always);
  for (const std::size_t root : forest.topLevel) walk(forest, root, 0, emitted, append, expanded);

  // Mailboxes no top-level walk reached: cycles, self-parents and chains past the maximum depth. The first in
  // raw-path order becomes a top-level row carrying what hangs below it.
  std::vector<std::size_t> unreachable;
  for (std::size_t i = 0; i < count; ++i) {
    if (!reachable[i]) unreachable.push_back(i);
  }
  std::sort(unreachable.begin(), unreachable.end(), [&](std::size_t a, std::size_t b) {
    return forest.mailboxes[a]->key.rawMailboxPath() < forest.mailboxes[b]->key.rawMailboxPath();
  });
  for (const std::size_t root : unreachable) {
    // An earlier root may have taken this one: with a and b each the other's parent, a becomes the
    // row at depth 0, b follows at depth 1, and b's own turn is passed over.
    if (reachable[root]) continue;
    walk(forest, root, 0, reachable, ignore, always);
    walk(forest, root, 0, emitted, append, expanded);
  }
  return result;
}

bool MailboxTreeBuilder::hasRows(const std::vector<MailboxDescriptor>& mailboxes, const PathSet& excludedRawPaths) {
  return std::any_of(mailboxes.begin(), mailboxes.end(), [&](const MailboxDescriptor& mailbox) {
    // The same test as the filter in plant(); the two must change together or this stops agreeing
    // with rows().
    return mailbox.key.namespaceKind() == MailboxNamespaceKind::personal &&
           !excludedRawPaths.count(mailbox.key.rawMailboxPath());
  });
}

std::optional<std::string> MailboxTreeBuilder::badgeText(const MailboxDescriptor& mailbox) {
  if (mailbox.countSource != MailboxCountSource::serverStatus || !mailbox.unreadCount || *mailbox.unreadCount < 1) {
    return std::nullopt;
  }
  if (*mailbox.unreadCount > 99) return "99+";
  return std::to_string(*mailbox.unreadCount);
}

MailboxFolderOrder::MailboxFolderOrder(const QLocale& locale) : collator_(locale) {
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  collator_.setNumericMode(true);
}

MailboxFolderOrder::Key MailboxFolderOrder::key(const MailboxDescriptor& mailbox) const {
  const QString name = QString::fromStdString(mailbox.displayName);
  return Key{collator_.sortKey(name), name.toCaseFolded().toStdString(), mailbox.key.rawMailboxPath()};
}

bool MailboxFolderOrder::less(const Key& a, const Key& b) {
  if (const int collated = a.collation.compare(b.collation); collated != 0) return collated < 0;
  // UTF-8 byte order is code-point order.
  if (a.foldedName != b.foldedName) return a.foldedName < b.foldedName;
  // plant() keeps one mailbox per path, so no two keys of a forest tie here and std::sort, which
  // is not stable, has one possible result.
  return a.rawPath < b.rawPath;
}

std::string visibleMailboxTitle(const std::string& title) {
  const QString text = QString::fromStdString(title);
  const auto hidden = [](char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
  };
  QString shown;
  shown.reserve(text.size());
  // By code point, not UTF-16 unit, so a character made of a surrogate pair is tested and copied
  // whole.
  for (const char32_t c : text.toUcs4()) {
    if (hidden(c)) {
      char escaped[16];
      // The hidden ranges end at U+FFFB, so four digits do: a tab gives "[U+0009]", 8 characters
      // and the terminator in a buffer of 16.
      std::snprintf(escaped, sizeof escaped, "[U+%04X]", static_cast<unsigned>(c));
      shown += QString::fromLatin1(escaped);
    } else {
      shown += QString::fromUcs4(&c, 1);
    }
  }
  return shown.toStdString();
}

}  // namespace tolvanic
