// The browser window over the real browser manager, our launcher and Debian's chromium, reached through microsocks:
// a loopback page opens, its picture shows in the canvas, and a click on the canvas changes the page; an error page
// leaves the toolbar offering to reload; pictures keep coming as the tab moves between sites.
#include "browser/launcher_fixture.h"  // before Qt: its connection has a member named like Qt's `emit` keyword

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <asio/thread_pool.hpp>
#include <fstream>

#include <gtest/gtest.h>

#include "async/clock.h"
#include "browser/camoufox_browser_manager.h"
#include "support/microsocks_server.h"
#include "support/ports.h"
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

bool greenish(const QColor& color) { return color.green() > 120 && color.red() < 90 && color.blue() < 90; }
bool bluish(const QColor& color) { return color.blue() > 120 && color.red() < 90 && color.green() < 90; }

// Writes the site, a button over the whole page (a click turns it red) and two pages of one colour each, and serves
// it on loopback.
ServerProcessOptions buttonSite(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "site");
  std::ofstream(folder / "site/page.html")
      << "<!doctype html><title>before</title><body style='margin:0'>"
         "<button style='width:100vw;height:100vh;border:0;background:#fff' "
         "onclick=\"this.style.background='#d00';document.title='clicked'\">go</button></body>";
  std::ofstream(folder / "site/green.html") << "<!doctype html><title>green</title><body style='background:#0a0'>";
  std::ofstream(folder / "site/blue.html") << "<!doctype html><title>blue</title><body style='background:#00a'>";
  return staticSiteServer(folder / "site", folder);
}

// The window over the real manager and chromium, its route through microsocks, beside the button site.
class BrowserWindowWithChromium : public ::testing::Test {
 protected:
  BrowserWindowWithChromium() {
    std::filesystem::create_directories(layout.venvDirectory() / "bin");
    std::filesystem::create_symlink("/usr/bin/python3", layout.pythonExecutableURL());
    window = new BrowserAccountWindow(
        kAccount,
        {manager, std::make_shared<testing::InstalledRuntime>(), {}, {}, gui.executor(), decoder.get_executor()});
    alive = window;
    window->resize(1000, 700);
    window->show();
  }
  // A window a failed step left open goes before the decoder and the manager it uses.
  ~BrowserWindowWithChromium() override { delete alive.data(); }

  // What a mail link does: the opener asks the manager; the window only follows. Returns once the page has loaded.
  void openSite() {
    ASSERT_TRUE(runEventsUntil([&] { return window->accountLoaded(); }));
    auto opening =
        startOn(loop.executor(), [&]() -> asio::awaitable<void> { co_await manager->openSession(page, kAccount); });
    ASSERT_TRUE(
        runEventsFor(90s, [&] { return window->model()->currentPageURL() == page && !window->model()->isLoading(); }))
        << socks.process().logText() << server.logText();
    opening.get();
  }

  // What a user does in the address field: types the address and presses Return.
  void go(const std::string& address) {
    QLineEdit* field = window->content()->addressField();
    field->setText(QString::fromStdString(address));
    QTest::keyClick(field, Qt::Key_Return);
  }

  // Whether the canvas comes to show a picture whose colour matches.
  template <typename Matches>
  bool shows(Matches matches) {
    return runEventsFor(90s, [&] {
      const QImage& frame = window->model()->frame();
      return !frame.isNull() && matches(frame.pixelColor(frame.width() / 4, frame.height() / 4));
    });
  }

  // Closing the window closes the session: the browser goes.
  void closeWindow() {
    window->close();
    ASSERT_TRUE(
        runEventsFor(30s, [&] { return alive.isNull() && !loop.run([&]() { return manager->snapshot(kAccount); }); }));
    EXPECT_TRUE(runEventsFor(30s, [&] { return controller->runningCount() == 0; }));
  }

  QApplication& app = qtWidgetsTestApp();
  TempDir temp;
  ServerProcess server{buttonSite(temp.path())};
  std::uint16_t sitePort = server.waitForAnnouncedPort();
  std::string page = "http://127.0.0.1:" + std::to_string(sitePort) + "/page.html";
  MicrosocksServer socks{temp.path()};
  EventLoopThread loop;
  BrowserRuntimeDirectory layout{temp.path() / "browser", std::nullopt};
  std::shared_ptr<LiveBrowserProcessController> controller = LiveBrowserProcessController::make(
      loop.executor(), layout, [] { return std::optional<std::filesystem::path>(TOLVANIC_LAUNCHER_SCRIPT); }, {});
  BrowserEgress route = BrowserEgress::socks("socks5://127.0.0.1:" + std::to_string(socks.port()));
  std::shared_ptr<CamoufoxBrowserManager> manager = CamoufoxBrowserManager::make(
      loop.executor(), layout, std::make_shared<testing::InstalledRuntime>(), controller,
      [route = route](Uuid) -> asio::awaitable<BrowserEgress> { co_return route; }, {}, steadyTimerSleeper());
  GuiExecutorContext gui;
  asio::thread_pool decoder{1};
  BrowserAccountWindow* window = nullptr;
  QPointer<BrowserAccountWindow> alive;
};

