#include "ui/proxies/proxy_profiles_update_observer.h"

#include <string>

#include "coordinator_faces/coordinator_notification_names.h"

namespace tolvanic {

ProxyProfilesUpdateObserver::ProxyProfilesUpdateObserver(ProxyProfileListViewModel* model, NotificationCenter& center,
                                                         QObject* parent)
    : QObject(parent), model_(model) {
  auto onUpdate = [self = QPointer(this)](const Notification&) {
    // Posted from the refresh service's executor: the reload starts on the GUI thread.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self && self->model_) self->model_->launch([](auto& m) { return m.loadProfiles(); });
        },
        Qt::QueuedConnection);
  };
  observation_ = center.addObserver(std::string(didUpdateProxyProfilesNotification), std::move(onUpdate));
}

}  // namespace tolvanic
