// The launcher and Debian's chromium for real: a page served on loopback, reached through microsocks.
#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser/browser_process_controller.h"
#include "launcher_fixture.h"
#include "support/microsocks_server.h"
#include "support/server_process.h"

namespace tolvanic {
namespace {

using testing::kAccount;
using testing::Recorder;
using namespace std::chrono_literals;
using Json = nlohmann::json;

const Uuid kOtherAccount = *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000002");

// Serves the pages of its folder by name and answers /headers with the request's own headers, on a port of its
// own choosing, which it writes to the descriptor it is given once it listens.
constexpr const char* kProbeServer = R"(import http.server, json, os, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/headers":
            body, kind = json.dumps({k.lower(): v for k, v in self.headers.items()}).encode(), "application/json"
        elif os.path.isfile(os.path.join(sys.argv[2], os.path.basename(self.path))):
            body, kind = open(os.path.join(sys.argv[2], os.path.basename(self.path)), "rb").read(), "text/html"
        else:
            return self.send_error(404)
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
os.write(int(sys.argv[1]), b"%d\n" % server.server_address[1])
server.serve_forever()
)";

// Everything the page can read of its browser, put in its title.
constexpr const char* kProbePage = R"(<!doctype html><title>probing</title><script>
(async () => {
  const hints = await navigator.userAgentData.getHighEntropyValues(["fullVersionList"]);
  const report = {
    userAgent: navigator.userAgent, webdriver: navigator.webdriver, language: navigator.language,
    languages: navigator.languages, screen: [screen.width, screen.height], outer: [outerWidth, outerHeight],
    inner: [innerWidth, innerHeight], pixelRatio: devicePixelRatio, cores: navigator.hardwareConcurrency,
    memory: navigator.deviceMemory, brands: navigator.userAgentData.brands, fullVersionList: hints.fullVersionList,
    intlLocale: Intl.DateTimeFormat().resolvedOptions().locale,
    intlTimeZone: Intl.DateTimeFormat().resolvedOptions().timeZone, offsetAt1970: new Date(0).getTimezoneOffset(),
    headers: await (await fetch("/headers")).json()};
  document.title = "report:" + JSON.stringify(report);
})();
</script>)";

// What every context can read of its machine and browser, by one function: the page, a dedicated worker it starts
// and a pop-up a click opens. The pop-up, the active tab then, puts the three in its title; a click on it has the page
// behind it ask a question, whose answer it shows.
constexpr const char* kContextsPage = R"js(<!doctype html><title>contexts</title><body style="margin:0">
<button style="width:100vw;height:100vh">open</button><script>
var read = function () {
  const values = {userAgent: navigator.userAgent, language: navigator.language, languages: navigator.languages,
    cores: navigator.hardwareConcurrency, memory: navigator.deviceMemory, platform: navigator.platform,
    brands: navigator.userAgentData.brands, locale: Intl.DateTimeFormat().resolvedOptions().locale,
    timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone, offsetAt1970: new Date(0).getTimezoneOffset()};
  if (self.window) Object.assign(values, {screen: [screen.width, screen.height], outer: [outerWidth, outerHeight],
    inner: [innerWidth, innerHeight], pixelRatio: devicePixelRatio});
  return values;
};
var report = {page: read()};
new Worker(URL.createObjectURL(new Blob(["postMessage((" + read + ")())"]))).onmessage = (e) => {
  report.worker = e.data;
  document.title = "ready";
};
var popup = null;
document.querySelector("button").onclick = () => { popup = window.open("/popup.html"); };
var ask = () => { popup.document.title = "answered:" + prompt("name?", ""); };
</script>)js";
constexpr const char* kContextsPopup = R"js(<!doctype html><title>pop-up</title><body style="margin:0">
<button style="width:100vw;height:100vh" onclick="opener.ask()">ask</button><script>
opener.report.popup = opener.read();
document.title = "report:" + JSON.stringify(opener.report);
</script>)js";

// The major version of the browser the launcher starts.
std::string realMajorVersion() {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen("/usr/lib/chromium/chromium --version", "r"), ::pclose);
  char line[256] = {};
  if (!pipe || !std::fgets(line, sizeof line, pipe.get())) return "?";
  std::smatch match;
  const std::string text(line);
  return std::regex_search(text, match, std::regex("([0-9]+)\\.[0-9]+\\.")) ? match[1].str() : "?";
}

