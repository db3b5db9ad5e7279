#pragma once
// Cooperative cancellation shared by all asynchronous work.
//
// Contract:
// - A CancellationSource owns the right to cancel; it hands out CancellationTokens (cheap copies, any thread).
// - A source made from a parent token is cancelled when the parent is (child work inherits its parent's token).
//   The link lives as long as any token or source of the child does.
// - cancel() runs every registered callback once, on the calling thread, before it returns. A callback registered
//   on an already-cancelled token runs at once, inside onCancel(). Callbacks must be short and must not throw.
// - Destroying a CancellationRegistration unregisters its callback; if that callback is running on another thread
//   at that moment, the destructor waits for it to return, so after destruction the callback never runs again.
// - A cancelled operation throws CancellationError, the one type meaning cancellation everywhere. It is never
//   wrapped in another error; code that translates errors lets it pass through unchanged.

#include <exception>
#include <functional>
#include <memory>

namespace tolvanic {

/// Thrown by an operation that stopped because its token was cancelled.
// Defined inline so that layers below the kit (the value types' failure classes) can recognise it without linking it.
class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "the operation was cancelled"; }
};

/// Whether `error` holds a CancellationError (false for a null pointer).
bool isCancellationError(const std::exception_ptr& error) noexcept;

namespace detail {
struct CancellationNode;
}

/// Keeps one callback registered on a token; unregisters it (and waits for a run in progress elsewhere) when
/// destroyed or reset. Move-only.
class CancellationRegistration {
 public:
  CancellationRegistration() noexcept;
  CancellationRegistration(CancellationRegistration&&) noexcept;
  CancellationRegistration& operator=(CancellationRegistration&&) noexcept;
  ~CancellationRegistration();

  /// Unregisters now. Safe to call repeatedly.
  void reset() noexcept;

  /// Keeps `guard` alive until the callback is unregistered; released after the callback (helpers that post work
  /// elsewhere hold a weak reference to it to know whether the registration still stands).
  void keepAlive(std::shared_ptr<void> guard);

 private:
  friend class CancellationToken;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<void> guard_;
};

/// A read-only view of a cancellation state. A default-constructed token is never cancelled; where code names one,
/// it is `never` (`const CancellationToken never;`).
class CancellationToken {
 public:
  CancellationToken() noexcept = default;

  bool isCancelled() const noexcept;
  /// Throws CancellationError if cancelled.
  void throwIfCancelled() const;
  /// False for a default-constructed token (nothing can ever cancel it).
  bool canBeCancelled() const noexcept;

  /// Runs `callback` once when the token is cancelled (at once if it already is). Keep the registration alive for as
  /// long as the callback may run. The callback must not throw.
  [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

 private:
  friend class CancellationSource;
  explicit CancellationToken(std::shared_ptr<const detail::CancellationNode> node) noexcept;
  std::shared_ptr<const detail::CancellationNode> node_;
};

/// Owns a cancellation state. Copies share the same state.
class CancellationSource {
 public:
  /// A root source: cancelled only through cancel().
  CancellationSource();
  /// A child source: cancelled through cancel() or when `parent` is cancelled.
  explicit CancellationSource(const CancellationToken& parent);

  CancellationToken token() const noexcept;
  /// Cancels this source and every child made from its tokens. Idempotent, any thread.
  void cancel() noexcept;
  bool isCancelled() const noexcept;

 private:
  std::shared_ptr<detail::CancellationNode> node_;
};

}  // namespace tolvanic
