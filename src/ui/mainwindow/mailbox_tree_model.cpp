/*
 * Answers a list view's questions about one tree row: its text, tooltip, spoken description and
 * the row fields behind the custom roles. Each answer starts from rowAt(), and an invalid index or
 * a missing row yields an empty value or no flags. The tooltip and spoken texts come from the free
 * functions below, which work from the display row and the localized strings.
 */
#include "ui/mainwindow/mailbox_tree_model.h"

#include "ui/support/l10n.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

QVariant MailboxTreeRowsModel::data(const QModelIndex& index, int role) const {
  const MailboxTreeDisplayRow* shown = index.isValid() ? rowAt(index.row()) : nullptr;
  if (!shown) return {};
  const MailboxTreeBuilder::Row& row = shown->row;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      // Hidden characters are replaced here, not in the stored title, so the row keeps the
      // unchanged name while views and screen readers get the visible one.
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
      // An empty variant, not an empty string, tells a row without a badge apart.
      return row.unreadBadge ? QVariant(QString::fromStdString(*row.unreadBadge)) : QVariant();
    default:
      return {};
  }
}

Qt::ItemFlags MailboxTreeRowsModel::flags(const QModelIndex& index) const {
  const MailboxTreeDisplayRow* shown = index.isValid() ? rowAt(index.row()) : nullptr;
  if (!shown || (shown->row.isGroupHeader && !shown->row.hasChildren)) return Qt::NoItemFlags;
  // Not selectable in Qt's sense: the selected mailbox is a field of the row, set from outside.
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QString mailboxTreeRowToolTip(const MailboxTreeDisplayRow& shown) {
  const std::string title = visibleMailboxTitle(shown.row.title);
  if (!shown.row.isGroupHeader) return plainToolTip(QString::fromStdString(title));
  return plainToolTip(L10n::text("%@ — folder header (not selectable)", {title}));
}

std::string mailboxTreeRowAccessibilityValue(const MailboxTreeDisplayRow& shown) {
  const MailboxTreeBuilder::Row& row = shown.row;
  // Says whether there is a badge, not its number. A selectable mailbox ends here, so its children
  // and collapsed mark are not spoken.
  if (!row.isGroupHeader) return L10n::localized(row.unreadBadge ? "Unread badge shown" : "No unread count");
  if (!row.hasChildren) return L10n::localized("Folder header, not selectable");
  return L10n::localized(shown.isCollapsed ? "Folder header, collapsed" : "Folder header, expanded");
}

std::string mailboxTreeRowAccessibilityHint(const MailboxTreeDisplayRow& shown) {
  return L10n::localized(shown.row.isGroupHeader ? "Group header only; messages cannot be synced from here"
                                                 : "Selects this mailbox");
}

}  // namespace tolvanic