std::string brandVersion(const Json& brands, const std::string& brand) {
  for (const auto& entry : brands)
    if (entry["brand"] == brand) return entry["version"];
  return "";
}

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
    server.emplace(staticSiteServer(temp.path() / "site", temp.path()));
    sitePort = server->waitForAnnouncedPort();
  }

  BrowserSessionProcess launch(Recorder& recorder, BrowserEgress egress, std::string url, Uuid account = kAccount) {
    BrowserSessionDescriptor descriptor{account, layout.profileDirectory(account).string(),
                                        layout.fingerprintFile(account).string(), std::move(egress), 12};
    return loop.run([&]() -> asio::awaitable<BrowserSessionProcess> {
      co_return co_await controller->launch(descriptor, url, recorder.onEvent(), recorder.onExit());
    });
  }

  TempDir temp;
  // The probe page and its header echo on loopback.
  ServerProcess& startProbe() {
    std::filesystem::create_directories(temp.path() / "probe-site");
    std::ofstream(temp.path() / "probe.py") << kProbeServer;
    std::ofstream(temp.path() / "probe-site/probe.html") << kProbePage;
    std::ofstream(temp.path() / "probe-site/contexts.html") << kContextsPage;
    std::ofstream(temp.path() / "probe-site/popup.html") << kContextsPopup;
    ServerProcessOptions options;
    options.program = "/usr/bin/python3";
    options.args = {(temp.path() / "probe.py").string(), std::to_string(ServerProcess::kReadinessFd),
                    (temp.path() / "probe-site").string()};
    options.announcesReadiness = true;
    options.logDirectory = temp.path();
    options.name = "probe";
    probe.emplace(options);
    probePort = probe->waitForAnnouncedPort(std::chrono::seconds(20));
    return *probe;
  }

  // The report of the page the launcher of `recorder` shows.
  static Json awaitReport(Recorder& recorder) {
    std::string report;
    const bool seen = recorder.waitForProgress([&] {
      return recorder.seen([&](const auto& e) {
        const auto* t = std::get_if<BrowserEvent::Title>(&e.value);
        if (!t || !t->title.starts_with("report:")) return false;
        report = t->title.substr(7);
        return true;
      });
    });
    if (!seen) return Json{{"missing", ::testing::PrintToString(recorder.log)}};
    return Json::parse(report);
  }

  void shutDown(Recorder& recorder, BrowserSessionProcess& process) {
    loop.run([&]() -> asio::awaitable<void> {
      BrowserCommand shutdown{BrowserCommand::Shutdown{}};
      co_await process.sendCommand(std::move(shutdown));
    });
    ASSERT_TRUE(recorder.waitForEnd(30s));
  }

  BrowserRuntimeDirectory layout{temp.path() / "browser", std::nullopt};
  EventLoopThread loop;
  std::shared_ptr<LiveBrowserProcessController> controller;
  std::optional<ServerProcess> server;
  std::uint16_t sitePort = 0;   // the site's, once started
  std::uint16_t probePort = 0;  // the probe's, once started
  std::optional<ServerProcess> probe;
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
  ASSERT_TRUE(recorder.waitForProgress([&] {
    return recorder.seen([](const auto& e) { return std::holds_alternative<BrowserEvent::Ready>(e.value); });
  })) << socks.process().logText();
  ASSERT_TRUE(recorder.waitForProgress([&] {
    return recorder.seen([](const auto& e) { return isTitle(e, "before"); });
  })) << ::testing::PrintToString(recorder.log)
      << socks.process().logText();
  ASSERT_TRUE(recorder.waitForProgress([&] {
    return recorder.seen([](const auto& e) {
      const auto* frame = std::get_if<BrowserEvent::Frame>(&e.value);
      return frame && frame->width >= 1280 && frame->imageData.size() > 2 && frame->imageData[0] == 0xFF &&
             frame->imageData[1] == 0xD8;  // a JPEG
    });
  }));
  loop.run([&]() -> asio::awaitable<void> {
    BrowserCommand click{BrowserCommand::Click{640, 360, BrowserMouseButton::left, false}};
    co_await process.sendCommand(std::move(click));
  });
  ASSERT_TRUE(
      recorder.waitForProgress([&] { return recorder.seen([](const auto& e) { return isTitle(e, "clicked"); }); }));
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

