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
// - g++ 12 destroys a lambda temporary that has captures with destructors twice when it stands inside a co_await
//   expression (`co_await runOnStrand([self = shared_from_this()] ...)` crashes). Name the lambda first
//   (`auto body = [...]...; co_await runOnStrand(std::move(body));`), or return runOnStrand(...) from a plain
//   function as the operations of an actor do. The same holds for a braced temporary argument (`co_await f({})`,
//   `co_await g(Type{...})`) and for a default argument of class type; the kit's empty default tokens survive it
//   only because destroying an empty shared_ptr twice does nothing, so keep class-type defaults empty.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

namespace tolvanic {

class Actor {
 public:
  using Strand = asio::strand<asio::any_io_executor>;

  explicit Actor(const asio::any_io_executor& executor) : strand_(asio::make_strand(executor)) {}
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

  /// Runs the plain function `f()` on the strand (for synchronous state access from outside).
  template <typename F>
  auto callOnStrand(F f) const -> asio::awaitable<decltype(f())> {
    return runOnStrand([f = std::move(f)]() mutable -> asio::awaitable<decltype(f())> { co_return f(); });
  }

 private:
  Strand strand_;
};

}  // namespace tolvanic
