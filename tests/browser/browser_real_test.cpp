// The launcher and Debian's chromium for real: a page served on loopback, reached through microsocks.
#include <fstream>

#include <gtest/gtest.h>

#include "browser/browser_process_controller.h"
#include "launcher_fixture.h"
#include "support/microsocks_server.h"
#include "support/ports.h"
#include "support/server_process.h"

namespace tolvanic {
namespace {

using testing::kAccount;
using testing::Recorder;
using namespace std::chrono_literals;

class RealBrowserTest : public ::testing::Test {
 protected:
  RealBrowserTest() {
    std::filesystem::create_directories(layout.venvDirectory() / "bin");
    std::filesystem::create_symlink("/usr/bin/python3", layout.pythonExecutableURL());
    controller = LiveBrowserProcessController::make(
        loop.executor(), layout, [] { return std::optional<std::filesystem::path>(TOLVANIC_LAUNCHER_SCRIPT); }, {});
    std::filesystem::create_directories(temp.path() / "site");
    // One button over the whole viewport: a click anywhere changes the title.
    std::ofstream(temp.path() / "site/page.html")
        << "<!doctype html><title>before</title><body style='margin:0'>"
           "<button style='width:100vw;height:100vh' onclick=\"document.title='clicked'\">go</button></body>";
    ServerProcessOptions site;
    site.program = "/usr/bin/python3";
    site.args = {"-m",
                 "http.server",
                 "--bind",
                 "127.0.0.1",
                 std::to_string(sitePort),
                 "--directory",
                 (temp.path() / "site").string()};
    site.logDirectory = temp.path();
    site.name = "site";
    server.emplace(site);
    server->waitForPort(sitePort);
  }

  BrowserSessionProcess launch(Recorder& recorder, BrowserEgress egress, std::string url) {
    BrowserSessionDescriptor descriptor{kAccount, layout.profileDirectory(kAccount).string(),
                                        layout.fingerprintFile(kAccount).string(), std::move(egress), 12};
    return loop.run([&]() -> asio::awaitable<BrowserSessionProcess> {
      co_return co_await controller->launch(descriptor, url, recorder.onEvent(), recorder.onExit());
    });
  }

  TempDir temp;
  BrowserRuntimeDirectory layout{temp.path() / "browser", std::nullopt};
  EventLoopThread loop;
  std::shared_ptr<LiveBrowserProcessController> controller;
  std::uint16_t sitePort = freeLoopbackPort();
  std::optional<ServerProcess> server;
};

bool isTitle(const BrowserEvent& event, const std::string& title) {
  const auto* t = std::get_if<BrowserEvent::Title>(&event.value);
  return t && t->title == title;
}

TEST_F(RealBrowserTest, APageOpensThroughTheSocksExitAndAClickChangesIt) {
  MicrosocksServer socks(temp.path());
  Recorder recorder;
  const auto page = "http://127.0.0.1:" + std::to_string(sitePort) + "/page.html";
  auto process = launch(recorder, BrowserEgress::socks("socks5://127.0.0.1:" + std::to_string(socks.port())), page);
  ASSERT_TRUE(recorder.waitFor(
      [&] { return recorder.seen([](const auto& e) { return std::holds_alternative<BrowserEvent::Ready>(e.value); }); },
      60s))
      << socks.process().logText();
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.seen([](const auto& e) { return isTitle(e, "before"); }); }, 30s))
      << ::testing::PrintToString(recorder.log) << socks.process().logText();
  ASSERT_TRUE(recorder.waitFor(
      [&] {
        return recorder.seen([](const auto& e) {
          const auto* frame = std::get_if<BrowserEvent::Frame>(&e.value);
          return frame && frame->width == 1280 && frame->imageData.size() > 2 && frame->imageData[0] == 0xFF &&
                 frame->imageData[1] == 0xD8;  // a JPEG
        });
      },
      30s));
  loop.run([&]() -> asio::awaitable<void> {
    BrowserCommand click{BrowserCommand::Click{640, 360, BrowserMouseButton::left, false}};
    co_await process.sendCommand(std::move(click));
  });
  ASSERT_TRUE(
      recorder.waitFor([&] { return recorder.seen([](const auto& e) { return isTitle(e, "clicked"); }); }, 30s));
  EXPECT_NE(socks.process().logText().find("connected to 127.0.0.1:" + std::to_string(sitePort)), std::string::npos)
      << socks.process().logText();
  // The account's fixed values were written once.
  EXPECT_TRUE(std::filesystem::exists(layout.fingerprintFile(kAccount)));

  loop.run([&]() -> asio::awaitable<void> {
    BrowserCommand shutdown{BrowserCommand::Shutdown{}};
    co_await process.sendCommand(std::move(shutdown));
  });
  ASSERT_TRUE(recorder.waitForEnd(30s));
  EXPECT_EQ(recorder.log.back(), "end:0");
}

TEST_F(RealBrowserTest, AProxyTextThatIsNotOneSocksServerFailsClosed) {
  for (const std::string proxy : {"socks5://127.0.0.1:1080,direct://", "socks5://127.0.0.1:1080;direct://",
                                  "socks5://127.0.0.1:99999", "http://127.0.0.1:1080"}) {
    SCOPED_TRACE(proxy);
    Recorder recorder;
    launch(recorder, BrowserEgress::socks(proxy), "http://127.0.0.1:" + std::to_string(sitePort) + "/page.html");
    ASSERT_TRUE(recorder.waitForEnd(30s));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"error", "exit", "end:2"}));
    EXPECT_EQ(std::get<BrowserEvent::Error>(recorder.events[0].value).message,
              "invalid proxy server; refusing to start");
  }
}

}  // namespace
}  // namespace tolvanic
