#pragma once
// Reloads the profile list model on the GUI thread each time the stored profiles change behind it: the subscription
// refresh service reports stored nodes (didUpdateProxyProfilesNotification) or a rotation moved a profile's active
// node (accountDidRotateNotification, one per account of the profile), whichever thread posts it. Lives on the GUI
// thread; observes for as long as it lives; the notifications of one burst give one reload; a notification that
// arrives after the model is gone does nothing.

#include <QObject>
#include <QPointer>

#include "common/notification_center.h"
#include "ui/proxies/proxy_profile_list_view_model.h"

namespace tolvanic {

class ProxyProfilesUpdateObserver : public QObject {
  Q_OBJECT

 public:
  ProxyProfilesUpdateObserver(ProxyProfileListViewModel* model, NotificationCenter& center, QObject* parent = nullptr);

 private:
  void scheduleReload();

  QPointer<ProxyProfileListViewModel> model_;
  bool reloadScheduled_ = false;
  // Last, so they go first.
  NotificationObservation observation_;
  NotificationObservation rotationObservation_;
};

}  // namespace tolvanic
