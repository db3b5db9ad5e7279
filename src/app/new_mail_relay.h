#pragma once
// The hand-over of new mail from the coordinator to the desktop notifications. The composition root gives the
// coordinator handler() as its new-mail handler before any window exists; the application object attaches its
// listener once it has built the notification controller, and detaches it before the controller goes.
//
// Contract:
// - Thread-safe: publish() and the handler may run on any thread, setListener() on any other, concurrently.
// - The listener is called on the publishing thread, outside the lock, so it must only hand the event on (to the
//   GUI thread); a listener detached while another thread is inside publish() may still see that one event.
// - Without a listener an event is dropped: new mail still shows in the message list.

#include <functional>
#include <memory>
#include <mutex>

#include "coordinator/new_mail_event.h"

namespace tolvanic {

class NewMailEventRelay {
 public:
  using Listener = std::function<void(NewMailEvent)>;

  // Replaces the listener; an empty one detaches it.
  void setListener(Listener listener);
  void publish(NewMailEvent event) const;
  // The coordinator's new-mail handler over this relay (held weakly: an event after the relay is gone is dropped).
  static NewMailEventHandler handler(std::weak_ptr<const NewMailEventRelay> relay);

 private:
  mutable std::mutex mutex_;
  Listener listener_;
};

}  // namespace tolvanic
