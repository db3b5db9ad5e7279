#include "ui/mainwindow/account_pane_rows_model.h"

#include "ui/support/l10n.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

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
