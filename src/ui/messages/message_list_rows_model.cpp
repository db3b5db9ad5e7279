/*
 * Presents the sections as one flat Qt list and turns each new content into the row changes that
 * views need. setContent flattens its input, then removes vanished rows, reorders the ones that
 * stay, and inserts new ones, in that order, since each step relies on the one before. The entries
 * and their identities are two parallel vectors that must change together between the matching
 * begin and end calls. data and flags read the entries by kind, and the functions at the end
 * compose what a screen reader hears.
 */
#include "ui/messages/message_list_rows_model.h"

#include <algorithm>
#include <unordered_map>

#include "ui/support/l10n.h"

namespace tolvanic {

// The prefixes keep the three kinds apart, so a message id can't be taken for a section. The fixed
// pagination text allows one such row in the list.
std::string MessageListEntry::identity() const {
  if (const auto* header = std::get_if<SectionHeader>(&value)) return "section:" + std::string(rawValue(header->group));
  if (const auto* row = message()) return "message:" + row->stableID;
  return "pagination";
}

MessageListRowsModel::MessageListRowsModel(QObject* parent) : QAbstractListModel(parent) {}

int MessageListRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

// Headers and the pagination row are enabled but not selectable, so a selection holds messages
// only.
Qt::ItemFlags MessageListRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (entry(index.row()).message()) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QVariant MessageListRowsModel::data(const QModelIndex& index, int role) const {
  // The row is checked first because entry() throws for a position past the end.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MessageListEntry& shown = entry(index.row());
  switch (role) {
    case EntryKindRole:
      // The number is the position of the type in the variant, so reordering the variant's types
      // changes what EntryKindRole returns.
      return static_cast<int>(shown.value.index());
    case StableIDRole:
      return QString::fromStdString(shown.identity());
    default:
      break;
  }
  if (const auto* header = std::get_if<MessageListEntry::SectionHeader>(&shown.value)) {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
      return QString::fromStdString(dateGroupTitle(header->group));
    }
    return {};
  }
  if (const auto* pagination = std::get_if<MessageListEntry::Pagination>(&shown.value)) {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
      return L10n::text(pagination->inProgress ? "Loading more messages…" : "Load more messages");
    }
    return {};
  }
  // The other two kinds have returned by now, so the pointer can't be null. A new kind of entry
  // needs its own branch above.
  const MessageListRowModel& row = *shown.message();
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(row.subject);
    case Qt::AccessibleTextRole:
      return messageRowAccessibleLabel(row);
    case Qt::AccessibleDescriptionRole:
      return messageRowAccessibleDescription(row);
    case Qt::ToolTipRole:
      return {};
    default:
      return {};
  }
}

// Ignores a value with another stableID, because ids_ is not updated here and would no longer
// match the entry. An equal value sends no signal.
void MessageListRowsModel::replaceMessageRow(int row, MessageListRowModel value) {
  if (row < 0 || row >= rowCount()) return;
  auto& shown = entries_[static_cast<std::size_t>(row)];
  const MessageListRowModel* current = shown.message();
  if (!current || current->stableID != value.stableID || *current == value) return;
  shown.value = std::move(value);
  emit dataChanged(index(row), index(row));
}

// Compares only the key of each row's representing message, so another message of the same
// conversation gives -1.
int MessageListRowsModel::rowOfKey(const MessageKey& key) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (const auto* row = entries_[i].message(); row && row->key == key) return static_cast<int>(i);
  }
  return -1;
}

