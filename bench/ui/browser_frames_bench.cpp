// The GUI thread's share of the browser window's frame path: four windows, each receiving a 1280 × 720 JPEG page
// picture 12 times a second, decoded on a worker pool and painted letterboxed. Reports how much of the wall time the
// GUI thread was busy (its CPU time over the run), and how many pictures were shown and skipped. Goal: under 10 %.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <asio/thread_pool.hpp>
#include <ctime>
#include <memory>
#include <vector>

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
    int shown = 0;
  };
  std::vector<Window> windows(kSessions);
  const Uuid account = Uuid::random();
  for (auto& window : windows) {
    window.model = std::make_unique<BrowserSessionViewModel>(window.manager, gui.executor(), decoder.get_executor());
    window.content = std::make_unique<BrowserWindowContent>(window.model.get(), account);
    window.content->resize(1000, 640);
    window.content->show();
    QObject::connect(window.model.get(), &BrowserSessionViewModel::frameChanged, [&window] { ++window.shown; });
    window.model->open(account);
  }
  QApplication::processEvents();
  for (auto& window : windows)
    window.manager->push(BrowserEvent{BrowserEvent::Ready{{1280, 720}, std::nullopt, false}});

  for (auto _ : state) {
    const int seconds = 3;
    int sent = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1000 / kFramesPerSecond);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      for (auto& window : windows)
        window.manager->push(BrowserEvent{BrowserEvent::Frame{pictures[sent % pictures.size()], 1280, 720}});
      ++sent;
    });
    for (auto& window : windows) window.shown = 0;
    QElapsedTimer wall;
    const double busyBefore = threadSeconds();
    wall.start();
    ticker.start();
    while (wall.elapsed() < seconds * 1000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ticker.stop();
    const double busy = threadSeconds() - busyBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    int shown = 0;
    for (const auto& window : windows) shown += window.shown;
    state.SetIterationTime(elapsed);
    state.counters["gui_busy_percent"] = 100.0 * busy / elapsed;
    state.counters["frames_sent"] = double(sent * kSessions);
    state.counters["frames_shown"] = double(shown);
  }
}
BENCHMARK(BM_FourWindowsAt12FramesPerSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvanic
BENCHMARK_MAIN();
