#include "ui/support/gui_executor.h"

#include <QCoreApplication>

namespace tolvanic {

GuiExecutorContext::GuiExecutorContext(QObject* parent) : QObject(parent) {}

// Jobs still queued die with this object, unrun. They must die while the services of context_ live: a job may hold
// a strand of one, and ending the last hold on a strand unlinks it from its service. Qt would drop them only in
// ~QObject, after context_ is gone. Ending a job, or shutting a service down, may queue another job (a coroutine frame
// ending), hence the order: drop, shut the services down, drop again, then end them.
GuiExecutorContext::~GuiExecutorContext() {
  dropWaitingJobs();
  context_.shutdown();
  dropWaitingJobs();
  context_.destroy();
}

void GuiExecutorContext::dropWaitingJobs() {
  while (waiting_.load() > 0) QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

namespace {

// Counts a job as waiting from its posting until it starts or is dropped.
class WaitingJob {
 public:
  explicit WaitingJob(std::atomic<int>& waiting) : waiting_(waiting) { ++waiting_; }
  WaitingJob(const WaitingJob&) = delete;
  WaitingJob& operator=(const WaitingJob&) = delete;
  ~WaitingJob() { --waiting_; }

 private:
  std::atomic<int>& waiting_;
};

}  // namespace

void GuiExecutorContext::post(std::shared_ptr<void> holder, void (*run)(void*)) {
  QMetaObject::invokeMethod(
      this,
      [holder = std::move(holder), run, waiting = std::make_shared<WaitingJob>(waiting_)]() mutable {
        waiting.reset();
        run(holder.get());
      },
      Qt::QueuedConnection);
}

}  // namespace tolvanic
