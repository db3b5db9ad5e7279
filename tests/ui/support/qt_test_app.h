#pragma once
// The Qt application object of a test binary, and a bounded wait that runs the GUI thread's events.

#include <QCoreApplication>
#include <chrono>
#include <thread>
#include <utility>

namespace tolvanic {

inline QCoreApplication& qtTestApp() {
  static int argc = 1;
  static char name[] = "tolvanic-ui-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = []() -> QCoreApplication* {
    if (auto* existing = QCoreApplication::instance()) return existing;  // a widgets test made a QApplication
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QCoreApplication(argc, argv);
  }();
  return *app;
}

// Runs queued GUI events until `done()` holds; false when it still does not after `limit` (a hang becomes a
// failure).
template <typename Done>
bool runEventsFor(std::chrono::steady_clock::duration limit, Done done) {
  qtTestApp();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::yield();
  }
  return true;
}

// The same within 10 s.
template <typename Done>
bool runEventsUntil(Done done) {
  return runEventsFor(std::chrono::seconds(10), std::move(done));
}

// Runs every event queued so far (and those they queue), without waiting for other threads.
inline void runPendingEvents() {
  qtTestApp();
  for (int round = 0; round < 8; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tolvanic
