// The Settings window with a subscription of 5,000 nodes (names with non-ASCII letters), shown with its pane, on the
// GUI thread: a reload of the profile list with a changed node list (with the profile's row closed, as every
// opening starts, and open), a "Refresh Nodes" click to its end, a language change, and the sidebar with the
// profile's row open scrolled page by page, and that row collapsed and opened again, each page drawn. Goal: reload, refresh and language change each under 50 ms (goal_ms), a page of
// the sidebar under one frame (16 ms). Runs on the offscreen platform unless a display is set.
//
// The real road as well: "Refresh Nodes" against a loopback HTTP server through the real downloader and parser,
// with a real-looking 2 MB subscription of 5,000 nodes and a 16 MiB one of one-line nodes (refused by the node
// cap, refused 1). Each reports the GUI thread's longest pass (longest_pass_ms, goal 16 ms) while the body is
// fetched and read, and over the whole click from the press until the model stops downloading, the window's update
// included (longest_pass_with_update_ms); both also as the GUI thread's CPU time (…_cpu_ms), which leaves out the
// waits for a processor that a busy machine adds to a pass. And the window's first opening (built, shown,
// loaded and drawn) at 5,000 and 20,000 stored nodes (four subscriptions of 5,000: one profile holds at most
// 10,000).

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <asio/thread_pool.hpp>
#include <memory>
#include <string>
#include <vector>

#include "proxy/clash_file_import.h"
#include "support/recording_http_server.h"

#include "ui/proxies/scripted_proxy_coordinator.h"
#include "ui/proxies/subscription_detail_view.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/settings/settings_window.h"
#include "ui/support/l10n.h"
#include "ui/support/language_follower.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

constexpr int kNodes = 5000;

std::vector<ImportedProxyNode> nodes(int generation) {
  std::vector<ImportedProxyNode> list;
  list.reserve(kNodes);
  for (int n = 0; n < kNodes; ++n) {
    list.push_back(
        {"香港 Ünïcode 节点 " + std::to_string(n) + (n == kNodes - 1 ? "-" + std::to_string(generation) : ""),
         n % 3 == 0 ? "vmess" : "trojan"});
  }
  return list;
}

// A Settings window over `proxyVM`, shown at 1000×700 and loading.
std::unique_ptr<SettingsWindow> openSettings(ProxyProfileListViewModel& proxyVM,
                                             std::shared_ptr<proxies_test::ScriptedProxyCoordinator> coordinator,
                                             SettingsSelection& selection, GuiExecutor gui) {
  SettingsWindowServices services;
  services.proxyVM = &proxyVM;
  services.coordinator = std::move(coordinator);
  services.appearance = {[] { return AppAppearance::system; }, [](AppAppearance) {}};
  services.selection = &selection;
  services.notifications = NotificationCenter::make();
  auto window = std::make_unique<SettingsWindow>(std::move(services), gui);
  window->resize(1000, 700);
  window->show();
  window->load();
  return window;
}

// A Settings window on the scripted coordinator, showing the large subscription's pane.
struct LargeSettings {
  LargeSettings() {
    qtWidgetsTestApp();
    setInterfaceTextSource(l10n);
    profile = proxies_test::subscriptionProfile("Provider", "https://example.com/sub");
    profile.availableNodes = nodes(0);
    list.coordinator->seed(profile);
    list.coordinator->seed(proxies_test::manualProfile("Office", 1080));
    selection.set(SettingsSidebarItem::subscription(profile.id));
    window = openSettings(list.proxyVM, list.coordinator, selection, list.gui.executor());
    runEventsUntil([&] { return !list.proxyVM.profiles().empty(); });
    settle();
  }
  ~LargeSettings() {
    window.reset();
    setInterfaceTextSource(nullptr);
  }

  // The profile's row opened, as a user opens it to see its nodes.
  void openProfileRow() {
    window->sidebar()->expand(window->sidebarModel()->rowFor(SettingsSidebarItem::subscription(profile.id)));
    settle();
  }

