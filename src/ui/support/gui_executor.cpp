#include "ui/support/gui_executor.h"

namespace tolvanic {

GuiExecutorContext::GuiExecutorContext(QObject* parent) : QObject(parent) {}

// Jobs still queued die with this object: Qt drops the pending events of a deleted receiver.
GuiExecutorContext::~GuiExecutorContext() = default;

void GuiExecutorContext::post(std::shared_ptr<void> holder, void (*run)(void*)) {
  QMetaObject::invokeMethod(
      this, [holder = std::move(holder), run] { run(holder.get()); }, Qt::QueuedConnection);
}

}  // namespace tolvanic
