#include "ui/mainwindow/account_pane_rows_model.h"

#include <algorithm>
#include <set>

#include "ui/support/l10n.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

void AccountPaneRowsModel::setRows(std::vector<AccountPaneRowModel> rows) {
  std::set<Uuid> wanted;
  for (const auto& row : rows) wanted.insert(row.accountID);
  for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
    if (wanted.count(rows_[i].accountID)) continue;
    beginRemoveRows({}, i, i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
  }
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const auto found = std::find_if(rows_.begin() + i, rows_.end(), [&](const AccountPaneRowModel& shown) {
      return shown.accountID == rows[i].accountID;
    });
    if (found == rows_.end()) {
      beginInsertRows({}, i, i);
      rows_.insert(rows_.begin() + i, rows[i]);
      endInsertRows();
      continue;
    }
    const int from = static_cast<int>(found - rows_.begin());
    if (from != i) {
      beginMoveRows({}, from, from, {}, i);
      AccountPaneRowModel moved = std::move(rows_[from]);
      rows_.erase(rows_.begin() + from);
      rows_.insert(rows_.begin() + i, std::move(moved));
      endMoveRows();
    }
    if (!(rows_[i] == rows[i])) {
      rows_[i] = rows[i];
      emit dataChanged(index(i), index(i));
    }
  }
}

const AccountPaneRowModel* AccountPaneRowsModel::rowAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[row];
}

std::optional<int> AccountPaneRowsModel::rowOf(const Uuid& accountID) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].accountID == accountID) return static_cast<int>(i);
  }
  return std::nullopt;
}

int AccountPaneRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AccountPaneRowsModel::data(const QModelIndex& index, int role) const {
  const AccountPaneRowModel* row = index.isValid() ? rowAt(index.row()) : nullptr;
  if (!row) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(row->name);
    case Qt::ToolTipRole:
      return plainToolTip(QString::fromStdString(accountPaneRowHelpText(*row)));
    case Qt::AccessibleTextRole:
      return QString::fromStdString(accountPaneRowAccessibilityLabel(*row));
    case Qt::AccessibleDescriptionRole:
      // Item views carry no separate value: the value and the hint are read together.
      return QString::fromStdString(accountPaneRowAccessibilityValue(*row) + ". " +
                                    L10n::localized(row->isSelected ? "Currently selected" : "Selects this account"));
    case AccountIdRole:
      return QString::fromStdString(row->accountID.text());
    default:
      return {};
  }
}

}  // namespace tolvanic
