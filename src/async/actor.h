#pragma once
// Actor helper: a class whose state is touched only on its own strand.
//
// Contract:
// - Every public asynchronous operation of an actor returns asio::awaitable<T> and runs its body through
//   runOnStrand(), from any thread or executor; the caller resumes on its own executor afterwards.
// - An actor is reentrant at every co_await: while one operation awaits, another may run on the strand and change
//   state. Re-read state after each co_await; never hold an iterator, a reference into a container or a mutex
//   across one.
// - The body must not capture by reference anything that may die before it ends: capture values, and keep the actor
//   alive with shared_from_this() (or a weak_ptr checked after each await where the actor must be free to die).
// - Synchronous members that touch state are called only on the strand (assert with isOnStrand()).
//
// The g++ 12 coroutine rule (said here once for the whole tree):
// g++ 12 destroys twice a lambda with by-value captures, a braced temporary and a class-type default argument when
// they stand inside a co_await expression or are passed straight to a coroutine from one (`co_await f({})`,
// `co_await runOnStrand([self = shared_from_this()] ...)`). The second destruction shows up as a use-after-free far
// from the cause. Name such a value as a local first (`auto body = [...]...; co_await runOnStrand(std::move(body));`),
// return the awaitable from a plain function as the operations of an actor do, or hop with the member form
// `runOnStrand(&T::member, args...)`, which has no closure at all. The kit offers overloads without a token instead
// of `token = {}` defaults for the same reason. g++ 12 also lays out wrongly the frame of a coroutine that declares
// no local variable at all and awaits in the condition of an `if`, `while` or `switch` (`if (co_await ready())
// co_return;`): the frame is resumed 8 bytes off and traps at an invalid resume point. Await into a named local
// first (`const bool ready = co_await ...; if (ready) ...`). Sites that name a value for this rule say "named (g++ 12
// rule)".

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <type_traits>
#include <utility>

namespace tolvanic {

namespace detail {
// Keeps `owner` alive for as long as `body` runs.
template <typename Owner, typename R>
asio::awaitable<R> whileAlive([[maybe_unused]] std::shared_ptr<Owner> owner, asio::awaitable<R> body) {
  if constexpr (std::is_void_v<R>) {
    co_await std::move(body);
  } else {
    co_return co_await std::move(body);
  }
}
}  // namespace detail

/// Runs the member coroutine `(object->*member)(args...)` on `strand`, keeping `object` alive until it ends. The
/// arguments are copied or moved into the member's frame, so the member must take them by value (checked).
template <typename Executor, typename Object, typename Self, typename R, typename... Params, typename... Args>
asio::awaitable<R> runOnStrand(const Executor& strand, std::shared_ptr<Object> object,
                               asio::awaitable<R> (Self::*member)(Params...), Args&&... args) {
  static_assert((!std::is_reference_v<Params> && ...),
                "a member run on a strand takes its arguments by value: a reference would outlive the caller");
  Self* raw = object.get();
  auto body = (raw->*member)(std::forward<Args>(args)...);
  return asio::co_spawn(strand, detail::whileAlive(std::move(object), std::move(body)), asio::use_awaitable);
}

class Actor {
 public:
  using Strand = asio::strand<asio::any_io_executor>;

  explicit Actor(const asio::any_io_executor& executor) : strand_(asio::make_strand(executor)) {}
  /// An actor on another actor's strand: the two run one operation at a time between them, as one actor does, and
  /// each may call the other's on-strand members directly.
  explicit Actor(Strand strand) : strand_(std::move(strand)) {}
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;
  virtual ~Actor() = default;

  const Strand& strand() const noexcept { return strand_; }
  /// True when the calling thread is running this actor's strand.
  bool isOnStrand() const noexcept { return strand_.running_in_this_thread(); }

 protected:
  /// Runs `body()` (returning asio::awaitable<T>) on the strand and returns its value or rethrows its exception.
  template <typename Body>
  auto runOnStrand(Body body) const {
    return asio::co_spawn(strand_, std::move(body), asio::use_awaitable);
  }

  /// Runs the member coroutine `member(args...)` of the derived actor on the strand, keeping the actor alive (it must
  /// derive from std::enable_shared_from_this). The member takes its parameters by value.
  template <typename Self, typename R, typename... Params, typename... Args>
  asio::awaitable<R> runOnStrand(asio::awaitable<R> (Self::*member)(Params...), Args&&... args) const {
    auto self = std::static_pointer_cast<Self>(const_cast<Self*>(static_cast<const Self*>(this))->shared_from_this());
    return tolvanic::runOnStrand(strand_, std::move(self), member, std::forward<Args>(args)...);
  }

  /// Runs the plain function `f()` on the strand (for synchronous state access from outside).
  template <typename F>
  auto callOnStrand(F f) const -> asio::awaitable<decltype(f())> {
    return runOnStrand([f = std::move(f)]() mutable -> asio::awaitable<decltype(f())> { co_return f(); });
  }

 private:
  Strand strand_;
};

}  // namespace tolvanic
