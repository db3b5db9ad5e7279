// A message in the main window's reader column against a plain QWebEngineView given the same document with setHtml,
// in the same process, turn about. The window is the composed application's over a seeded store (one account whose
// server refuses connections, its INBOX cached with the messages' HTML bodies), on an X server: the column's time
// runs from the message's selection until its page has finished loading a document with the message's words, the
// build included; the plain view's from setHtml until its loadFinished. Goal: the column within 1.2x of the plain
// view. The workspace model's read of the body, the reader's build of the document and the engine's load are reported
// apart.
//
// Arrow-key pace: Down pressed in the message list 100 ms apart, and as fast as the event loop takes the presses,
// then once more; the documents the page started to load from the first press until the last message is shown
// (goal: at most 2), and the last message's time against one selected alone in the same run (goal: at most 1.0x).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/app_shell.h"
#include "app/bounded_shutdown.h"
#include "app/seeded_workspace.h"
#include "support/temp_dir.h"
#include "ui/mainwindow/root_view.h"
#include "app/scene_windows.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/reader_page.h"
#include "ui/messages/reader_view.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

constexpr std::uint32_t kMessages = 60;

std::string words(std::uint32_t uid) { return "The words of message number " + std::to_string(uid) + "."; }

// An ordinary message: a few paragraphs, a quote and a link, with words of its own.
std::string ordinaryHtml(std::uint32_t uid) {
  return "<p>Dear Charles,</p><p>" + words(uid) +
         " The engine weaves algebraic patterns just as the loom weaves flowers and leaves.</p>"
         "<blockquote>Quoted words of the last letter.</blockquote><p>See <a "
         "href=\"https://example.org/notes\">the notes</a>.</p><p>Yours, Ada</p>";
}

void runFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the loop until `done` holds, checking it every millisecond; false after a minute.
bool runUntil(const std::function<bool()>& done) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(std::chrono::minutes(1), &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// The plain view's load of `document`: the seconds from setHtml until loadFinished, negative where it failed.
double plainLoad(QWebEngineView& plain, const std::string& document) {
  bool finished = false, loaded = false;
  QEventLoop loop;
  const auto connection = QObject::connect(plain.page(), &QWebEnginePage::loadFinished, [&](bool ok) {
    finished = true;
    loaded = ok;
    loop.quit();
  });
  QTimer::singleShot(std::chrono::minutes(1), &loop, &QEventLoop::quit);
  const QString html = QString::fromStdString(document);
  QElapsedTimer clock;
  clock.start();
  plain.setHtml(html);
  if (!finished) loop.exec();
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  QObject::disconnect(connection);
  return loaded ? seconds : -1;
}

// The composed application over a seeded store, its main window open on the account's INBOX.
class App {
 public:
  App() {
    webEngineApp();
    std::vector<MessageSummary> messages;
    for (std::uint32_t uid = 1; uid <= kMessages; ++uid)
      messages.push_back(seeded::message(ada_.id, uid, "Message " + std::to_string(uid), "Grace Hopper",
                                         "grace@navy.example", int(kMessages - uid) + 1));
    seeded::seed(environment_, ada_, 0, messages);
    const AccountOperationToken token = environment_.operations->mintToken(ada_.id);
    for (const MessageSummary& summary : messages) {
      runOnExecutor(environment_.core->get_executor(), [repository = environment_.messages, summary, token] {
        return repository->saveMessageBody(MessageBody(summary.key, ordinaryHtml(summary.key.uid()), std::nullopt),
                                           token);
      });
    }
    shell_ = std::make_unique<AppShell>(environment_, defaults_, nullptr, &gui_);
    window_ = shell_->scenes().openMainWindow();
    window_->resize(1400, 900);
    (void)QTest::qWaitForWindowExposed(window_);
    root_ = qobject_cast<InboxRootView*>(window_->content());
    ready_ = root_ && runUntil([&] { return root_->didBootstrapWorkspace(); }) &&
             runUntil([&] { return model().accounts().size() == 1; });
    if (!ready_) return;
    model().selectAccount(ada_.id);
    ready_ = runUntil([&] { return !root_->findChild<MessageListPaneView*>()->content().sections.empty(); });
    reader_ = window_->findChild<MessageDetailView*>();
    list_ = window_->findChild<QListView*>(QStringLiteral("messageList"));
    ready_ = ready_ && reader_ && list_;
  }
  ~App() {
    shell_.reset();
    stopEnvironment(environment_);
  }

  bool ready() const { return ready_; }
  MailWorkspaceViewModel& model() { return root_->workspaceViewModel(); }
  MessageDetailView& reader() { return *reader_; }
  QListView& list() { return *list_; }
  ReaderPage* page() { return reader_->readerPage(); }
  MessageKey key(std::uint32_t uid) const {
    return MessageKey(MailboxKey(ada_.id, MailboxNamespaceKind::personal, "INBOX"), 7, uid);
  }
  std::optional<std::uint32_t> selectedUid() {
    const auto& key = model().selectedMessageKey();
    return key ? std::optional(key->uid()) : std::nullopt;
  }

  bool shows(std::uint32_t uid) {
    ReaderPage* p = page();
    return p && !reader_->isBuildingDocument() && p->hasFinishedLoading() && p->lastLoadedDocument() &&
           p->lastLoadedDocument()->find(words(uid)) != std::string::npos;
  }

  struct Shown {
    double seconds = -1;       // selection until loaded
    double bodySeconds = -1;   // selection until the workspace model held the message's body
    double buildSeconds = -1;  // selection until the last document asked for was built
    double loadSeconds = -1;   // the page's load, from its start until it finished
  };
  // Runs `select` and the loop until the page has loaded the document of message `uid`. Nothing polls: the loop
  // wakes only for what the application and the engine do themselves, as on a user's quiet machine (a timer ticking
  // every millisecond would wake the engine's work that waits on the loop, and hide where it waits).
  Shown shown(const std::function<void()>& select, const std::function<std::optional<std::uint32_t>()>& uid) {
    Shown result;
    QElapsedTimer clock;
    qint64 loadStarted = -1, built = -1, body = -1;
    QEventLoop loop;
    bool done = false;
    const auto check = [&] {
      const auto wanted = uid();
      if (!done && wanted && shows(*wanted)) {
        done = true;
        loop.quit();
      }
    };
    auto* view = qobject_cast<QWebEngineView*>(page()->widget());
    const auto started = QObject::connect(view->page(), &QWebEnginePage::loadStarted, [&] {
      loadStarted = clock.nsecsElapsed();
      built = loadStarted;
    });
    const auto bodyChanged = QObject::connect(&model(), &MailWorkspaceViewModel::messageBodyChanged, [&] {
      const auto wanted = uid();
      if (wanted && model().messageBody() && model().messageBody()->key.uid() == *wanted) body = clock.nsecsElapsed();
    });
    const auto finished = QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&] {
      // The page notes the end in its own slot, connected before this one.
      check();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(std::chrono::minutes(1));
    clock.start();
    select();
    check();
    if (!done) loop.exec();
    const qint64 end = clock.nsecsElapsed();
    QObject::disconnect(started);
    QObject::disconnect(finished);
    QObject::disconnect(bodyChanged);
    if (!done) return result;
    result.seconds = double(end) / 1e9;
    if (body >= 0) result.bodySeconds = double(body) / 1e9;
    if (built >= 0) result.buildSeconds = double(built) / 1e9;
    if (loadStarted >= 0) result.loadSeconds = double(end - loadStarted) / 1e9;
    return result;
  }
  Shown select(std::uint32_t uid) {
    return shown([&] { model().selectMessage(key(uid)); }, [uid] { return std::optional(uid); });
  }
  // The first message, which makes the page (and starts the engine).
  bool warm(std::uint32_t uid) {
    model().selectMessage(key(uid));
    return runUntil([&] { return shows(uid); });
  }

 private:
  TempDir temp_;
  AppEnvironment environment_ = seeded::environment(temp_.path());
  MailAccount ada_ = seeded::account("ada@example-mail.org", "Ada Lovelace");
  GuiExecutorContext gui_;
  std::shared_ptr<UserDefaults> defaults_ =
      std::make_shared<UserDefaults>(QString::fromStdString((temp_.path() / "Tolvanic.ini").string()));
  std::unique_ptr<AppShell> shell_;
  MainWindow* window_ = nullptr;
  InboxRootView* root_ = nullptr;
  MessageDetailView* reader_ = nullptr;
  QListView* list_ = nullptr;
  bool ready_ = false;
};

void BM_ColumnAgainstPlainSetHtml(benchmark::State& state) {
  App app;
  if (!app.ready()) {
    state.SkipWithError("the main window never listed the messages");
    return;
  }
  std::uint32_t uid = 1;
  // The reader's engine starts with its page (its scheme is registered then): the plain view comes after.
  if (!app.warm(uid)) {
    state.SkipWithError("the column never loaded a page");
    return;
  }
  QWebEngineView plain;
  plain.resize(800, 600);
  plain.show();
  // One turn: the column shows a message, then the plain view loads the very document the column loaded.
  const auto turn = [&](App::Shown& shown, double& plainSeconds) {
    uid = uid % kMessages + 1;
    shown = app.select(uid);
    if (shown.seconds < 0) return false;
    plainSeconds = plainLoad(plain, *app.page()->lastLoadedDocument());
    return plainSeconds >= 0;
  };
  App::Shown shown;
  double plainSeconds = 0;
  for (int i = 0; i < 3; ++i) {
    if (!turn(shown, plainSeconds)) {
      state.SkipWithError("a page never loaded");
      return;
    }
  }
  double columnTotal = 0, plainTotal = 0, bodyTotal = 0, buildTotal = 0, loadTotal = 0, worst = 0;
  for (auto _ : state) {
    if (!turn(shown, plainSeconds)) {
      state.SkipWithError("a page never loaded");
      return;
    }
    columnTotal += shown.seconds;
    plainTotal += plainSeconds;
    bodyTotal += shown.bodySeconds;
    buildTotal += shown.buildSeconds - shown.bodySeconds;
    loadTotal += shown.loadSeconds;
    worst = std::max(worst, shown.seconds);
    state.SetIterationTime(shown.seconds);
  }
  const double n = double(state.iterations());
  state.counters["column_ms"] = columnTotal / n * 1e3;
  state.counters["column_worst_ms"] = worst * 1e3;
  state.counters["body_ms"] = bodyTotal / n * 1e3;
  state.counters["build_ms"] = buildTotal / n * 1e3;
  state.counters["engine_load_ms"] = loadTotal / n * 1e3;
  state.counters["plain_ms"] = plainTotal / n * 1e3;
  state.counters["ratio"] = columnTotal / plainTotal;
  state.counters["goal_ratio"] = 1.2;
}
BENCHMARK(BM_ColumnAgainstPlainSetHtml)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A plain view given a document right after it was shown again, against one kept shown, turn about: the engine
// slows a hidden page's renderer, and hears of it being shown again only later. A column that hides its page while a
// document builds pays the difference on every message.
void BM_PlainViewShownAgainAgainstKeptShown(benchmark::State& state) {
  webEngineApp();
  QWebEngineView plain;
  plain.resize(800, 600);
  plain.show();
  (void)QTest::qWaitForWindowExposed(&plain);
  const auto document = [](std::uint32_t uid) { return "<html><body>" + ordinaryHtml(uid) + "</body></html>"; };
  std::uint32_t uid = 0;
  if (plainLoad(plain, document(++uid)) < 0) {
    state.SkipWithError("the plain view never loaded a page");
    return;
  }
  double keptTotal = 0, againTotal = 0;
  for (auto _ : state) {
    runFor(200);  // as long as a build and the body's read take, give or take
    const double kept = plainLoad(plain, document(++uid));
    plain.hide();
    runFor(200);
    plain.show();
    const double again = plainLoad(plain, document(++uid));
    if (kept < 0 || again < 0) {
      state.SkipWithError("a page never loaded");
      return;
    }
    keptTotal += kept;
    againTotal += again;
    state.SetIterationTime(again);
  }
  const double n = double(state.iterations());
  state.counters["kept_shown_ms"] = keptTotal / n * 1e3;
  state.counters["shown_again_ms"] = againTotal / n * 1e3;
  state.counters["ratio"] = againTotal / keptTotal;
}
BENCHMARK(BM_PlainViewShownAgainAgainstKeptShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Down pressed `gapMilliseconds` apart (0: each as soon as the loop has taken the one before), then once more.
void runArrowKeys(benchmark::State& state, int gapMilliseconds) {
  App app;
  if (!app.ready() || !app.warm(kMessages)) {
    state.SkipWithError("the column never loaded a page");
    return;
  }
  QListView& list = app.list();
  list.setFocus();
  const auto selected = [&] { return app.selectedUid(); };
  const auto down = [&] { QTest::keyClick(&list, Qt::Key_Down); };
  constexpr int kBefore = 6;
  double ratioTotal = 0, loadsTotal = 0, worstLoads = 0, worstRatio = 0;
  for (auto _ : state) {
    // The first row is the newest message; every run goes down from there.
    if (app.select(kMessages).seconds < 0 || app.shown(down, selected).seconds < 0) {
      state.SkipWithError("a page never loaded");
      return;
    }
    const double alone = app.shown(down, selected).seconds;
    runFor(300);
    const std::size_t loadsBefore = app.page()->documentLoads();
    for (int i = 0; i < kBefore; ++i) {
      if (gapMilliseconds > 0) {
        down();
        runFor(gapMilliseconds);
      } else {
        bool taken = false;
        QTimer::singleShot(0, [&] {
          down();
          taken = true;
        });
        runUntil([&] { return taken; });
      }
    }
    const double last = app.shown(down, selected).seconds;
    if (alone < 0 || last < 0) {
      state.SkipWithError("a page never loaded");
      return;
    }
    const double loads = double(app.page()->documentLoads() - loadsBefore);
    state.SetIterationTime(last);
    ratioTotal += last / alone;
    loadsTotal += loads;
    worstLoads = std::max(worstLoads, loads);
    worstRatio = std::max(worstRatio, last / alone);
    runFor(300);
  }
  const double n = double(state.iterations());
  state.counters["presses"] = kBefore + 1;
  state.counters["documents_loaded"] = loadsTotal / n;
  state.counters["documents_loaded_worst"] = worstLoads;
  state.counters["goal_documents"] = 2;
  state.counters["last_vs_alone"] = ratioTotal / n;
  state.counters["last_vs_alone_worst"] = worstRatio;
  state.counters["goal_last_vs_alone"] = 1.0;
}

void BM_ArrowKeys100ms(benchmark::State& state) { runArrowKeys(state, 100); }
void BM_ArrowKeysAsFastAsEventsCome(benchmark::State& state) { runArrowKeys(state, 0); }
BENCHMARK(BM_ArrowKeys100ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ArrowKeysAsFastAsEventsCome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
