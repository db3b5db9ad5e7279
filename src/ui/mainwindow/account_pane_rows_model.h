#pragma once

#include <QAbstractListModel>
#include <optional>
#include <vector>

#include "ui/mainwindow/account_pane_content.h"

// The account rows as an item model. setRows diffs the new rows against the shown ones by account id: rows that went
// are removed, new ones inserted, moved ones moved and changed ones announced, never a reset, so the view keeps its
// selection, scroll position and the row under the pointer.
namespace tolvanic {

class AccountPaneRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { AccountIdRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  void setRows(std::vector<AccountPaneRowModel> rows);
  const std::vector<AccountPaneRowModel>& rows() const { return rows_; }
  const AccountPaneRowModel* rowAt(int row) const;
  std::optional<int> rowOf(const Uuid& accountID) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::vector<AccountPaneRowModel> rows_;
};

}  // namespace tolvanic
