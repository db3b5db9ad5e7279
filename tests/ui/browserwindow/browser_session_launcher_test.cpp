// The session model over the real browser manager, whose launches run the fake launcher as a child process.
// The launcher fixture comes before any Qt header: its connection has a member named like Qt's `emit` keyword.
#include "browser/launcher_fixture.h"

#include <QByteArray>
#include <asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include "async/manual_clock.h"
#include "browser/camoufox_browser_manager.h"
#include "ui/browserwindow/browser_session_view_model.h"
#include "ui/browserwindow/fake_browser_services.h"
#include "ui/support/qt_test_app.h"

#undef emit

namespace tolvanic {
namespace {

using testing::kAccount;
using Json = nlohmann::json;
using Model = BrowserSessionViewModel;

Json frameEvent(QColor color, int width, int height) {
  const auto jpeg = testing::jpegOf(color, width, height);
  const QByteArray bytes(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
  return {{"ev", "frame"}, {"data", bytes.toBase64().toStdString()}, {"w", width}, {"h", height}};
}

class SessionOverLauncherTest : public testing::LauncherFixture {
 protected:
  SessionOverLauncherTest() {
    qtTestApp();
    fakes.setScenario("scripted");
  }
  ~SessionOverLauncherTest() override {
    model.reset();
    loop.run([this]() -> asio::awaitable<void> { co_await manager->closeSession(kAccount); });
  }

  // What the mail link does: asks the manager to open a page; the launch is answered by the test.
  std::shared_ptr<FakeLauncherConnection> launch(const std::string& url) {
    opening = start([this, url]() -> asio::awaitable<void> { co_await manager->openSession(url, kAccount); });
    auto fake = fakes.nextLaunch();
    fake->waitForCommand("configure");
    return fake;
  }
  bool until(const std::function<bool()>& done) { return runEventsUntil(done); }
  bool phaseIs(const Model::Phase& phase) const { return model->phase() == phase; }

  ManualClock clock;
  std::shared_ptr<CamoufoxBrowserManager> manager = CamoufoxBrowserManager::make(
      loop.executor(), layout, std::make_shared<testing::InstalledRuntime>(), controller,
      [](Uuid) -> asio::awaitable<BrowserEgress> { co_return BrowserEgress::socks("socks5://127.0.0.1:1080"); }, {},
      clock);
  GuiExecutorContext gui;
  asio::thread_pool decoder{1};
  std::unique_ptr<Model> model = std::make_unique<Model>(manager, gui.executor(), decoder.get_executor());
  std::future<void> opening;
};

TEST_F(SessionOverLauncherTest, TheWindowFollowsStartUpFramesTabsDialogsACrashAndARelaunch) {
  model->open(kAccount);
  runPendingEvents();
  auto fake = launch("https://mail.test/");
  fake->emit({{"ev", "startup"}, {"stage", "loading_fingerprint"}});
  ASSERT_TRUE(until([&] { return phaseIs(Model::Launching{}); }));
  EXPECT_EQ(model->startupStage(), BrowserStartupStage::loadingFingerprint);

  fake->emit({{"ev", "ready"}, {"viewport", {{"w", 1280}, {"h", 720}}}, {"proxy", "socks5://127.0.0.1:1080"}});
  opening.get();
  ASSERT_TRUE(until([&] { return phaseIs(Model::Ready{}); }));
  EXPECT_EQ(model->proxyServer(), "socks5://127.0.0.1:1080");

  fake->emit(frameEvent(Qt::blue, 160, 90));
  ASSERT_TRUE(until([&] { return !model->frame().isNull(); }));
  EXPECT_EQ(model->frame().size(), QSize(160, 90));
  EXPECT_EQ(model->viewport(), (BrowserViewport{160, 90}));

  fake->emit({{"ev", "pages"},
              {"pages",
               {{{"index", 0}, {"url", "https://mail.test/"}, {"title", "Mail"}},
                {{"index", 3}, {"url", "https://two.test/"}, {"title", ""}}}},
              {"active", 3}});
  ASSERT_TRUE(until([&] { return model->pages().size() == 2; }));
  EXPECT_EQ(model->addressDraft(), "https://two.test/");
  model->send(BrowserCommand{BrowserCommand::CloseTab{3}}, kAccount);
  runPendingEvents();
  EXPECT_EQ(Json::parse(fake->waitForCommand("close_tab")), Json::parse(R"({"cmd":"close_tab","index":3})"));

  fake->emit({{"ev", "dialog"}, {"type", "prompt"}, {"message", "Name?"}, {"default", "Ada"}});
  ASSERT_TRUE(until([&] { return model->pendingDialog().has_value(); }));
  EXPECT_EQ(model->pendingDialog()->defaultText, "Ada");
  model->respondToDialog(true, "Grace", kAccount);
  runPendingEvents();
  EXPECT_EQ(Json::parse(fake->waitForCommand("dialog_accept")),
            Json::parse(R"({"cmd":"dialog_accept","text":"Grace"})"));

  // The browser crashes: the window shows it closed and drops the picture.
  fake->exit(11);
  ASSERT_TRUE(until([&] { return std::holds_alternative<Model::Exited>(model->phase()); }));
  EXPECT_TRUE(model->frame().isNull());

  // A later link relaunches it; the open window follows the new session.
  auto relaunched = launch("https://again.test/");
  relaunched->emit({{"ev", "startup"}, {"stage", "preparing_session"}});
  ASSERT_TRUE(until([&] { return phaseIs(Model::Launching{}); }));
  relaunched->emit({{"ev", "ready"}, {"viewport", {{"w", 1280}, {"h", 720}}}});
  opening.get();
  ASSERT_TRUE(until([&] { return phaseIs(Model::Ready{}); }));
  EXPECT_TRUE(model->isDirect());

  // Closing the window closes the session: the manager no longer has one for the account.
  model->close(kAccount);
  ASSERT_TRUE(runEventsUntil([&] { return !loop.run([this]() { return manager->snapshot(kAccount); }); }));
}

TEST_F(SessionOverLauncherTest, AWindowOpenedOnARunningSessionCatchesUpFromTheSnapshot) {
  auto fake = launch("https://mail.test/");
  fake->emit({{"ev", "ready"}, {"viewport", {{"w", 1280}, {"h", 720}}}, {"proxy", "socks5://127.0.0.1:1080"}});
  opening.get();
  fake->emit({{"ev", "url"}, {"index", 0}, {"url", "https://mail.test/inbox"}});
  fake->emit(frameEvent(Qt::green, 320, 180));
  ASSERT_TRUE(runEventsUntil([&] {
    auto snapshot = loop.run([this]() { return manager->snapshot(kAccount); });
    return snapshot && snapshot->latestFrame;
  }));

  model->open(kAccount);
  ASSERT_TRUE(until([&] { return phaseIs(Model::Ready{}) && !model->frame().isNull(); }));
  EXPECT_EQ(model->addressDraft(), "https://mail.test/inbox");
  EXPECT_EQ(model->proxyServer(), "socks5://127.0.0.1:1080");
  EXPECT_EQ(model->frame().size(), QSize(320, 180));
}

// A name that never resolves, as the launcher tells it: the error page loads, then the browser retries it by itself.
// The toolbar follows each load to its end, and a window opened during a retry catches up from the snapshot.
TEST_F(SessionOverLauncherTest, AnErrorPageAndTheBrowsersRetriesOfItEndEachLoad) {
  fakes.setScenario("normal");
  model->open(kAccount);
  runPendingEvents();
  auto fake = launch("https://mail.test/");
  opening.get();
  ASSERT_TRUE(until([&] { return phaseIs(Model::Ready{}); }));
  int starts = 0;
  QObject::connect(model.get(), &Model::isLoadingChanged, [&] { starts += model->isLoading() ? 1 : 0; });

  model->setAddressDraft("nothing.invalid");
  model->submitAddress(kAccount);
  ASSERT_TRUE(until([&] { return starts == 2 && !model->isLoading(); })) << "loads started: " << starts;
  EXPECT_EQ(model->currentPageURL(), "https://nothing.invalid");

  // The next retry runs when a second window opens.
  fake->emit({{"ev", "load_state"}, {"index", 0}, {"state", "loading"}});
  ASSERT_TRUE(until([&] { return model->isLoading(); }));
  Model second(manager, gui.executor(), decoder.get_executor());
  second.open(kAccount);
  EXPECT_TRUE(until([&] { return second.isLoading(); }));
  fake->emit({{"ev", "load_state"}, {"index", 0}, {"state", "loaded"}});
  EXPECT_TRUE(until([&] { return !model->isLoading() && !second.isLoading(); }));
  second.close(kAccount);
}

}  // namespace
}  // namespace tolvanic