void MessageListRowsModel::setContent(const std::vector<MessageListSection>& sections,
                                      std::optional<bool> paginationInProgress) {
  std::vector<MessageListEntry> next;
  std::size_t total = sections.size() + 1;
  for (const auto& section : sections) total += section.rows.size();
  next.reserve(total);
  for (const auto& section : sections) {
    next.push_back({MessageListEntry::SectionHeader{section.group}});
    for (const auto& row : section.rows) next.push_back({row});
  }
  if (paginationInProgress) next.push_back({MessageListEntry::Pagination{*paginationInProgress}});

  std::vector<std::string> nextIDs;
  nextIDs.reserve(next.size());
  // Identities must be unique for the diff to hold; the position found here decides both which
  // rows stay and their order.
  std::unordered_map<std::string, std::size_t> nextPosition;
  nextPosition.reserve(next.size());
  for (std::size_t i = 0; i < next.size(); ++i) {
    nextIDs.push_back(next[i].identity());
    nextPosition.emplace(nextIDs.back(), i);
  }

  // 1. Rows that are gone, in runs from the end.
  std::vector<std::string>& currentIDs = ids_;
  // Working from the end leaves the positions still to be visited unchanged. With A B C D E now
  // and A E next, E stays, then D, C and B form one run and rows 1 to 3 go in a single removal.
  for (int end = static_cast<int>(entries_.size()) - 1; end >= 0;) {
    if (nextPosition.contains(currentIDs[static_cast<std::size_t>(end)])) {
      --end;
      continue;
    }
    int first = end;
    while (first > 0 && !nextPosition.contains(currentIDs[static_cast<std::size_t>(first - 1)])) --first;
    beginRemoveRows({}, first, end);
    entries_.erase(entries_.begin() + first, entries_.begin() + end + 1);
    currentIDs.erase(currentIDs.begin() + first, currentIDs.begin() + end + 1);
    endRemoveRows();
    end = first - 1;
  }

  // 2. The rows that stay, put in their new order when it differs (a change of sort order).
  const bool inOrder = std::is_sorted(currentIDs.begin(), currentIDs.end(), [&](const auto& a, const auto& b) {
    return nextPosition.at(a) < nextPosition.at(b);
  });
  if (!inOrder) {
    // This signal comes before the persistent indexes are read, so that views can still create the
    // ones they want carried over.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> order(entries_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return nextPosition.at(currentIDs[a]) < nextPosition.at(currentIDs[b]);
    });
    // `order` gives the old row for each new one, newRowOf the reverse. When A B C becomes C A B,
    // order is 2 0 1 and newRowOf is 1 2 0, so an index on A moves from row 0 to row 1.
    std::vector<int> newRowOf(order.size());
    std::vector<MessageListEntry> reordered;
    std::vector<std::string> reorderedIDs;
    reordered.reserve(order.size());
    reorderedIDs.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      newRowOf[order[i]] = static_cast<int>(i);
      reordered.push_back(std::move(entries_[order[i]]));
      reorderedIDs.push_back(std::move(currentIDs[order[i]]));
    }
    entries_ = std::move(reordered);
    ids_ = std::move(reorderedIDs);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
      after.push_back(this->index(newRowOf[static_cast<std::size_t>(index.row())]));
    // Moves views' saved indexes to the new rows, which keeps the selection and current row on the
    // same messages; it must happen before layoutChanged.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  // 3. New rows, in runs, at their places; rows that stay take their new values.
  std::size_t at = 0;
  // The current rows now appear in `next` in the same order, so a mismatch means next[i] is new.
  // With A C now and A B1 B2 C next, A matches, B1 and B2 go in as rows 1 to 2, and `at` moves to
  // 3, where C matches.
  for (std::size_t i = 0; i < next.size();) {
    if (at < currentIDs.size() && currentIDs[at] == nextIDs[i]) {
      if (!(entries_[at] == next[i])) {
        entries_[at] = std::move(next[i]);
        const QModelIndex changed = index(static_cast<int>(at));
        emit dataChanged(changed, changed);
      }
      ++at;
      ++i;
      continue;
    }
    std::size_t runEnd = i;
    while (runEnd < next.size() && (at >= currentIDs.size() || currentIDs[at] != nextIDs[runEnd])) ++runEnd;
    const auto count = runEnd - i;
    beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + count - 1));
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(next.begin() + i),
                    std::make_move_iterator(next.begin() + runEnd));
    currentIDs.insert(currentIDs.begin() + static_cast<std::ptrdiff_t>(at), nextIDs.begin() + i,
                      nextIDs.begin() + runEnd);
    endInsertRows();
    at += count;
    i = runEnd;
  }
}

QString messageRowAccessibleLabel(const MessageListRowModel& row) {
  return L10n::text("%@, %@", {row.partyText, row.subject});
}

// "Read" is said only when there is nothing else to say: a read, starred message gives "Starred"
// alone, and a row with an account badge does not say "Read".
QString messageRowAccessibleValue(const MessageListRowModel& row) {
  std::vector<std::string> parts;
  if (row.isUnread) parts.push_back(L10n::localized(sensed_keys::messageUnread));
  if (row.isStarred) parts.push_back(L10n::localized(sensed_keys::messageStarred));
  if (row.hasAttachments) parts.push_back(L10n::localized("Has attachments"));
  if (row.conversationMessageCount > 1) {
    parts.push_back(L10n::localized("Conversation, message count: %lld",
                                    {static_cast<std::int64_t>(row.conversationMessageCount)}));
  }
  if (row.accountBadge) parts.push_back(L10n::localized("Account %@", {row.accountBadge->name}));
  if (parts.empty()) return L10n::text("Read");
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return QString::fromStdString(joined);
}

QString messageRowAccessibleHint() { return L10n::text("Opens the message"); }

QString messageRowAccessibleDescription(const MessageListRowModel& row) {
  return messageRowAccessibleValue(row) + QStringLiteral(". ") + messageRowAccessibleHint();
}

}  // namespace tolvanic
