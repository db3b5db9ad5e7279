#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/mainwindow/mailbox_tree_builder.h"
#include "ui/support/diffing_list_model.h"

// The folder tree's rows as a flat item model, each with whether it is the selected mailbox and whether its folder
// is collapsed. setRows diffs by the row's id, never resetting (collapsing a folder of thousands is one removal).
namespace tolvanic {

struct MailboxTreeDisplayRow {
  MailboxTreeBuilder::Row row;
  bool isSelected = false;
  bool isCollapsed = false;

  friend bool operator==(const MailboxTreeDisplayRow&, const MailboxTreeDisplayRow&) = default;
};

struct MailboxTreeRowID {
  std::string operator()(const MailboxTreeDisplayRow& shown) const { return shown.row.id(); }
};

class MailboxTreeRowsModel : public DiffingListModel<MailboxTreeDisplayRow, MailboxTreeRowID> {
  Q_OBJECT

 public:
  enum Role { MailboxIdRole = Qt::UserRole + 1, DepthRole, GroupHeaderRole, HasChildrenRole, BadgeRole };

  using DiffingListModel::DiffingListModel;

  void setRows(std::vector<MailboxTreeDisplayRow> rows) { replaceRows(std::move(rows)); }

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // A header without children is disabled: there is nothing to select or toggle.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
};

// The texts of a row: its tooltip, its spoken value and its spoken hint.
QString mailboxTreeRowToolTip(const MailboxTreeDisplayRow& row);
std::string mailboxTreeRowAccessibilityValue(const MailboxTreeDisplayRow& row);
std::string mailboxTreeRowAccessibilityHint(const MailboxTreeDisplayRow& row);

}  // namespace tolvanic