  static void settle() {
    for (int round = 0; round < 4; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  std::shared_ptr<L10n> l10n = L10n::makeLive(defaults);
  proxies_test::ScriptedProfileList list;
  SettingsSelection selection;
  ProxyProfile profile;
  std::unique_ptr<SettingsWindow> window;
};

void goal(benchmark::State& state, double milliseconds) { state.counters["goal_ms"] = milliseconds; }

void BM_ReloadWithChangedNodes(benchmark::State& state) {
  LargeSettings settings;
  if (state.range(0)) settings.openProfileRow();
  int generation = 0;
  for (auto _ : state) {
    state.PauseTiming();
    settings.profile.availableNodes = nodes(++generation);
    settings.list.coordinator->seed(settings.profile);
    state.ResumeTiming();
    runOperation<ProxyProfileListViewModel>(settings.list.proxyVM, [](auto& m) { return m.loadProfiles(); });
    LargeSettings::settle();
  }
  goal(state, 50);
}
BENCHMARK(BM_ReloadWithChangedNodes)->ArgName("open")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshNodesClick(benchmark::State& state) {
  LargeSettings settings;
  auto* pane = qobject_cast<SubscriptionDetailView*>(settings.window->detailPane());
  auto* refresh = pane ? pane->findChild<QPushButton*>(QStringLiteral("subscription.refresh")) : nullptr;
  if (!refresh) {
    state.SkipWithError("no refresh button");
    return;
  }
  int generation = 0;
  for (auto _ : state) {
    state.PauseTiming();
    settings.list.sources.downloader->nodes = nodes(++generation);
    state.ResumeTiming();
    refresh->click();
    runEventsUntil([&] {
      return !settings.list.proxyVM.isDownloading() &&
             settings.list.proxyVM.profile(settings.profile.id)->availableNodes ==
                 settings.list.sources.downloader->nodes;
    });
    LargeSettings::settle();
  }
  goal(state, 50);
}
BENCHMARK(BM_RefreshNodesClick)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LanguageChange(benchmark::State& state) {
  LargeSettings settings;
  bool german = false;
  for (auto _ : state) {
    german = !german;
    settings.defaults->setString(kAppLanguageStorageKey, german ? "de" : "en");
    applyInterfaceLanguage(*settings.l10n);
    LargeSettings::settle();
  }
  goal(state, 50);
}
BENCHMARK(BM_LanguageChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SidebarPageScroll(benchmark::State& state) {
  LargeSettings settings;
  settings.openProfileRow();
  auto* tree = settings.window->sidebar();
  auto* bar = tree->verticalScrollBar();
  for (auto _ : state) {
    const int next = bar->value() + bar->pageStep();
    bar->setValue(next > bar->maximum() ? 0 : next);
    tree->viewport()->repaint();
  }
  state.counters["pages"] = static_cast<double>(bar->maximum()) / std::max(1, bar->pageStep());
  goal(state, 16);
}
BENCHMARK(BM_SidebarPageScroll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SidebarCollapseAndOpen(benchmark::State& state) {
  LargeSettings settings;
  auto* tree = settings.window->sidebar();
  for (auto _ : state) {
    const auto row = settings.window->sidebarModel()->rowFor(SettingsSidebarItem::subscription(settings.profile.id));
    tree->setExpanded(row, !tree->isExpanded(row));
    tree->viewport()->repaint();
  }
  goal(state, 16);
}
BENCHMARK(BM_SidebarCollapseAndOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// A subscription as providers serve them: vmess and trojan entries with ws-opts, a url-test group of every node, and
// `rules` rules; about 2 MB at 5,000 nodes.
std::string realLookingSubscription(int nodeCount, int rules) {
  std::string yaml = "port: 7890\nallow-lan: false\nmode: rule\nproxies:\n";
  for (int n = 0; n < nodeCount; ++n) {
    const auto name = "香港 HK-" + std::to_string(n) + " | 0." + std::to_string(n % 10) + "x";
    if (n % 2 == 0) {
      yaml += "  - {name: \"" + name + "\", type: vmess, server: hk" + std::to_string(n) +
              ".edge.example.net, port: 443, uuid: 3f0c6f4e-4a5b-4c9d-8e1f-" + std::to_string(100000000000 + n) +
              ", alterId: 0, cipher: auto, tls: true, network: ws, ws-opts: {path: /v2ray/" + std::to_string(n) +
              ", headers: {Host: cdn" + std::to_string(n % 50) + ".example.net}}}\n";
    } else {
      yaml += "  - {name: \"" + name + "\", type: trojan, server: jp" + std::to_string(n) +
              ".edge.example.net, port: 443, password: 9b1f7c2d-" + std::to_string(n) +
              ", sni: jp.example.net, skip-cert-verify: false, network: ws, ws-opts: {path: /trojan, headers: {Host: "
              "jp.example.net}}}\n";
    }
  }
  yaml +=
      "proxy-groups:\n  - name: Auto\n    type: url-test\n    url: http://www.gstatic.com/generate_204\n"
      "    interval: 300\n    proxies:\n";
  for (int n = 0; n < nodeCount; ++n)
    yaml += "      - \"香港 HK-" + std::to_string(n) + " | 0." + std::to_string(n % 10) + "x\"\n";
  yaml += "rules:\n";
  for (int r = 0; r < rules; ++r) yaml += "  - DOMAIN-SUFFIX,site" + std::to_string(r) + ".example.com,Auto\n";
  yaml += "  - MATCH,Auto\n";
  return yaml;
}

// One-line nodes up to the download cap.
std::string subscriptionAtTheByteCap() {
  std::string yaml = "proxies:\n";
  for (int n = 0;; ++n) {
    auto line = "  - {name: N" + std::to_string(n) + ", type: ss, server: a.example, port: 1, cipher: x}\n";
    if (yaml.size() + line.size() > kMaxClashConfigurationBytes) break;
    yaml += line;
  }
  return yaml;
}

// The Settings window over the real downloader, parser and HTTP client (on a worker pool, as the application runs
// them), on the scripted coordinator, showing a subscription served from loopback.
struct RealSubscriptionSettings {
  explicit RealSubscriptionSettings(std::string body)
      : server(testing::RecordingHttpServer::Reply{200, std::move(body)}) {
    qtWidgetsTestApp();
    setInterfaceTextSource(l10n);
    auto http = std::make_shared<HttpClient>(pool.get_executor());
    auto downloader = std::make_shared<LiveSubscriptionDownloader>(std::make_shared<URLSessionHTTPFetcher>(http),
                                                                   pool.get_executor());
    auto sources = std::make_shared<LiveProxySources>(downloader, list.sources.importer,
                                                      list.coordinator->credentialStore(), pool.get_executor());
    proxyVM = std::make_unique<ProxyProfileListViewModel>(
        list.coordinator, sources, [] { return std::chrono::system_clock::now(); }, list.gui.executor());
    profile = proxies_test::subscriptionProfile("Provider",
                                                "http://127.0.0.1:" + std::to_string(server.port()) + "/sub?token=t");
    list.coordinator->seed(profile);
    selection.set(SettingsSidebarItem::subscription(profile.id));
    window = openSettings(*proxyVM, list.coordinator, selection, list.gui.executor());
    runEventsUntil([&] { return !proxyVM->profiles().empty(); });
    LargeSettings::settle();
  }
  ~RealSubscriptionSettings() {
    window.reset();
    proxyVM.reset();
    pool.join();
    setInterfaceTextSource(nullptr);
  }

  testing::RecordingHttpServer server;
  asio::thread_pool pool{2};
  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  std::shared_ptr<L10n> l10n = L10n::makeLive(defaults);
  proxies_test::ScriptedProfileList list;
  std::unique_ptr<ProxyProfileListViewModel> proxyVM;
  SettingsSelection selection;
  ProxyProfile profile;
  std::unique_ptr<SettingsWindow> window;
};

// One "Refresh Nodes" click run to its end, the GUI thread's events run pass by pass and each pass timed: the longest
// before the result reaches the window (nodes stored or an error shown), and the longest over the whole click.
// Wall time, and the GUI thread's own CPU time, which on a busy machine leaves out the waits for a processor.
struct RefreshPasses {
  double whileReading = 0;
  double withUpdate = 0;
  double whileReadingCpu = 0;
  double withUpdateCpu = 0;
  bool finished = false;
};

double threadCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

RefreshPasses refreshOnce(ProxyProfileListViewModel& model, QPushButton& refresh) {
  RefreshPasses passes;
  bool started = false;
  bool arrived = false;
  // The click starts the download a few passes later (it reads the stored address first): the click is over when
  // the model has been downloading and no longer is.
  auto downloading = QObject::connect(&model, &ProxyProfileListViewModel::isDownloadingChanged, [&] {
    if (model.isDownloading()) {
      started = true;
    } else if (started) {
      passes.finished = true;
    }
  });
  auto stored = QObject::connect(&model, &ProxyProfileListViewModel::profilesChanged, [&] { arrived = true; });
  auto failed = QObject::connect(&model, &ProxyProfileListViewModel::errorMessageChanged, [&] {
    if (model.errorMessage()) arrived = true;
  });
  refresh.click();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!passes.finished && std::chrono::steady_clock::now() < deadline) {
    QElapsedTimer pass;
    const double cpuAtStart = threadCpuMilliseconds();
    pass.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double milliseconds = static_cast<double>(pass.nsecsElapsed()) / 1e6;
    const double cpu = threadCpuMilliseconds() - cpuAtStart;
    // The pass in which the result arrived also updates the window: it counts only for the whole click.
    if (!arrived) {
      passes.whileReading = std::max(passes.whileReading, milliseconds);
      passes.whileReadingCpu = std::max(passes.whileReadingCpu, cpu);
    }
    passes.withUpdate = std::max(passes.withUpdate, milliseconds);
    passes.withUpdateCpu = std::max(passes.withUpdateCpu, cpu);
  }
  QObject::disconnect(downloading);
  QObject::disconnect(stored);
  QObject::disconnect(failed);
  return passes;
}

void refreshFromLoopback(benchmark::State& state, const std::string& body) {
  RealSubscriptionSettings settings(body);
  auto* pane = qobject_cast<SubscriptionDetailView*>(settings.window->detailPane());
  auto* refresh = pane ? pane->findChild<QPushButton*>(QStringLiteral("subscription.refresh")) : nullptr;
  if (!refresh) {
    state.SkipWithError("no refresh button");
    return;
  }
  RefreshPasses longest;
  bool refused = false;
  for (auto _ : state) {
    const auto passes = refreshOnce(*settings.proxyVM, *refresh);
    if (!passes.finished) {
      state.SkipWithError("the refresh did not finish within two minutes");
      return;
    }
    longest.whileReading = std::max(longest.whileReading, passes.whileReading);
    longest.withUpdate = std::max(longest.withUpdate, passes.withUpdate);
    longest.whileReadingCpu = std::max(longest.whileReadingCpu, passes.whileReadingCpu);
    longest.withUpdateCpu = std::max(longest.withUpdateCpu, passes.withUpdateCpu);
    state.PauseTiming();
    LargeSettings::settle();
    refused = settings.proxyVM->errorMessage().has_value();
    // Closing the alert clears the message, so the next round starts without one.
    if (auto* alert = settings.window->findChild<QMessageBox*>(QStringLiteral("settings.errorAlert"))) alert->close();
    LargeSettings::settle();
    state.ResumeTiming();
  }
  state.counters["longest_pass_ms"] = longest.whileReading;
  state.counters["longest_pass_with_update_ms"] = longest.withUpdate;
  state.counters["longest_pass_cpu_ms"] = longest.whileReadingCpu;
  state.counters["longest_pass_with_update_cpu_ms"] = longest.withUpdateCpu;
  state.counters["stored_nodes"] =
      static_cast<double>(settings.proxyVM->profile(settings.profile.id)->availableNodes.size());
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["body_mb"] = static_cast<double>(body.size()) / 1e6;
  goal(state, 16);
}

void BM_RealRefresh5000Nodes2MB(benchmark::State& state) {
  static const auto body = realLookingSubscription(5000, 3000);
  refreshFromLoopback(state, body);
}
BENCHMARK(BM_RealRefresh5000Nodes2MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RealRefreshAtTheByteCap16MiB(benchmark::State& state) {
  static const auto body = subscriptionAtTheByteCap();
  refreshFromLoopback(state, body);
}
BENCHMARK(BM_RealRefreshAtTheByteCap16MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Settings built, shown, loaded and drawn with `profiles` subscriptions of 5,000 nodes each.
void BM_FirstOpening(benchmark::State& state) {
  qtWidgetsTestApp();
  QTemporaryDir folder;
  auto defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  proxies_test::ScriptedProfileList list;
  for (int p = 0; p < state.range(0); ++p) {
    auto profile = proxies_test::subscriptionProfile("Provider " + std::to_string(p), "https://example.com/sub");
    profile.availableNodes = nodes(p);
    list.coordinator->seed(profile);
  }
  for (auto _ : state) {
    SettingsSelection selection;
    auto window = openSettings(list.proxyVM, list.coordinator, selection, list.gui.executor());
    runEventsUntil([&] { return window->sidebarModel()->rowCount() > 0 && !list.proxyVM.profiles().empty(); });
    LargeSettings::settle();
    window->sidebar()->viewport()->repaint();
    state.PauseTiming();
    window.reset();
    LargeSettings::settle();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(state.range(0) * kNodes);
  goal(state, 100);
}
BENCHMARK(BM_FirstOpening)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