TEST_F(RealBrowserTest, EachAccountsPageReadsOneIdentityThatEverySurfaceAgreesOn) {
  MicrosocksServer socks(temp.path());
  startProbe();
  const auto exit = BrowserEgress::socks("socks5://127.0.0.1:" + std::to_string(socks.port()));
  // One account's file names everything, another's only a locale and a time zone: the launcher picks its desktop.
  std::filesystem::create_directories(layout.fingerprintFile(kAccount).parent_path());
  std::ofstream(layout.fingerprintFile(kAccount))
      << R"({"locale": "de-DE", "timezone": "Europe/Berlin", "browser_version": "140",
             "screen": {"w": 1920, "h": 1080}, "window": {"w": 1400, "h": 1000}, "device_scale_factor": 1,
             "hardware_concurrency": 12, "device_memory": 4})";
  std::ofstream(layout.fingerprintFile(kOtherAccount)) << R"({"locale": "fr-CA", "timezone": "America/Toronto"})";
  struct Account {
    Uuid id;
    std::string major;
    std::string locale;
    std::string language;
    std::string timeZone;
    int offsetAt1970;
  };
  const Account accounts[] = {{kAccount, "140", "de-DE", "de", "Europe/Berlin", -60},
                              {kOtherAccount, realMajorVersion(), "fr-CA", "fr", "America/Toronto", 300}};
  std::map<Uuid, Json> reports;
  for (const auto& account : accounts) {
    Recorder recorder;
    auto process = launch(recorder, exit, "http://127.0.0.1:" + std::to_string(probePort) + "/probe.html", account.id);
    reports[account.id] = awaitReport(recorder);
    shutDown(recorder, process);
  }
  for (const auto& account : accounts) {
    SCOPED_TRACE(account.locale);
    const Json& report = reports[account.id];
    ASSERT_FALSE(report.contains("missing")) << report.dump() << socks.process().logText();
    Json file;
    std::ifstream(layout.fingerprintFile(account.id)) >> file;
    // One version everywhere: the user agent, the brands, the full version list and the request headers.
    const std::string userAgent = report["userAgent"];
    EXPECT_NE(userAgent.find("Chrome/" + account.major + ".0.0.0 "), std::string::npos) << userAgent;
    EXPECT_EQ(userAgent.find("Headless"), std::string::npos) << userAgent;
    EXPECT_EQ(brandVersion(report["brands"], "Chromium"), account.major);
    EXPECT_TRUE(brandVersion(report["fullVersionList"], "Chromium").starts_with(account.major + "."));
    EXPECT_EQ(report["headers"]["user-agent"], userAgent);
    EXPECT_NE(report["headers"]["sec-ch-ua"].get<std::string>().find("\"Chromium\";v=\"" + account.major + "\""),
              std::string::npos)
        << report["headers"].dump();
    EXPECT_EQ(report["webdriver"], false);
    // The locale on every surface, the time zone in Intl and in Date.
    EXPECT_EQ(report["language"], account.locale);
    EXPECT_EQ(report["languages"], Json::array({account.locale, account.language}));
    EXPECT_EQ(report["intlLocale"], account.locale);
    EXPECT_TRUE(report["headers"]["accept-language"].get<std::string>().starts_with(account.locale + ","));
    EXPECT_EQ(report["intlTimeZone"], account.timeZone);
    EXPECT_EQ(report["offsetAt1970"], account.offsetAt1970);
    // The desktop of the account's file: the screen holds the window, the page is the window below its bars.
    ASSERT_TRUE(file.contains("screen") && file.contains("window")) << file.dump();
    EXPECT_EQ(report["screen"], Json::array({file["screen"]["w"], file["screen"]["h"]}));
    EXPECT_EQ(report["outer"], Json::array({file["window"]["w"], file["window"]["h"]}));
    EXPECT_EQ(report["inner"][0], file["window"]["w"]);
    EXPECT_LT(report["inner"][1], file["window"]["h"]);
    EXPECT_GT(report["inner"][1].get<int>(), file["window"]["h"].get<int>() - 150);
    EXPECT_EQ(report["pixelRatio"], file["device_scale_factor"]);
    EXPECT_EQ(report["cores"], file["hardware_concurrency"]);
    EXPECT_EQ(report["memory"], file["device_memory"]);
    EXPECT_EQ(file["locale"], account.locale) << "the file's own values stay";
  }
  EXPECT_EQ(reports[kAccount]["cores"], 12);
}

