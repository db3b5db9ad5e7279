#pragma once

#include <QAbstractListModel>
#include <optional>
#include <string>
#include <vector>

#include "ui/mainwindow/mailbox_tree_builder.h"

// The folder tree's rows as a flat item model, each with whether it is the selected mailbox and whether its folder
// is collapsed. setRows diffs the new rows against the shown ones by the row's id: runs of rows that went are removed
// and runs of new rows inserted in one step each (collapsing a folder of thousands is one removal), moved rows moved
// and changed ones announced, never a reset, so the view keeps its current row and scroll position.
namespace tolvanic {

struct MailboxTreeDisplayRow {
  MailboxTreeBuilder::Row row;
  bool isSelected = false;
  bool isCollapsed = false;

  friend bool operator==(const MailboxTreeDisplayRow&, const MailboxTreeDisplayRow&) = default;
};

class MailboxTreeRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { MailboxIdRole = Qt::UserRole + 1, DepthRole, GroupHeaderRole, HasChildrenRole, BadgeRole };

  using QAbstractListModel::QAbstractListModel;

  void setRows(std::vector<MailboxTreeDisplayRow> rows);
  const std::vector<MailboxTreeDisplayRow>& rows() const { return rows_; }
  const MailboxTreeDisplayRow* rowAt(int row) const;
  std::optional<int> rowOf(const std::string& id) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // A header without children is disabled: there is nothing to select or toggle.
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<MailboxTreeDisplayRow> rows_;
};

// The texts of a row: its tooltip, its spoken value and its spoken hint.
QString mailboxTreeRowToolTip(const MailboxTreeDisplayRow& row);
std::string mailboxTreeRowAccessibilityValue(const MailboxTreeDisplayRow& row);
std::string mailboxTreeRowAccessibilityHint(const MailboxTreeDisplayRow& row);

}  // namespace tolvanic
