#pragma once
// The outbox list: an "Outbox" section with one row per recent outgoing message (subject, time since queued,
// status, Retry for a failed one and a delete button for a failed or queued one), "No messages in the outbox" when
// there is none, and a red error section while the last operation failed. Loads when first shown (that load is
// cancelled with the view) and reloads on every outbox change. Texts from mail are shown as plain text.

#include <QWidget>
#include <memory>
#include <optional>

#include "async/task.h"
#include "ui/messages/outbox_list_view_model.h"

class QLabel;
class QVBoxLayout;

namespace tolvanic {

class OutboxListView : public QWidget {
  Q_OBJECT

 public:
  OutboxListView(std::shared_ptr<PrototypeCoordinating> coordinator, GuiExecutor gui,
                 NotificationCenter& center = NotificationCenter::defaultCenter(), QWidget* parent = nullptr);
  ~OutboxListView() override;

  OutboxListViewModel& viewModel() { return *viewModel_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuildRows();
  void refreshError();

  OutboxListViewModel* viewModel_ = nullptr;
  std::optional<TaskHandle<void>> firstLoad_;
  QLabel* header_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* rowsBox_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace tolvanic
