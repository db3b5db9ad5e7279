#pragma once
// The node rotation form of one mail account, shown in a popover by the Settings window: the bound and active
// nodes, the scheduled-rotation switch and interval, Save and Rotate Now, and the outcome lines. All state and work
// sit in its own RotationSettingsViewModel; the form lays that state out and starts the model's operations.
//
// Contract: 360 points wide with 20 points around. The load runs when the form is shown and is cancelled with it;
// Save and Rotate Now start tasks that outlive the form. Names and outcome texts are plain text.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "async/task.h"
#include "ui/proxies/rotation_settings_view_model.h"

namespace tolvanic {

class ElidedLabel;

class RotationSettingsView : public QWidget {
  Q_OBJECT

 public:
  RotationSettingsView(std::shared_ptr<PrototypeCoordinating> coordinator, Uuid accountID,
                       std::optional<std::string> nodeName, GuiExecutor gui, QWidget* parent = nullptr);
  ~RotationSettingsView() override;
  // Its fixed width, and the height its wrapped texts take at that width: a popover sized by it shows every line
  // whole, descenders included.
  QSize sizeHint() const override;

  RotationSettingsViewModel& viewModel() { return *viewModel_; }
  /// Starts the load (done when the form is shown).
  void startLoad();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void render();
  void startOperation(asio::awaitable<void> (RotationSettingsViewModel::*operation)());

  // Shared with the tasks of Save and Rotate Now, which finish after the popover closed.
  std::shared_ptr<RotationSettingsViewModel> viewModel_;
  Uuid accountID_;
  std::optional<std::string> nodeName_;
  GuiExecutor gui_;
  std::optional<TaskHandle<void>> loading_;

  QGroupBox* section_;
  ElidedLabel* bound_;
  ElidedLabel* activeName_;
  QLabel* active_;  // why no node is the active one, while none is
  QCheckBox* enabled_;
  QWidget* intervalRow_;
  QLineEdit* interval_;
  QLabel* status_;
  QLabel* saveError_;
  QWidget* actions_;
  QPushButton* rotate_;
  QLabel* cannotRotate_;
};

}  // namespace tolvanic
