#pragma once
// Reloads the profile list model on the GUI thread each time the subscription refresh service reports stored
// nodes (didUpdateProxyProfilesNotification), whichever thread posts it. Lives on the GUI thread; observes for as
// long as it lives; a notification that arrives after the model is gone does nothing.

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
  QPointer<ProxyProfileListViewModel> model_;
  NotificationObservation observation_;  // last, so it goes first
};

}  // namespace tolvanic
