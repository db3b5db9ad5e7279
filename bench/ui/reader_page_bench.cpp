// The reader's page against a plain QWebEngineView given the same small document with setHtml, in the same process,
// turn about: the time from handing the document over until the page says it has loaded it. Goal: the reader's page
// within 1.1x of the plain view. The second row gives the plain view a transparent background, as the reader's page
// has, to tell whether drawing over the window costs anything.
//
// Where the difference went: a small document came through the reader's own URL scheme, a request that the engine
// sends back to the GUI thread and whose reply it reads from there (about a quarter of the load); it is now handed
// over in its data address, as setHtml does. The request filter, the transparent background and the reader's style
// sheet measured within the noise.
//
// The BySize rows do the same with documents of 64 to 300 KB, either side of the size up to which a document goes in
// its data address. With the bound at 256 KB, a document of 200 to 250 KB took as long as setHtml of it
// (0.92-0.98x), while one through the scheme took half (0.48x at 300 KB: setHtml goes through a data address too);
// with the bound at 64 KB, 128 KB takes 0.91x, 200 KB 0.67x, 250 KB 0.52x.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <string>

#include "ui/messages/reader_document.h"
#include "ui/messages/reader_web_view.h"
#include "ui/support/qt_web_engine_test_app.h"

namespace tolvanic {
namespace {

QApplication& benchApp() {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return webEngineApp();
}

// A small ordinary message, a new text each time so that nothing is skipped as already loaded.
std::string smallDocument(int serial) {
  MessageBody body;
  body.htmlBody =
      "<p>Dear Charles,</p><p>The engine weaves algebraic patterns just as the loom weaves flowers and "
      "leaves. Message " +
      std::to_string(serial) + ".</p><blockquote>Quoted words.</blockquote>";
  return MessageDetailDocument::withAppearance(MessageDetailDocument::singleMessageDocument(body, AppLanguage::english),
                                               false, "#ffffff");
}

// Runs the loop until `page` finishes a load started by `start`; the seconds it took, or a negative number where the
// load failed or never ended.
template <typename Start>
double timedLoad(QWebEnginePage* page, Start start) {
  QEventLoop loop;
  bool finished = false;
  bool loaded = false;
  const auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) {
    finished = true;
    loaded = ok;
    loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  clock.start();
  start();
  if (!finished) loop.exec();
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  QObject::disconnect(connection);
  return loaded ? seconds : -1;
}

// An ordinary message whose document comes to about `kilobytes`, a new text each time.
std::string documentOfSize(int serial, std::size_t kilobytes) {
  MessageBody body;
  std::string html = "<p>Message " + std::to_string(serial) + ".</p>";
  const std::string paragraph =
      "<p>The engine weaves algebraic patterns just as the loom weaves flowers and leaves; the week brought news "
      "from the river valley, where the new bridge opened to walkers and cyclists.</p>";
  while (html.size() + paragraph.size() < kilobytes * 1024 - 12 * 1024) html += paragraph;
  body.htmlBody = std::move(html);
  return MessageDetailDocument::withAppearance(MessageDetailDocument::singleMessageDocument(body, AppLanguage::english),
                                               false, "#ffffff");
}

enum class Plain { asItComes, transparent };

void runPlainAgainstReader(benchmark::State& state, Plain variant, std::size_t kilobytes = 0) {
  benchApp();
  QWebEngineView plain;
  MailWebView reader;
  if (variant == Plain::transparent) plain.page()->setBackgroundColor(Qt::transparent);
  for (QWidget* view : {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&reader)}) {
    view->resize(800, 600);
    view->show();
  }
  int serial = 0;
  const auto plainLoad = [&] {
    const QString document =
        QString::fromStdString(kilobytes ? documentOfSize(++serial, kilobytes) : smallDocument(++serial));
    return timedLoad(plain.page(), [&] { plain.setHtml(document); });
  };
  const auto readerLoad = [&] {
    std::string document = kilobytes ? documentOfSize(++serial, kilobytes) : smallDocument(++serial);
    return timedLoad(reader.page(), [&] { reader.showDocument(std::move(document)); });
  };
  // The engine's start and first pages are not what is measured.
  for (int i = 0; i < 3; ++i) {
    if (plainLoad() < 0 || readerLoad() < 0) {
      state.SkipWithError("a page never loaded");
      return;
    }
  }
  double plainSeconds = 0, readerSeconds = 0;
  for (auto _ : state) {
    const double plainTime = plainLoad();
    const double readerTime = readerLoad();
    if (plainTime < 0 || readerTime < 0) {
      state.SkipWithError("a page never loaded");
      return;
    }
    plainSeconds += plainTime;
    readerSeconds += readerTime;
    state.SetIterationTime(plainTime + readerTime);
  }
  const double n = double(state.iterations());
  state.counters["plain_ms"] = plainSeconds / n * 1e3;
  state.counters["reader_ms"] = readerSeconds / n * 1e3;
  state.counters["ratio"] = readerSeconds / plainSeconds;
  state.counters["goal_ratio"] = 1.1;
  if (kilobytes) state.counters["document_kb"] = double(reader.lastLoadedDocument()->size()) / 1024;
}

void BM_ReaderPageAgainstPlainSetHtml(benchmark::State& state) { runPlainAgainstReader(state, Plain::asItComes); }
void BM_ReaderPageAgainstPlainTransparent(benchmark::State& state) { runPlainAgainstReader(state, Plain::transparent); }
BENCHMARK(BM_ReaderPageAgainstPlainSetHtml)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_ReaderPageAgainstPlainTransparent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// Documents around the largest that goes to the engine in its own data address (256 KB); larger ones come through
// the reader's scheme. Goal: within 1.1x of the plain view at every size.
void BM_ReaderPageBySize(benchmark::State& state) {
  runPlainAgainstReader(state, Plain::asItComes, std::size_t(state.range(0)));
}
BENCHMARK(BM_ReaderPageBySize)
    ->Arg(64)
    ->Arg(128)
    ->Arg(200)
    ->Arg(250)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
