#pragma once
// A small window laid over its parent window, such as a form opened from a button: it closes on Escape, on a click
// anywhere else in the application, and when another window takes the keyboard. It is a frameless tool window rather
// than a Qt popup, because the accessibility tree a screen reader walks lists the application's windows but leaves
// popups out: the popover's controls would be out of its reach. To a screen reader it is a dialog, read by its
// accessible name without the marks that steer how a text is drawn.
#include <QWidget>

namespace tolvanic {

class Popover : public QWidget {
  Q_OBJECT

 public:
  explicit Popover(QWidget* parent);

  // Sized to its contents and placed beside `anchor` (the button that opens it), on the side its text runs to.
  void placeBeside(QWidget* anchor);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool contains(QObject* object) const;
};

}  // namespace tolvanic
