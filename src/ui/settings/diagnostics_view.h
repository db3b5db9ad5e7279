#pragma once
// The Settings window's diagnostics pane: the provider's snapshot as one section per account (headed by its masked
// address) with one labelled row per value, as the display rows give them, and a refresh button.
//
// Contract:
// - GUI thread only. Each time the pane comes on screen, and at each press of the refresh button, one load starts;
//   loads run side by side and each shows its snapshot when it ends, so the last to finish decides.
// - Until the first snapshot arrives only "Loading diagnostics…" shows; after that a reload keeps the shown list
//   until its own snapshot arrives. A load that ends after the pane is gone applies nothing.
// - Every text from the snapshot is plain text; values can be selected and copied.

#include <QPointer>
#include <QWidget>
#include <asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "diagnostics/operational_diagnostics.h"
#include "ui/support/gui_executor.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tolvanic {

class DiagnosticsView : public QWidget {
  Q_OBJECT

 public:
  DiagnosticsView(std::shared_ptr<OperationalDiagnosticsProviding> provider, GuiExecutor gui,
                  QWidget* parent = nullptr);
  ~DiagnosticsView() override;

  const std::optional<OperationalDiagnosticsSnapshot>& snapshot() const { return snapshot_; }
  // Starts one load.
  void reload();

 signals:
  void snapshotChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Shared;
  static asio::awaitable<void> runLoad(std::shared_ptr<Shared> shared);
  void apply(OperationalDiagnosticsSnapshot snapshot);
  void rebuildList();

  std::shared_ptr<Shared> shared_;
  GuiExecutor gui_;
  std::optional<OperationalDiagnosticsSnapshot> snapshot_;
  QLabel* loading_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QToolButton* refresh_ = nullptr;
};

}  // namespace tolvanic
