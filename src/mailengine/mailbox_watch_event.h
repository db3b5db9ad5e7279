#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "async/async_queue.h"
#include "async/cancellation.h"
#include "domain/enum_text.h"

namespace tolvanic {

// What the INBOX watch reports: `changed` means "re-read the mailbox"; `unanswered` that the server left the watch's
// round trip unanswered (it, or the route to it, went silent), just before the watch ends; `terminated` is always the
// last event.
enum class MailboxWatchEvent { changed, terminated, unanswered };

template <>
struct EnumTexts<MailboxWatchEvent> {
  static constexpr std::string_view name = "MailboxWatchEvent";
  static constexpr std::array<std::string_view, 3> texts{"changed", "terminated", "unanswered"};
};

// The producer and consumer sides of one watch: an unbounded queue of events plus a termination handler that runs
// once, when the producer finishes or the consumer lets go of its MailboxWatchEvents.
class MailboxWatchChannel {
 public:
  explicit MailboxWatchChannel(std::function<void()> onTermination) : onTermination_(std::move(onTermination)) {}

  void yield(MailboxWatchEvent event) { events_.push(event); }
  // Refuses further events (consumers drain what is queued) and runs the termination handler.
  void finish() {
    events_.close();
    terminate();
  }
  asio::awaitable<std::optional<MailboxWatchEvent>> next(CancellationToken token) { return events_.pop(token); }
  // Events yielded and not yet taken by the consumer.
  std::size_t pendingEvents() const { return events_.size(); }
  void terminate() {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      handler = std::exchange(onTermination_, nullptr);
    }
    if (handler) handler();
  }

 private:
  AsyncQueue<MailboxWatchEvent> events_;
  std::mutex mutex_;
  std::function<void()> onTermination_;
};

// The consumer's stream of watch events: next() gives every event in order, then nullopt after `terminated`.
// Dropping the stream ends the watch's IDLE session.
class MailboxWatchEvents {
 public:
  MailboxWatchEvents() = default;
  explicit MailboxWatchEvents(std::shared_ptr<MailboxWatchChannel> channel) : channel_(std::move(channel)) {}
  MailboxWatchEvents(MailboxWatchEvents&&) noexcept = default;
  MailboxWatchEvents& operator=(MailboxWatchEvents&& other) noexcept {
    if (this != &other) {
      release();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  ~MailboxWatchEvents() { release(); }

  asio::awaitable<std::optional<MailboxWatchEvent>> next() { return channel_->next(CancellationToken()); }
  asio::awaitable<std::optional<MailboxWatchEvent>> next(CancellationToken token) {
    return channel_->next(std::move(token));
  }

 private:
  void release() {
    if (auto channel = std::exchange(channel_, nullptr)) channel->terminate();
  }
  std::shared_ptr<MailboxWatchChannel> channel_;
};

}  // namespace tolvanic
