// The GUI thread's share of the browser window's frame path: four windows, each receiving a 1280 × 720 JPEG page
// picture 12 times a second, decoded on a worker pool and painted letterboxed. The pictures are pushed from a thread
// of their own, as the browser manager does from the core, and the GUI thread runs a real event loop that sleeps
// while nothing is queued. Reports the GUI thread's CPU time over the wall time (waiting costs nothing), and how many
// pictures were sent, shown and painted. Goal: under 10 %.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <thread>
#include <ctime>
#include <memory>
#include <vector>

#include "ui/browserwindow/browser_canvas_view.h"
#include "ui/browserwindow/browser_session_view_model.h"
#include "ui/browserwindow/browser_window_content.h"
#include "ui/browserwindow/fake_browser_services.h"

namespace tolvanic {
namespace {

constexpr int kSessions = 4;
constexpr int kFramesPerSecond = 12;

QApplication& benchApp() {
  static int argc = 1;
  static char name[] = "browser-frames-bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A page with text and colour, different in every picture so nothing is cached along the way.
std::vector<std::uint8_t> pagePicture(int number) {
  QImage page(1280, 720, QImage::Format_RGB32);
  page.fill(QColor::fromHsv((number * 7) % 360, 30, 250));
  QPainter painter(&page);
  painter.fillRect(0, 0, 1280, 64, QColor(0x1a, 0x73, 0xe8));
  for (int line = 0; line < 24; ++line)
    painter.drawText(QPoint(40, 100 + line * 25),
                     QStringLiteral("Frame %1, line %2 of the page's text").arg(number).arg(line));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  page.save(&buffer, "JPG", 80);
  return {bytes.begin(), bytes.end()};
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// Runs the GUI thread's event loop until `done` holds (checked every few milliseconds) or `limit` passes.
template <typename Done>
bool runUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QElapsedTimer wall;
  wall.start();
  while (!done()) {
    if (wall.elapsed() > limit.count()) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void BM_FourWindowsAt12FramesPerSecond(benchmark::State& state) {
  benchApp();
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < 24; ++i) pictures.push_back(pagePicture(i));
  GuiExecutorContext gui;
  asio::thread_pool decoder(2);
  struct Window {
    std::shared_ptr<testing::FakeBrowserManager> manager = std::make_shared<testing::FakeBrowserManager>();
    std::unique_ptr<BrowserSessionViewModel> model;
    std::unique_ptr<BrowserWindowContent> content;
    PaintCounter painted;
    int shown = 0;
  };
  std::vector<Window> windows(kSessions);
  const Uuid account = Uuid::random();
  for (auto& window : windows) {
    window.model = std::make_unique<BrowserSessionViewModel>(window.manager, gui.executor(), decoder.get_executor());
    window.content = std::make_unique<BrowserWindowContent>(window.model.get(), account);
    window.content->resize(1000, 640);
    window.content->show();
    window.content->canvas()->installEventFilter(&window.painted);
    QObject::connect(window.model.get(), &BrowserSessionViewModel::frameChanged, [&window] { ++window.shown; });
    window.model->open(account);
  }
  // Every window listens before the session reports itself ready, and shows the page once a picture came.
  const bool subscribed = runUntil([&] {
    for (auto& window : windows)
      if (window.manager->subscriptions == 0) return false;
    return true;
  });
  for (auto& window : windows) {
    window.manager->push(BrowserEvent{BrowserEvent::Ready{{1280, 720}, std::nullopt, false}});
    window.manager->push(BrowserEvent{BrowserEvent::Frame{pictures.back(), 1280, 720}});
  }
  const bool showing =
      subscribed && runUntil([&] {
        for (auto& window : windows)
          if (window.content->pageArea() != BrowserWindowContent::PageArea::canvas || window.painted.paints == 0)
            return false;
        return true;
      });
  if (!showing) {
    state.SkipWithError("the windows never showed a page picture");
    return;
  }

  for (auto _ : state) {
    const auto period = std::chrono::microseconds(1'000'000 / kFramesPerSecond);
    const auto seconds = std::chrono::seconds(3);
    for (auto& window : windows) window.shown = window.painted.paints = 0;
    int sent = 0;
    const auto start = std::chrono::steady_clock::now();
    // The browser side: a thread of its own pushes every window's picture at the frame rate.
    std::thread browser([&] {
      for (auto next = start; next < start + seconds; next += period) {
        std::this_thread::sleep_until(next);
        for (auto& window : windows)
          window.manager->push(BrowserEvent{BrowserEvent::Frame{pictures[sent % pictures.size()], 1280, 720}});
        ++sent;
      }
    });
    QEventLoop loop;
    QTimer::singleShot(seconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const double busyBefore = threadSeconds();
    wall.start();
    loop.exec();
    const double busy = threadSeconds() - busyBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    browser.join();
    int shown = 0;
    int paints = 0;
    for (const auto& window : windows) {
      shown += window.shown;
      paints += window.painted.paints;
    }
    state.SetIterationTime(elapsed);
    state.counters["gui_busy_percent"] = 100.0 * busy / elapsed;
    state.counters["frames_sent"] = double(sent * kSessions);
    state.counters["frames_shown"] = double(shown);
    state.counters["canvas_paints"] = double(paints);
  }
}
BENCHMARK(BM_FourWindowsAt12FramesPerSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvanic
BENCHMARK_MAIN();
