#include "ui/mainwindow/mailbox_tree_model.h"

#include <algorithm>
#include <unordered_set>

#include "ui/support/l10n.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

void MailboxTreeRowsModel::setRows(std::vector<MailboxTreeDisplayRow> rows) {
  std::vector<std::string> newIDs;
  newIDs.reserve(rows.size());
  for (const auto& row : rows) newIDs.push_back(row.row.id());
  const std::unordered_set<std::string> wanted(newIDs.begin(), newIDs.end());

  // Runs of rows that went, from the end so earlier positions stay valid.
  for (int last = static_cast<int>(rows_.size()) - 1; last >= 0; --last) {
    if (wanted.count(rows_[last].row.id())) continue;
    int first = last;
    while (first > 0 && !wanted.count(rows_[first - 1].row.id())) --first;
    beginRemoveRows({}, first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    last = first;
  }

  std::unordered_set<std::string> shown;
  for (const auto& row : rows_) shown.insert(row.row.id());
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    if (i < static_cast<int>(rows_.size()) && rows_[i].row.id() == newIDs[i]) {
      if (!(rows_[i] == rows[i])) {
        rows_[i] = rows[i];
        emit dataChanged(index(i), index(i));
      }
      continue;
    }
    if (!shown.count(newIDs[i])) {
      int end = i + 1;
      while (end < static_cast<int>(rows.size()) && !shown.count(newIDs[end])) ++end;
      beginInsertRows({}, i, end - 1);
      rows_.insert(rows_.begin() + i, rows.begin() + i, rows.begin() + end);
      endInsertRows();
      i = end - 1;
      continue;
    }
    const auto found = std::find_if(rows_.begin() + i, rows_.end(), [&](const MailboxTreeDisplayRow& candidate) {
      return candidate.row.id() == newIDs[i];
    });
    const int from = static_cast<int>(found - rows_.begin());
    beginMoveRows({}, from, from, {}, i);
    MailboxTreeDisplayRow moved = std::move(rows_[from]);
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + i, std::move(moved));
    endMoveRows();
    if (!(rows_[i] == rows[i])) {
      rows_[i] = rows[i];
      emit dataChanged(index(i), index(i));
    }
  }
}

const MailboxTreeDisplayRow* MailboxTreeRowsModel::rowAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[row];
}

std::optional<int> MailboxTreeRowsModel::rowOf(const std::string& id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].row.id() == id) return static_cast<int>(i);
  }
  return std::nullopt;
}

int MailboxTreeRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MailboxTreeRowsModel::data(const QModelIndex& index, int role) const {
  const MailboxTreeDisplayRow* shown = index.isValid() ? rowAt(index.row()) : nullptr;
  if (!shown) return {};
  const MailboxTreeBuilder::Row& row = shown->row;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(visibleMailboxTitle(row.title));
    case Qt::ToolTipRole:
      return mailboxTreeRowToolTip(*shown);
    case Qt::AccessibleDescriptionRole:
      // Item views carry no separate value: the value and the hint are read together.
      return QString::fromStdString(mailboxTreeRowAccessibilityValue(*shown) + ". " +
                                    mailboxTreeRowAccessibilityHint(*shown));
    case MailboxIdRole:
      return QString::fromStdString(row.id());
    case DepthRole:
      return static_cast<qlonglong>(row.depth);
    case GroupHeaderRole:
      return row.isGroupHeader;
    case HasChildrenRole:
      return row.hasChildren;
    case BadgeRole:
      return row.unreadBadge ? QVariant(QString::fromStdString(*row.unreadBadge)) : QVariant();
    default:
      return {};
  }
}

Qt::ItemFlags MailboxTreeRowsModel::flags(const QModelIndex& index) const {
  const MailboxTreeDisplayRow* shown = index.isValid() ? rowAt(index.row()) : nullptr;
  if (!shown || (shown->row.isGroupHeader && !shown->row.hasChildren)) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QString mailboxTreeRowToolTip(const MailboxTreeDisplayRow& shown) {
  const std::string title = visibleMailboxTitle(shown.row.title);
  if (!shown.row.isGroupHeader) return plainToolTip(QString::fromStdString(title));
  return plainToolTip(L10n::text("%@ — folder header (not selectable)", {title}));
}

std::string mailboxTreeRowAccessibilityValue(const MailboxTreeDisplayRow& shown) {
  const MailboxTreeBuilder::Row& row = shown.row;
  if (!row.isGroupHeader) return L10n::localized(row.unreadBadge ? "Unread badge shown" : "No unread count");
  if (!row.hasChildren) return L10n::localized("Folder header, not selectable");
  return L10n::localized(shown.isCollapsed ? "Folder header, collapsed" : "Folder header, expanded");
}

std::string mailboxTreeRowAccessibilityHint(const MailboxTreeDisplayRow& shown) {
  return L10n::localized(shown.row.isGroupHeader ? "Group header only; messages cannot be synced from here"
                                                 : "Selects this mailbox");
}

}  // namespace tolvanic
