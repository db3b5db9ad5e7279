#pragma once
// The message list as one flat Qt list: a header row per date section, one row per conversation, and the "load
// more" row at the end. setContent diffs by identity (section group, message stableID, the pagination row): rows
// that stay keep their indexes, so the view's scroll position, current row and selection survive a requery; only
// rows whose values changed are announced as changed. GUI thread only.

#include <QAbstractListModel>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/messages/message_list_rows.h"

namespace tolvanic {

struct MessageListEntry {
  struct SectionHeader {
    MessageListDateGroup group;
    friend bool operator==(const SectionHeader&, const SectionHeader&) = default;
  };
  struct Pagination {
    bool inProgress = false;
    friend bool operator==(const Pagination&, const Pagination&) = default;
  };
  std::variant<SectionHeader, MessageListRowModel, Pagination> value;

  std::string identity() const;
  const MessageListRowModel* message() const { return std::get_if<MessageListRowModel>(&value); }
  friend bool operator==(const MessageListEntry&, const MessageListEntry&) = default;
};

class MessageListRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    EntryKindRole = Qt::UserRole + 1,  // 0 section header, 1 message, 2 pagination
    StableIDRole,
  };

  explicit MessageListRowsModel(QObject* parent = nullptr);

  // The rows of `sections` followed, when `paginationRow` is present, by the pagination row (in progress or not).
  void setContent(const std::vector<MessageListSection>& sections, std::optional<bool> paginationInProgress);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const MessageListEntry& entry(int row) const { return entries_.at(static_cast<std::size_t>(row)); }
  const std::vector<MessageListEntry>& entries() const { return entries_; }
  // Gives the message row at `row` new values of the same message (identity unchanged); announces it as changed.
  void replaceMessageRow(int row, MessageListRowModel value);
  // The row of the message with this key, or -1.
  int rowOfKey(const MessageKey& key) const;

 private:
  std::vector<MessageListEntry> entries_;
  std::vector<std::string> ids_;  // identity() of each entry, kept for the next diff
};

// The row's accessibility texts: "party, subject"; its state ("Unread, Starred, ..." or "Read"); the hint; and the
// description screen readers hear: the state and the hint together (the desktop's accessibility bus carries
// neither a list item's value nor its help).
QString messageRowAccessibleLabel(const MessageListRowModel& row);
QString messageRowAccessibleValue(const MessageListRowModel& row);
QString messageRowAccessibleHint();
QString messageRowAccessibleDescription(const MessageListRowModel& row);

}  // namespace tolvanic
