#pragma once

#include <QListView>
#include <functional>
#include <optional>
#include <vector>

#include "ui/mainwindow/mailbox_tree_model.h"

// An account's custom folders as an indented, collapsible tree inside the mailbox pane. It builds its rows afresh
// from the catalogue whenever its inputs or its collapsed folders change, draws selectable mailboxes as rows that
// report the chosen key (it never changes the selection itself: the owner passes the new one back), and folders that
// cannot be selected as headers that only collapse and expand. Its one piece of state is the set of collapsed
// folders' raw paths, which starts empty and is never stored. It does not scroll: it is as tall as its rows and lives
// in the pane's scroll area.
//
// Keyboard: arrows move between rows; Return, Enter or Space chooses a mailbox or toggles a header; Left collapses a
// header (or goes to the parent row), Right expands it; mirrored in right-to-left layouts.
namespace tolvanic {

class MailboxTreeView : public QListView {
  Q_OBJECT

 public:
  explicit MailboxTreeView(QWidget* parent = nullptr);

  void setContent(std::vector<MailboxDescriptor> mailboxes, MailboxTreeBuilder::PathSet excludedRawPaths,
                  std::optional<MailboxKey> selectedKey);
  void setOnSelect(std::function<void(const MailboxKey&)> onSelect) { onSelect_ = std::move(onSelect); }

  const MailboxTreeBuilder::PathSet& collapsedRawPaths() const { return collapsedRawPaths_; }
  MailboxTreeRowsModel& rowsModel() { return model_; }
  // What a click on the row does: choose a mailbox, or toggle a header that has children.
  void activate(const QModelIndex& index);
  // Rows again in the folder order of the interface language in effect now.
  void retranslate();
  // The height of one row, the 2-point gap below it included.
  int rowHeight() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void setCollapsed(const std::string& rawPath, bool collapsed);

  MailboxTreeRowsModel model_;
  std::vector<MailboxDescriptor> mailboxes_;
  MailboxTreeBuilder::PathSet excludedRawPaths_;
  std::optional<MailboxKey> selectedKey_;
  MailboxTreeBuilder::PathSet collapsedRawPaths_;
  std::function<void(const MailboxKey&)> onSelect_;
};

}  // namespace tolvanic
