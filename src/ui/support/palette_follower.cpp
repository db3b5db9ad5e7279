#include "ui/support/palette_follower.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>

#include "ui/support/mail_palette.h"

namespace tolvanic {

namespace {

class PaletteFollower final : public QObject {
 public:
  PaletteFollower(QWidget* owner, std::function<void()> apply) : QObject(owner), apply_(std::move(apply)) {
    owner->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The widget's resolved palette changes with the application's (a role set by hand stays, the rest follow);
    // every widget hears of it one after another, so the colours are taken once all of them have resolved.
    const bool changed = event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
    if (changed && !queued_) {
      queued_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            queued_ = false;
            apply_();
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> apply_;
  bool queued_ = false;
};

}  // namespace

void followPalette(QWidget* owner, std::function<void()> apply) {
  apply();
  new PaletteFollower(owner, std::move(apply));
}

void useSecondaryColor(QWidget* widget) {
  followPalette(widget, [widget] {
    // Taken from what the widget sits in: its own palette keeps the colour it was given before.
    const QPalette around = widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette(widget);
    const QColor secondary = MailPalette::secondary(around);
    if (widget->palette().color(QPalette::WindowText) == secondary) return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondary);
    widget->setPalette(palette);
  });
}

}  // namespace tolvanic
