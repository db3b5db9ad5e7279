// The Settings window with a subscription of 5,000 nodes (names with non-ASCII letters), shown with its pane and its
// expanded sidebar, on the GUI thread: a reload of the profile list with a changed node list, a "Refresh Nodes"
// click to its end, a language change, and the sidebar scrolled page by page and its profile row collapsed and
// opened again, each page drawn. Goal: reload, refresh and language change each under 50 ms (goal_ms), a page of
// the sidebar under one frame (16 ms). Runs on the offscreen platform unless a display is set.

#include <benchmark/benchmark.h>

#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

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

// A Settings window on the scripted coordinator, showing the large subscription's pane.
struct LargeSettings {
  LargeSettings() {
    qtWidgetsTestApp();
    setInterfaceTextSource(l10n);
    profile = proxies_test::subscriptionProfile("Provider", "https://example.com/sub");
    profile.availableNodes = nodes(0);
    list.coordinator->seed(profile);
    list.coordinator->seed(proxies_test::manualProfile("Office", 1080));
    SettingsWindowServices services;
    services.proxyVM = &list.proxyVM;
    services.coordinator = list.coordinator;
    services.appearance = {[] { return AppAppearance::system; }, [](AppAppearance) {}};
    services.selection = &selection;
    services.notifications = NotificationCenter::make();
    selection.set(SettingsSidebarItem::subscription(profile.id));
    window = std::make_unique<SettingsWindow>(std::move(services), list.gui.executor());
    window->resize(1000, 700);
    window->show();
    window->load();
    runEventsUntil([&] { return !list.proxyVM.profiles().empty(); });
    settle();
  }
  ~LargeSettings() {
    window.reset();
    setInterfaceTextSource(nullptr);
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
BENCHMARK(BM_ReloadWithChangedNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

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

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
