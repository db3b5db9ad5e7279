#pragma once

#include <QAbstractListModel>
#include <algorithm>
#include <optional>
#include <set>
#include <vector>

// A flat item model over a vector of row values, each with an identity. replaceRows diffs the new rows against the
// shown ones by identity, never resetting: runs of rows that went are removed in one step each, runs of new rows
// inserted in one step each, moved rows moved and changed rows announced. Views over it keep their current row,
// selection, scroll position and the row under the pointer. `IdOf` is a function object giving a row's identity,
// which must be unique within one vector and ordered by `<`.
namespace tolvanic {

template <typename Row, typename IdOf>
class DiffingListModel : public QAbstractListModel {
 public:
  using Id = std::decay_t<decltype(IdOf{}(std::declval<const Row&>()))>;
  using QAbstractListModel::QAbstractListModel;

  const std::vector<Row>& rows() const { return rows_; }
  const Row* rowAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
  }
  std::optional<int> rowOf(const Id& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (IdOf{}(rows_[i]) == id) return static_cast<int>(i);
    }
    return std::nullopt;
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

 protected:
  void replaceRows(std::vector<Row> rows) {
    const IdOf idOf;
    std::vector<Id> ids;
    ids.reserve(rows.size());
    for (const Row& row : rows) ids.push_back(idOf(row));
    const std::set<Id> wanted(ids.begin(), ids.end());
    // Runs of rows that went, from the end so earlier positions stay valid.
    for (int last = static_cast<int>(rows_.size()) - 1; last >= 0; --last) {
      if (wanted.count(idOf(rows_[last]))) continue;
      int first = last;
      while (first > 0 && !wanted.count(idOf(rows_[first - 1]))) --first;
      beginRemoveRows({}, first, last);
      rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
      endRemoveRows();
      last = first;
    }
    std::set<Id> shown;
    for (const Row& row : rows_) shown.insert(idOf(row));
    const int count = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
      if (!shown.count(ids[i])) {
        int end = i + 1;
        while (end < count && !shown.count(ids[end])) ++end;
        beginInsertRows({}, i, end - 1);
        rows_.insert(rows_.begin() + i, rows.begin() + i, rows.begin() + end);
        endInsertRows();
        i = end - 1;
        continue;
      }
      if (!(idOf(rows_[i]) == ids[i])) {
        const auto found = std::find_if(rows_.begin() + i, rows_.end(),
                                        [&](const Row& candidate) { return idOf(candidate) == ids[i]; });
        const int from = static_cast<int>(found - rows_.begin());
        beginMoveRows({}, from, from, {}, i);
        Row moved = std::move(rows_[from]);
        rows_.erase(rows_.begin() + from);
        rows_.insert(rows_.begin() + i, std::move(moved));
        endMoveRows();
      }
      if (!(rows_[i] == rows[i])) {
        rows_[i] = std::move(rows[i]);
        emit dataChanged(index(i), index(i));
      }
    }
  }

 private:
  std::vector<Row> rows_;
};

}  // namespace tolvanic
