#pragma once
// Runs one operation of a window's view model on the model's own GUI task (its `launch`), turning the GUI thread's
// events until the operation has ended; false when it has not ended in time.

#include <asio/awaitable.hpp>
#include <functional>
#include <type_traits>

#include "ui/support/qt_test_app.h"

namespace tolvanic {

template <typename Model>
bool runOperation(Model& model, std::type_identity_t<std::function<asio::awaitable<void>(Model&)>> operation) {
  bool done = false;
  model.launch([&done, operation](Model& m) -> asio::awaitable<void> {
    co_await operation(m);
    done = true;
  });
  return runEventsUntil([&] { return done; });
}

}  // namespace tolvanic
