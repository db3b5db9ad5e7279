// The GUI thread on a message's way to the screen: the reader is given a message (as the workspace model's change
// would give it) and runs its real event loop, web engine included, until the document is loaded. A timer ticking
// every millisecond on the GUI thread measures the longest pass the thread spent away from its loop; that pass is
// what a user feels as a frozen window. Goal: at most 16 ms for every message, however it is built. The time until
// the document is loaded (built on the reader's own thread, then loaded by the engine) is the iteration time.
// Beside the wall time of the longest pass, which a busy machine stretches, the bench reports the GUI thread's own CPU
// time in its longest pass (the goal holds for it on any machine), and the CPU time of handing the message to the
// view (setInputs), which must not grow with the message; a message of one paragraph is the yardstick for what the
// engine's own load costs. The NextAfter rows time the message the user opens right after a hostile one whose build
// is still running.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/growing_html.h"
#include "ui/messages/reader_page.h"
#include "ui/messages/reader_view.h"
#include "ui/support/gui_executor.h"
#include "ui/support/qt_web_engine_test_app.h"

namespace tolvanic {
namespace {

constexpr double kGoalMilliseconds = 16;

QApplication& benchApp() {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return webEngineApp();
}

MessageSummary summary(std::uint32_t uid) {
  MessageSummary message;
  message.key = MessageKey(MailboxKey(Uuid(), MailboxNamespaceKind::personal, "INBOX"), 7, uid);
  message.subject = "Message " + std::to_string(uid);
  message.senderDisplayName = "Sender " + std::to_string(uid);
  message.senderAddress = "sender" + std::to_string(uid) + "@example.org";
  message.receivedAt = Timestamp::fromUnixSeconds(1767225600 + uid * 60);
  return message;
}

MessageDetailInputs single(std::uint32_t uid, std::string html) {
  MessageDetailInputs inputs;
  inputs.message = summary(uid);
  inputs.messageBody = MessageBody(inputs.message->key, std::move(html), std::nullopt);
  return inputs;
}

std::string nested(int depth) {
  std::string html;
  for (int i = 0; i < depth; ++i) html += "<div>";
  return html + "innermost";
}

std::string siblings(int count) {
  std::string html;
  for (int i = 0; i < count; ++i) html += "<p>paragraph " + std::to_string(i) + "</p>";
  return html;
}

// An ordinary newsletter of about `bytes`: a head style sheet, then table-laid articles with images, links and text.
std::string newsletter(std::size_t bytes) {
  std::string html =
      "<html><head><style>.article{padding:12px;font:14px sans-serif}.title{font-weight:bold;color:#124}"
      "a{color:#06c}</style></head><body><table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\">";
  for (int i = 0; html.size() < bytes; ++i) {
    html += "<tr><td class=\"article\"><img src=\"cid:picture" + std::to_string(i % 20) +
            "\" width=\"120\" height=\"80\" alt=\"\"><div class=\"title\">Story " + std::to_string(i) +
            ": what happened this week</div><p>The week brought news from the river valley, where the new bridge "
            "opened to walkers and cyclists. Readers wrote in about the market, the library hours and the "
            "concert in the park. <a href=\"https://example.com/story/" +
            std::to_string(i) + "\">Read more</a></p></td></tr>";
  }
  return html + "</table></body></html>";
}

MessageDetailInputs conversation(int messages) {
  MessageDetailInputs inputs;
  for (int i = 0; i < messages; ++i) {
    MailWorkspaceConversationMessage entry;
    entry.summary = summary(static_cast<std::uint32_t>(100 + i));
    entry.body = MessageBody(entry.summary.key, newsletter(8 * 1024), std::nullopt);
    inputs.conversationMessages.push_back(std::move(entry));
  }
  inputs.message = inputs.conversationMessages.back().summary;
  inputs.messageBody = inputs.conversationMessages.back().body;
  return inputs;
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Pass {
  double longestMilliseconds = 0;     // wall time, the machine's other work included
  double longestCpuMilliseconds = 0;  // the GUI thread's own work in its busiest pass
  double setInputsCpuMilliseconds = 0;
  double loadedSeconds = 0;
  bool loaded = false;
};

// The GUI thread's longest pass away from its loop while the meter lives: a timer ticking every millisecond notes
// the wall time and the thread's own CPU time between its ticks.
class PassMeter {
 public:
  PassMeter() {
    clock_.start();
    last_ = clock_.nsecsElapsed();
    lastCpu_ = threadSeconds();
    heartbeat_.setTimerType(Qt::PreciseTimer);
    heartbeat_.setInterval(1);
    QObject::connect(&heartbeat_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
      const double cpu = threadSeconds();
      longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
      lastCpu_ = cpu;
    });
    heartbeat_.start();
  }
  double seconds() const { return double(clock_.nsecsElapsed()) / 1e9; }
  // Less the tick's own millisecond.
  double longestMilliseconds() const { return double(std::max(longest_, clock_.nsecsElapsed() - last_)) / 1e6 - 1; }
  double longestCpuMilliseconds() const { return longestCpu_ * 1e3; }

 private:
  QElapsedTimer clock_;
  QTimer heartbeat_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  double lastCpu_ = 0;
  double longestCpu_ = 0;
};

// Gives the view `inputs` from inside the event loop and runs the loop until the page has loaded the new document.
Pass show(MessageDetailView& view, const MessageDetailInputs& inputs) {
  const std::optional<std::string> before =
      view.readerPage() ? view.readerPage()->lastLoadedDocument() : std::optional<std::string>();
  PassMeter meter;
  Pass pass;
  QTimer::singleShot(2, [&] {
    const double before = threadSeconds();
    view.setInputs(inputs);
    pass.setInputsCpuMilliseconds = (threadSeconds() - before) * 1e3;
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    ReaderPage* page = view.readerPage();
    if (!view.isBuildingDocument() && page && page->lastLoadedDocument() != before && page->hasFinishedLoading()) {
      pass.loaded = true;
      loop.quit();
    }
  });
  poll.start(5);
  QTimer::singleShot(std::chrono::minutes(3), &loop, &QEventLoop::quit);
  loop.exec();
  pass.loadedSeconds = meter.seconds();
  // The engine's first drawing of the new document happens after the load: its passes count too.
  QEventLoop settle;
  QTimer::singleShot(500, &settle, &QEventLoop::quit);
  settle.exec();
  pass.longestMilliseconds = meter.longestMilliseconds();
  pass.longestCpuMilliseconds = meter.longestCpuMilliseconds();
  return pass;
}

// A reader on screen whose engine has started and shown a first page: the application's cost, not a message's.
// The bench's one GUI executor context, kept for the process as an application keeps its own: builds a reader no
// longer wants may end after that reader is gone, and their ends still need it.
GuiExecutor benchGui() {
  static auto* context = new GuiExecutorContext;
  return context->executor();
}

struct WarmReader {
  MessageDetailView view{benchGui()};
};

// Null (and the benchmark skipped) when the reader never loaded a document.
std::unique_ptr<WarmReader> warmReader(benchmark::State& state) {
  benchApp();
  auto reader = std::make_unique<WarmReader>();
  reader->view.resize(900, 800);
  reader->view.show();
  if (!show(reader->view, single(1, "<p>warm</p>")).loaded) {
    state.SkipWithError("the reader never loaded a document");
    return nullptr;
  }
  return reader;
}

void run(benchmark::State& state, const MessageDetailInputs& inputs) {
  const std::unique_ptr<WarmReader> reader = warmReader(state);
  if (!reader) return;
  MessageDetailView& view = reader->view;
  for (auto _ : state) {
    const Pass pass = show(view, inputs);
    if (!pass.loaded) {
      state.SkipWithError("the document was not loaded within three minutes");
      return;
    }
    state.SetIterationTime(pass.loadedSeconds);
    state.counters["gui_longest_pass_ms"] = pass.longestMilliseconds;
    state.counters["gui_longest_pass_cpu_ms"] = pass.longestCpuMilliseconds;
    state.counters["goal_ms"] = kGoalMilliseconds;
    state.counters["within_goal"] = pass.longestMilliseconds <= kGoalMilliseconds ? 1 : 0;
    state.counters["cpu_within_goal"] = pass.longestCpuMilliseconds <= kGoalMilliseconds ? 1 : 0;
    state.counters["set_inputs_cpu_ms"] = pass.setInputsCpuMilliseconds;
    const std::string& text = *view.readerPage()->lastLoadedDocument();
    state.counters["document_kb"] = double(text.size()) / 1024;
  }
}

// The yardstick: a message of one paragraph.
void BM_OneParagraph(benchmark::State& state) { run(state, single(6, "<p>One paragraph of an ordinary message.</p>")); }
BENCHMARK(BM_OneParagraph)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Nested(benchmark::State& state) { run(state, single(2, nested(static_cast<int>(state.range(0))))); }
BENCHMARK(BM_Nested)->Arg(20'000)->Arg(40'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);

void BM_Siblings(benchmark::State& state) { run(state, single(3, siblings(static_cast<int>(state.range(0))))); }
BENCHMARK(BM_Siblings)->Arg(50'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Newsletter5MB(benchmark::State& state) { run(state, single(4, newsletter(5 << 20))); }
BENCHMARK(BM_Newsletter5MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Newsletter2MB(benchmark::State& state) { run(state, single(7, newsletter(2 << 20))); }
BENCHMARK(BM_Newsletter2MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

std::string manyAttributes(int count);

void BM_Attributes40k(benchmark::State& state) { run(state, single(8, manyAttributes(40'000))); }
BENCHMARK(BM_Attributes40k)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Misnested7KB(benchmark::State& state) { run(state, single(5, growing_html::misnested())); }
BENCHMARK(BM_Misnested7KB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Conversation(benchmark::State& state) { run(state, conversation(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Conversation)->Arg(30)->Arg(50)->Arg(100)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The message the user opens next while a hostile one is still being built: the time from the next selection until
// its document is loaded. Goal: under 0.5 s, whatever came before.
constexpr double kNextGoalMilliseconds = 500;

// One element of `count` attributes (40,000 give some 0.58 MB).
std::string manyAttributes(int count) {
  std::string html = "<div";
  for (int i = 0; i < count; ++i) html += " a" + std::to_string(i) + "=\"v\"";
  return html + ">attributed</div>";
}

// Gives the view `inputs` and runs the loop until the page has loaded the document holding `words`; the
// milliseconds that took.
double shownAfter(MessageDetailView& view, const MessageDetailInputs& inputs, const std::string& words) {
  QElapsedTimer clock;
  clock.start();
  view.setInputs(inputs);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const ReaderPage* page = view.readerPage();
    if (page && page->hasFinishedLoading() && page->lastLoadedDocument() &&
        page->lastLoadedDocument()->find(words) != std::string::npos) {
      loop.quit();
    }
  });
  poll.start(1);
  QTimer::singleShot(std::chrono::minutes(3), &loop, &QEventLoop::quit);
  loop.exec();
  return double(clock.nsecsElapsed()) / 1e6;
}

void runNextAfter(benchmark::State& state, const MessageDetailInputs& hostile) {
  const std::unique_ptr<WarmReader> reader = warmReader(state);
  if (!reader) return;
  MessageDetailView& view = reader->view;
  const std::string nextWords = "The message opened next.";
  for (auto _ : state) {
    view.setInputs(hostile);
    QEventLoop started;  // the hostile message's build is under way
    QTimer::singleShot(50, &started, &QEventLoop::quit);
    started.exec();
    const double milliseconds = shownAfter(view, single(9, "<p>" + nextWords + "</p>"), nextWords);
    state.SetIterationTime(milliseconds / 1e3);
    state.counters["next_message_ms"] = milliseconds;
    state.counters["goal_ms"] = kNextGoalMilliseconds;
    state.counters["within_goal"] = milliseconds <= kNextGoalMilliseconds ? 1 : 0;
  }
}

void BM_NextAfterAttributes40k(benchmark::State& state) { runNextAfter(state, single(10, manyAttributes(40'000))); }
BENCHMARK(BM_NextAfterAttributes40k)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NextAfterNested30k(benchmark::State& state) { runNextAfter(state, single(11, nested(30'000))); }
BENCHMARK(BM_NextAfterNested30k)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NextAfterMisnested600KB(benchmark::State& state) {
  runNextAfter(state, single(12, growing_html::misnested(600'000)));
}
BENCHMARK(BM_NextAfterMisnested600KB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NextAfterNewsletter5MB(benchmark::State& state) { runNextAfter(state, single(13, newsletter(5 << 20))); }
BENCHMARK(BM_NextAfterNewsletter5MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The pre-scan's costliest shape: formatting elements kept open under caption markers, then blocks whose text the
// parser reopens them for.
std::string formattingUnderCaptions() {
  std::string html;
  for (int i = 0; i < 120; ++i) {
    html += "<table><caption><p>";
    for (int n = 0; n < 32; ++n) html += "<b id=" + std::to_string(n) + ">";
    html += "</p>";
  }
  for (int i = 0; i < 3000; ++i) html += "<p>x</p>";
  return html;
}

// Plain text of about `bytes` sent as an HTML part.
std::string plainTextAsHtml(std::size_t bytes) {
  const std::string line = "Plain text sent as HTML, one line after another, with nothing to mark it up.\n";
  std::string html;
  html.reserve(bytes + line.size());
  while (html.size() < bytes) html += line;
  return html;
}

// The message the user opens last after three others selected 100 ms apart (each 100 ms before the next), against
// one ordinary message shown alone in the same run: the time from its selection until its document is loaded, the
// documents the page started to load on the way (only the last one should), and the GUI thread's longest pass over
// the whole burst. Goal: the last message within 0.5 s on a quiet machine, and no later than the one shown alone.
void runLastOfBurst(benchmark::State& state, std::vector<MessageDetailInputs> before) {
  const std::unique_ptr<WarmReader> reader = warmReader(state);
  if (!reader) return;
  MessageDetailView& view = reader->view;
  std::uint32_t uid = 1000;
  const auto ordinary = [&uid](const std::string& words) { return single(++uid, "<p>" + words + "</p>"); };
  const auto wait = [](int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
  };
  for (auto _ : state) {
    // The yardstick first, on the same machine in the same minute.
    const double aloneMilliseconds = shownAfter(view, ordinary("Shown alone."), "Shown alone.");
    wait(500);

    auto meter = std::make_unique<PassMeter>();
    const std::size_t loadsBefore = view.readerPage()->documentLoads();
    for (MessageDetailInputs& inputs : before) {
      inputs.message->key = summary(++uid).key;  // a message not shown before
      view.setInputs(inputs);
      wait(100);
    }
    const std::string lastWords = "The message opened last, number " + std::to_string(uid + 1) + ".";
    const double lastMilliseconds = shownAfter(view, ordinary(lastWords), lastWords);
    wait(500);  // the engine's drawing of it counts too
    const double longestMilliseconds = meter->longestMilliseconds();
    const double longestCpuMilliseconds = meter->longestCpuMilliseconds();
    meter.reset();

    state.SetIterationTime(lastMilliseconds / 1e3);
    state.counters["last_ms"] = lastMilliseconds;
    state.counters["alone_ms"] = aloneMilliseconds;
    state.counters["within_0_5_s"] = lastMilliseconds <= kNextGoalMilliseconds ? 1 : 0;
    state.counters["documents_loaded"] = double(view.readerPage()->documentLoads() - loadsBefore);
    state.counters["gui_longest_pass_ms"] = longestMilliseconds;
    state.counters["gui_longest_pass_cpu_ms"] = longestCpuMilliseconds;
    state.counters["cpu_within_goal"] = longestCpuMilliseconds <= kGoalMilliseconds ? 1 : 0;
  }
}

std::vector<MessageDetailInputs> threeOf(const std::function<std::string()>& html) {
  std::vector<MessageDetailInputs> inputs;
  for (std::uint32_t i = 0; i < 3; ++i) inputs.push_back(single(20 + i, html()));
  return inputs;
}

void BM_LastAfterOrdinary(benchmark::State& state) {
  runLastOfBurst(state, threeOf([] { return std::string("<p>An ordinary message of a few words.</p>"); }));
}
BENCHMARK(BM_LastAfterOrdinary)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LastAfterHostile(benchmark::State& state) {
  runLastOfBurst(state, {single(30, manyAttributes(40'000)), single(31, newsletter(5 << 20)),
                         single(32, "<p>An ordinary message of a few words.</p>")});
}
BENCHMARK(BM_LastAfterHostile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LastAfterAttributes40k(benchmark::State& state) {
  runLastOfBurst(state, threeOf([] { return manyAttributes(40'000); }));
}
BENCHMARK(BM_LastAfterAttributes40k)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LastAfterNewsletter5MB(benchmark::State& state) {
  runLastOfBurst(state, threeOf([] { return newsletter(5 << 20); }));
}
BENCHMARK(BM_LastAfterNewsletter5MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LastAfterFormattingUnderCaptions(benchmark::State& state) {
  runLastOfBurst(state, threeOf(formattingUnderCaptions));
}
BENCHMARK(BM_LastAfterFormattingUnderCaptions)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LastAfterPlainText50MB(benchmark::State& state) {
  runLastOfBurst(state, threeOf([] { return plainTextAsHtml(50 << 20); }));
}
BENCHMARK(BM_LastAfterPlainText50MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One 50 MB body shown on its own: the GUI thread's longest pass.
void BM_PlainText50MB(benchmark::State& state) { run(state, single(40, plainTextAsHtml(50 << 20))); }
BENCHMARK(BM_PlainText50MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvanic
BENCHMARK_MAIN();
