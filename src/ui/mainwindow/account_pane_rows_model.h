#pragma once

#include <optional>
#include <vector>

#include "ui/mainwindow/account_pane_content.h"
#include "ui/support/diffing_list_model.h"

// The account rows as an item model. setRows diffs the new rows against the shown ones by account id: rows that went
// are removed, new ones inserted, moved ones moved and changed ones announced, never a reset, so the view keeps its
// selection, scroll position and the row under the pointer.
namespace tolvanic {

struct AccountPaneRowID {
  Uuid operator()(const AccountPaneRowModel& row) const { return row.accountID; }
};

class AccountPaneRowsModel : public DiffingListModel<AccountPaneRowModel, AccountPaneRowID> {
  Q_OBJECT

 public:
  enum Role { AccountIdRole = Qt::UserRole + 1 };

  using DiffingListModel::DiffingListModel;

  void setRows(std::vector<AccountPaneRowModel> rows) { replaceRows(std::move(rows)); }

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

}  // namespace tolvanic
