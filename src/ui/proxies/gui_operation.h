#pragma once
// Starts an operation of a GUI-thread view model as a detached GUI task that outlives its caller (a button press,
// a closed popover): it runs only while the model still exists, and its errors go to the detached-task reporter
// under `label`.

#include <QPointer>
#include <functional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "async/task.h"
#include "ui/support/gui_executor.h"

namespace tolvanic {

template <typename Model>
void launchGuiOperation(GuiExecutor gui, Model* model, std::function<asio::awaitable<void>(Model&)> operation,
                        std::string label) {
  auto body = [self = QPointer<Model>(model), operation = std::move(operation)]() -> asio::awaitable<void> {
    if (!self) co_return;
    co_await operation(*self);
  };
  CancellationToken never;
  spawn(gui, never, std::move(body)).detach(std::move(label));
}

}  // namespace tolvanic
