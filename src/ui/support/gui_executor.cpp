#include "ui/support/gui_executor.h"

#include <QCoreApplication>

namespace tolvanic {

namespace detail {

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

void GuiExecutorState::post(std::shared_ptr<void> holder, void (*run)(void*)) {
  {
    // Held while the job is queued, so that the owner cannot end between the look and the queueing.
    const std::lock_guard lock(mutex_);
    if (owner_) {
      QMetaObject::invokeMethod(
          owner_,
          [holder = std::move(holder), run, waiting = std::make_shared<WaitingJob>(waiting_)]() mutable {
            waiting.reset();
            run(holder.get());
          },
          Qt::QueuedConnection);
      return;
    }
  }
  // The owner has gone: the job ends here, unrun, outside the lock, for ending it may hand over another.
  holder.reset();
}

void GuiExecutorState::close() {
  const std::lock_guard lock(mutex_);
  owner_ = nullptr;
}

void GuiExecutorState::dropWaitingJobs(QObject* receiver) {
  while (waiting_.load() > 0) QCoreApplication::removePostedEvents(receiver, QEvent::MetaCall);
}

}  // namespace detail

GuiExecutorContext::GuiExecutorContext(QObject* parent)
    : QObject(parent), state_(std::make_shared<detail::GuiExecutorState>(this)) {}

// Jobs still queued die with this object, unrun. They die while the services of the execution context run: a job
// may hold a strand of one, and ending the last hold on a strand unlinks it from its service. Qt would drop them only
// in ~QObject. Ending a job, or shutting a service down, may hand over another job, which the closed state ends at
// once; so may core work that completes later, on its own thread. The execution context ends with the last executor.
GuiExecutorContext::~GuiExecutorContext() {
  state_->close();
  state_->dropWaitingJobs(this);
  state_->shutdownServices();
}

}  // namespace tolvanic
