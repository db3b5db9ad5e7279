#include "ui/proxies/proxy_profiles_update_observer.h"

#include <QTimer>
#include <string>

#include "coordinator_faces/coordinator_notification_names.h"

namespace tolvanic {

ProxyProfilesUpdateObserver::ProxyProfilesUpdateObserver(ProxyProfileListViewModel* model, NotificationCenter& center,
                                                         QObject* parent)
    : QObject(parent), model_(model) {
  auto onUpdate = [self = QPointer(this)](const Notification&) {
    // Posted from the services' executors: the reload starts on the GUI thread.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->scheduleReload();
        },
        Qt::QueuedConnection);
  };
  observation_ = center.addObserver(std::string(didUpdateProxyProfilesNotification), onUpdate);
  rotationObservation_ = center.addObserver(std::string(accountDidRotateNotification), onUpdate);
}

void ProxyProfilesUpdateObserver::scheduleReload() {
  // A rotation posts once for every account of its profile: what is queued by then is one reload, after them.
  if (reloadScheduled_) return;
  reloadScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    reloadScheduled_ = false;
    if (model_) model_->launch([](auto& m) { return m.loadProfiles(); });
  });
}

}  // namespace tolvanic
