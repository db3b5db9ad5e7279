#pragma once
// Detached work on a hot path: startDetached(executor, label, factory) starts `factory()` (returning
// asio::awaitable<void>) right on `executor`, with no task state and no strand of its own, so it suits an executor
// that already runs one thing at a time (a strand or a one-thread loop) and code that starts many short coroutines.
// It cannot be cancelled or awaited from outside; an error it ends with, other than CancellationError, goes to the
// detached-error reporter under `label`, as a detached Task's does (async/task.h).

#include <asio/co_spawn.hpp>

#include <exception>
#include <string>
#include <utility>

#include "async/task.h"

namespace tolvanic {

template <typename Executor, typename Factory>
void startDetached(const Executor& executor, std::string label, Factory factory) {
  asio::co_spawn(executor, std::move(factory),
                 [label = std::move(label)](const std::exception_ptr& error) { reportDetachedError(label, error); });
}

}  // namespace tolvanic
