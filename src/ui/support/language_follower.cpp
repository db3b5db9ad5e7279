#include "ui/support/language_follower.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

namespace tolvanic {

namespace {

// A widget hands the change to its children; an object that is no widget (an action) hands nothing on, so its
// follower listens at the nearest widget above it.
class LanguageFollower final : public QObject {
 public:
  LanguageFollower(QObject* owner, std::function<void()> apply) : QObject(owner), apply_(std::move(apply)) {
    QObject* holder = owner;
    while (holder && !holder->isWidgetType()) holder = holder->parent();
    if (holder && holder != owner) holder->installEventFilter(this);
  }

  bool event(QEvent* event) override {
    if (event->type() == QEvent::LanguageChange) apply_();
    return QObject::event(event);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LanguageChange) apply_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> apply_;
};

}  // namespace

void followLanguage(QObject* owner, std::function<void()> apply) {
  apply();
  new LanguageFollower(owner, std::move(apply));
}

QGroupBox* showLocalizedTitle(QGroupBox* box, std::string key) {
  followLanguage(box, [box, key = std::move(key)] { box->setTitle(L10n::text(key)); });
  return box;
}

void applyInterfaceLanguage(const L10n& l10n) {
  QLocale::setDefault(l10n.qLocale());
  QGuiApplication::setLayoutDirection(l10n.layoutDirection());
  // Qt posts the change to every window; two changes in a row reach a window once.
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
}

}  // namespace tolvanic
