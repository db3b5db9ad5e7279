// The browser window over the real browser manager, our launcher and Debian's chromium, reached through microsocks:
// a loopback page opens, its picture shows in the canvas, and a click on the canvas changes the page.
#include "browser/launcher_fixture.h"  // before Qt: its connection has a member named like Qt's `emit` keyword

#include <QTest>
#include <asio/thread_pool.hpp>
#include <fstream>

#include <gtest/gtest.h>

#include "async/clock.h"
#include "browser/camoufox_browser_manager.h"
#include "support/microsocks_server.h"
#include "support/server_process.h"
#include "ui/browserwindow/browser_account_window.h"
#include "ui/browserwindow/browser_canvas_view.h"
#include "ui/browserwindow/browser_session_view_model.h"
#include "ui/browserwindow/browser_window_content.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using testing::kAccount;
using namespace std::chrono_literals;

bool reddish(const QColor& color) { return color.red() > 180 && color.green() < 90 && color.blue() < 90; }

TEST(BrowserWindowWithChromium, ALoopbackPageShowsAndAClickOnTheCanvasChangesIt) {
  qtWidgetsTestApp();
  TempDir temp;
  // One button over the whole page: a click turns it red.
  std::filesystem::create_directories(temp.path() / "site");
  std::ofstream(temp.path() / "site/page.html")
      << "<!doctype html><title>before</title><body style='margin:0'>"
         "<button style='width:100vw;height:100vh;border:0;background:#fff' "
         "onclick=\"this.style.background='#d00';document.title='clicked'\">go</button></body>";
  ServerProcess server(staticSiteServer(temp.path() / "site", temp.path()));
  const std::uint16_t sitePort = server.waitForAnnouncedPort();
  MicrosocksServer socks(temp.path());

  EventLoopThread loop;
  BrowserRuntimeDirectory layout{temp.path() / "browser", std::nullopt};
  std::filesystem::create_directories(layout.venvDirectory() / "bin");
  std::filesystem::create_symlink("/usr/bin/python3", layout.pythonExecutableURL());
  auto controller = LiveBrowserProcessController::make(
      loop.executor(), layout, [] { return std::optional<std::filesystem::path>(TOLVANIC_LAUNCHER_SCRIPT); }, {});
  const BrowserEgress route = BrowserEgress::socks("socks5://127.0.0.1:" + std::to_string(socks.port()));
  auto manager = CamoufoxBrowserManager::make(
      loop.executor(), layout, std::make_shared<testing::InstalledRuntime>(), controller,
      [route](Uuid) -> asio::awaitable<BrowserEgress> { co_return route; }, {}, steadyTimerSleeper());

  GuiExecutorContext gui;
  asio::thread_pool decoder(1);
  auto* window = new BrowserAccountWindow(
      kAccount,
      {manager, std::make_shared<testing::InstalledRuntime>(), {}, {}, gui.executor(), decoder.get_executor()});
  QPointer<BrowserAccountWindow> alive(window);
  window->resize(1000, 700);
  window->show();
  ASSERT_TRUE(runEventsUntil([&] { return window->accountLoaded(); }));

  // What a mail link does: the opener asks the manager; the window only follows.
  const std::string page = "http://127.0.0.1:" + std::to_string(sitePort) + "/page.html";
  auto opening =
      startOn(loop.executor(), [&]() -> asio::awaitable<void> { co_await manager->openSession(page, kAccount); });
  const auto shows = [&](auto matches) {
    return runEventsFor(90s, [&] {
      const QImage& frame = window->model()->frame();
      return !frame.isNull() && matches(frame.pixelColor(frame.width() / 4, frame.height() / 4));
    });
  };
  // Loaded: the page's address is shown and loading has ended.
  ASSERT_TRUE(
      runEventsFor(90s, [&] { return window->model()->currentPageURL() == page && !window->model()->isLoading(); }))
      << socks.process().logText() << server.logText();
  ASSERT_TRUE(shows([](const QColor& color) { return color.lightness() > 200; }));
  opening.get();
  EXPECT_EQ(window->content()->pageArea(), BrowserWindowContent::PageArea::canvas);
  EXPECT_EQ(window->model()->proxyServer().has_value(), true);

  auto* canvas = window->content()->canvas();
  std::vector<std::string> sent;
  canvas->setOnCommand([&, model = window->model()](BrowserCommand command) {
    sent.emplace_back(command.cmd());
    model->send(std::move(command), kAccount);
  });
  QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->rect().center() / 2);
  EXPECT_EQ(sent, std::vector<std::string>{"click"});
  ASSERT_TRUE(shows(reddish)) << "the click reached the page";
  EXPECT_NE(socks.process().logText().find("127.0.0.1:" + std::to_string(sitePort)), std::string::npos)
      << socks.process().logText();

  window->close();  // closes the session: the browser goes
  ASSERT_TRUE(
      runEventsFor(30s, [&] { return alive.isNull() && !loop.run([&]() { return manager->snapshot(kAccount); }); }));
  EXPECT_TRUE(runEventsFor(30s, [&] { return controller->runningCount() == 0; }));
}

}  // namespace
}  // namespace tolvanic