TEST_F(RealBrowserTest, NewAccountsTellOneStoryInThePageItsWorkerAndItsPopUpAndNoTwoTellTheSame) {
  MicrosocksServer socks(temp.path());
  startProbe();
  const auto exit = BrowserEgress::socks("socks5://127.0.0.1:" + std::to_string(socks.port()));
  const Uuid accounts[] = {*Uuid::parse("0A1B2C3D-0000-4000-8000-000000000003"),
                           *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000004"),
                           *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000005")};
  const auto page = "http://127.0.0.1:" + std::to_string(probePort) + "/contexts.html";
  // Started together, as a workspace opening its accounts' browsers does: each picks its desktop as it starts.
  std::array<Recorder, 3> recorders;
  std::vector<BrowserSessionProcess> processes;
  for (std::size_t i = 0; i < 3; ++i) processes.push_back(launch(recorders[i], exit, page, accounts[i]));
  const auto send = [&](BrowserSessionProcess& process, BrowserCommand command) {
    loop.run([&]() -> asio::awaitable<void> { co_await process.sendCommand(std::move(command)); });
  };
  std::vector<Json> reports;
  for (std::size_t i = 0; i < 3; ++i) {
    Recorder& recorder = recorders[i];
    ASSERT_TRUE(recorder.waitForProgress([&] {
      return recorder.seen([](const auto& e) { return isTitle(e, "ready"); });
    })) << ::testing::PrintToString(recorder.log)
        << socks.process().logText();
    send(processes[i], BrowserCommand{BrowserCommand::Click{200, 200, BrowserMouseButton::left, false}});
    reports.push_back(awaitReport(recorder));
    ASSERT_FALSE(reports.back().contains("missing")) << reports.back().dump();
    // The page behind the pop-up asks a question: the answer reaches that page, not the active pop-up.
    send(processes[i], BrowserCommand{BrowserCommand::Click{200, 200, BrowserMouseButton::left, false}});
    ASSERT_TRUE(recorder.waitForProgress([&] {
      return recorder.seen([](const auto& e) { return std::holds_alternative<BrowserEvent::Dialog>(e.value); });
    }));
    send(processes[i], BrowserCommand{BrowserCommand::DialogAccept{"typed"}});
    EXPECT_TRUE(recorder.waitForProgress([&] {
      return recorder.seen([](const auto& e) { return isTitle(e, "answered:typed"); });
    })) << ::testing::PrintToString(recorder.log);
  }
  for (std::size_t i = 0; i < 3; ++i) shutDown(recorders[i], processes[i]);

  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(accounts[i].text());
    const Json& report = reports[i];
    Json file;
    std::ifstream(layout.fingerprintFile(accounts[i])) >> file;
    ASSERT_TRUE(file.contains("screen") && file.contains("window")) << file.dump();
    for (const char* key : {"userAgent", "language", "languages", "cores", "memory", "platform", "brands", "locale",
                            "timeZone", "offsetAt1970"}) {
      EXPECT_EQ(report["worker"][key], report["page"][key]) << key;
      EXPECT_EQ(report["popup"][key], report["page"][key]) << key;
    }
    for (const char* key : {"screen", "outer", "inner", "pixelRatio"})
      EXPECT_EQ(report["popup"][key], report["page"][key]) << key;
    // And what they tell is the account's desktop: a window of its size from the first line of every document on.
    EXPECT_EQ(report["page"]["screen"], Json::array({file["screen"]["w"], file["screen"]["h"]}));
    EXPECT_EQ(report["page"]["outer"], Json::array({file["window"]["w"], file["window"]["h"]}));
    EXPECT_EQ(report["page"]["pixelRatio"], file["device_scale_factor"]);
    EXPECT_EQ(report["page"]["cores"], file["hardware_concurrency"]);
    EXPECT_EQ(report["page"]["memory"], file["device_memory"]);
  }
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = i + 1; j < 3; ++j)
      EXPECT_NE(reports[i]["page"], reports[j]["page"]) << reports[i]["page"].dump();
}

TEST_F(RealBrowserTest, APageLoadAndIdleShowOnlyThePagesOwnConnectionsAtTheExit) {
  // An exit that writes down every connection asked of it, also those it cannot serve here.
  const auto record = temp.path() / "exit.log";
  ServerProcessOptions options;
  options.program = "/usr/bin/python3";
  options.args = {TOLVANIC_COUNTING_SOCKS_EXIT, std::to_string(ServerProcess::kReadinessFd), record.string()};
  options.announcesReadiness = true;
  options.logDirectory = temp.path();
  options.name = "exit";
  ServerProcess exit(options);
  const std::uint16_t exitPort = exit.waitForAnnouncedPort();
  Recorder recorder;
  const auto page = "http://127.0.0.1:" + std::to_string(sitePort) + "/page.html";
  auto process = launch(recorder, BrowserEgress::socks("socks5://127.0.0.1:" + std::to_string(exitPort)), page);
  ASSERT_TRUE(recorder.waitForProgress([&] {
    return recorder.seen([](const auto& e) { return isTitle(e, "before"); });
  })) << ::testing::PrintToString(recorder.log)
      << exit.logText();
  std::this_thread::sleep_for(30s);  // what a browser does on its own, it does while idle too
  shutDown(recorder, process);
  std::ifstream lines(record);
  const std::string own = "127.0.0.1:" + std::to_string(sitePort);
  int connections = 0;
  for (std::string line; std::getline(lines, line); ++connections)
    EXPECT_EQ(line, own) << "a connection the page did not ask for";
  EXPECT_GT(connections, 0);
}

}  // namespace
}  // namespace tolvanic
