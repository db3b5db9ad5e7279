#pragma once

#include <QTimer>
#include <QWidget>

namespace tolvanic {

// A small spinning arc in the secondary text colour: the windows' one indeterminate progress indicator. It turns
// only while shown.
class BusyIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit BusyIndicator(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace tolvanic
