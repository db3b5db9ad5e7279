/*
 * Passes each new-mail event to the listener attached at that moment, through a coroutine that
 * holds the relay only weakly until it runs.
 */
#include "app/new_mail_relay.h"

namespace tolvanic {

namespace {

asio::awaitable<void> relayEvent(std::weak_ptr<const NewMailEventRelay> relay, NewMailEvent event) {
  if (const auto live = relay.lock()) live->publish(std::move(event));
  co_return;
}

}  // namespace

void NewMailEventRelay::setListener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void NewMailEventRelay::publish(NewMailEvent event) const {
  // Called from a copy once the lock is released, so a listener may itself call setListener()
  // without deadlock.
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) listener(std::move(event));
}

NewMailEventHandler NewMailEventRelay::handler(std::weak_ptr<const NewMailEventRelay> relay) {
  return [relay = std::move(relay)](NewMailEvent event) { return relayEvent(relay, std::move(event)); };
}

}  // namespace tolvanic