TEST_F(BrowserWindowWithChromium, ALoopbackPageShowsAndAClickOnTheCanvasChangesIt) {
  openSite();
  ASSERT_TRUE(shows([](const QColor& color) { return color.lightness() > 200; }));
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

  closeWindow();
}

// A listener on loopback that takes connections and never answers: a page from it loads until it is stopped.
ServerProcessOptions silentServer(const std::filesystem::path& logDirectory) {
  ServerProcessOptions options;
  options.program = "/usr/bin/python3";
  options.args = {"-c",
                  "import os, socket, sys\n"
                  "listener = socket.create_server(('127.0.0.1', 0))\n"
                  "os.write(int(sys.argv[1]), b'%d\\n' % listener.getsockname()[1])\n"
                  "held = []\n"
                  "while True: held.append(listener.accept())\n",
                  std::to_string(ServerProcess::kReadinessFd)};
  options.announcesReadiness = true;
  options.logDirectory = logDirectory;
  options.name = "silent";
  return options;
}

// The toolbar tells the page's state whatever ends a load: an error page ends it, and so does each of the browser's own
// retries of it, which end without a page of their own, and a load the user stopped. Once the load ends the button
// offers "Reload", and says so to a screen reader.
TEST_F(BrowserWindowWithChromium, TheToolbarOffersReloadOnceALoadEndsWhetherItFailedOrWasStopped) {
  openSite();
  QToolButton* button = window->content()->stopOrReloadButton();
  const auto says = [&](const char* text) { return button->toolTip() == text && button->accessibleName() == text; };
  int starts = 0;
  QObject::connect(window->model(), &BrowserSessionViewModel::isLoadingChanged, window, [&] {
    if (window->model()->isLoading()) ++starts;
  });
  const auto load = [&](const std::string& address) {
    starts = 0;
    go(address);
  };
  const auto state = [&] {
    return "loads started: " + std::to_string(starts) + ", " + button->toolTip().toStdString();
  };

  // A port nothing listens on, reached through the exit, and a name that never resolves: the navigation's load, then
  // at least one retry of the browser's own (a second load that starts), and then no load runs.
  const ClosedLoopbackPort closed;
  for (const std::string address :
       {"http://127.0.0.1:" + std::to_string(closed.port()) + "/", std::string("http://nothing.invalid/")}) {
    SCOPED_TRACE(address);
    load(address);
    EXPECT_TRUE(runEventsFor(60s, [&] {
      return window->model()->currentPageURL() == address && starts >= 2 && says("Reload");
    })) << state();
  }

  // A page that never comes: the button stops it at once, not behind the browser's wait for the page, and then offers
  // to reload; a stopped load is no action that failed.
  ServerProcess silent(silentServer(temp.path()));
  load("http://127.0.0.1:" + std::to_string(silent.waitForAnnouncedPort()) + "/");
  ASSERT_TRUE(runEventsFor(60s, [&] { return says("Stop loading"); })) << state();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(runEventsFor(60s, [&] { return says("Reload"); })) << state();
  EXPECT_FALSE(window->model()->lastActionFailed()) << window->model()->lastError().value_or("");

  closeWindow();
}

// A page of another site moves the tab to another renderer process, which never answers what was asked of the
// process it left. Pictures keep coming across such moves, each round's showing the page of its site, and no failed
// picture reaches the window: the address and a name the exit resolves are two sites of one server.
TEST_F(BrowserWindowWithChromium, PicturesKeepComingAsTheTabMovesBetweenSites) {
  openSite();
  std::vector<std::string> errors;
  QObject::connect(window->model(), &BrowserSessionViewModel::lastErrorChanged, window, [&] {
    if (const auto& error = window->model()->lastError()) errors.push_back(*error);
  });
  const std::string port = std::to_string(sitePort);
  for (int round = 0; round < 10; ++round) {
    const bool blue = round % 2 == 0;
    const std::string address =
        blue ? "http://localhost:" + port + "/blue.html" : "http://127.0.0.1:" + port + "/green.html";
    SCOPED_TRACE(address);
    go(address);
    ASSERT_TRUE(blue ? shows(bluish) : shows(greenish)) << "no picture of the page came";
  }
  EXPECT_EQ(errors, std::vector<std::string>{});
  closeWindow();
}

}  // namespace
}  // namespace tolvanic
