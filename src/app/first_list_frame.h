#pragma once

#include <QObject>
#include <chrono>
#include <functional>

namespace tolvanic {

// Waits for the first frame in which a message list shows rows, so that a start can be timed from outside the
// program. Once such a frame has been painted and handed to the window system, calls `reached` once with that moment
// and stops watching. While it waits it sees every event of the application, so it is made only when asked.
class FirstListFrameWatch : public QObject {
 public:
  using Reached = std::function<void(std::chrono::steady_clock::time_point)>;
  explicit FirstListFrameWatch(Reached reached, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Reached reached_;
  bool painted_ = false;
};

// With $TOLVANIC_REPORT_FIRST_LIST_FRAME set, writes one line to standard error after the first frame that shows
// message rows: "first message list frame: <n> ns monotonic", read on the steady clock that every process shares.
// Without it nothing is watched. Needs the application object.
void reportFirstListFrameWhenAsked();

}  // namespace tolvanic
