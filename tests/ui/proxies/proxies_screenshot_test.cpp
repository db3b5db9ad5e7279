// The proxy editors on a real X server (Xvfb): a subscription with 300 nodes mid-test, a Clash file, a new
// subscription, a manual node and the rotation popover, light, dark and right-to-left, saved as PNG files for
// people to look at, and checked for what a user would notice first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QScrollArea>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/clipped_texts.h"
#include "app/text_contrast.h"
#include "async/async_event.h"
#include "coordinator_faces/node_rotation_error.h"
#include "scripted_proxy_coordinator.h"
#include "ui/proxies/manual_node_detail_view.h"
#include "ui/proxies/rotation_settings_view.h"
#include "ui/proxies/subscription_detail_view.h"
#include "ui/proxies/subscription_node_list.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic::proxies_test {
namespace {

const char* const types[] = {"ss", "vmess", "trojan", "vless", "hysteria2"};
const char* const places[] = {"Hong Kong", "Tokyo", "Singapore", "Los Angeles", "Frankfurt", "東京 IPLC"};

// Builds a subscription whose node names all differ: the places repeat after 6 nodes, and the
// number then goes up by one. Node 0 is "Hong Kong 1 | 0.5x" of type ss, node 7 is "Tokyo 2 |
// 0.5x" of type trojan, and node 299 is "東京 IPLC 50" of type hysteria2.
ProxyProfile manyNodes(int count) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  // The markup shows up in the picture as bold text if a pane takes the name for rich text.
  profile.name = "Provider <b>fast</b>";
  profile.source = ProxySource::clashSubscription("https://sub.example.org/api/v1/client/subscribe?token=8f2c");
  for (int i = 0; i < count; ++i)
    profile.availableNodes.push_back(
        {std::string(places[i % 6]) + " " + std::to_string(i / 6 + 1) + (i % 7 == 0 ? " | 0.5x" : ""), types[i % 5]});
  profile.lastSubscriptionUpdatedAt = Timestamp::fromInternetDateTime("2026-12-14T09:41:00Z");
  return profile;
}

struct ProxiesScreenshots : ::testing::Test {
  ProxiesScreenshots() { QDir().mkpath(output); }
  // The text source and the layout direction belong to the whole process, so they are put back
  // here; otherwise the next test would start in Hebrew and right to left.
  ~ProxiesScreenshots() override {
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }

  QImage shoot(QWidget& widget, const QString& name, QSize size) {
    widget.resize(size);
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Layout and paint events may still be queued once the window is exposed; they run before the
    // grab.
    runPendingEvents();
    // Grabbed from the screen rather than rendered by the widget, so the picture holds what the X
    // server shows, in device pixels.
    const QImage image = widget.screen()->grabWindow(widget.winId()).toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(output + "/" + name + ".png")) << name.toStdString();
    return image;
  }
  // Stays in force until the fixture is destroyed, which is why the loops below need "rtl" as
  // their last look.
  void rightToLeft() {
    defaults->setString(kAppLanguageStorageKey, "he");
    l10n = L10n::makeLive(defaults);
    setInterfaceTextSource(l10n);
    QGuiApplication::setLayoutDirection(l10n->layoutDirection());
  }

  // Nodes 0 and 3 answered, node 1 failed, node 2 is being measured when the picture is taken.
  void testSomeNodes(SubscriptionDetailView& pane) {
    // A failed ASSERT in here returns from this helper alone; the calling test goes on with the
    // failure recorded.
    auto* list = pane.nodeList();
    ASSERT_NE(list, nullptr);
    // Node 2 comes last because scriptedMeasure holds it: its name starts with Singapore. Node 1
    // is a Tokyo node, which fails, and 0 and 3 get answers. The others must end before the next
    // click, as one node is tested at a time.
    for (int node : {0, 3, 1, 2}) {
      // The delegate paints the buttons, so there is no widget to click. The click goes to a point
      // in the viewport worked out from the row's rectangle, which needs a list that is shown and
      // laid out.
      const auto row = list->visualRect(list->model()->index(node, 0));
      const auto button =
          SubscriptionNodeDelegate::buttonRect(row, list->layoutDirection(), list->fontMetrics().height());
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
      if (node == 2) break;
      ASSERT_TRUE(runEventsUntil([&] { return !pane.latencyModel().testingNodeName(); }));
    }
    ASSERT_TRUE(runEventsUntil([&] { return pane.latencyModel().testingNodeName().has_value(); }));
  }

  // Members are built in this order: the application comes before the Qt objects below it, and the
  // folder before the defaults file inside it.
  QApplication& app = qtWidgetsTestApp();
  const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  std::shared_ptr<L10n> l10n;
  AppearanceApplier appearance;
  GuiExecutorContext gui;
};

// The captured event lives in the returned function object, not in the coroutine it starts, so
// that object must outlive a running measurement. The node name is a by-value parameter and is
// kept in the coroutine itself.
NodeLatencyMeasure scriptedMeasure(std::shared_ptr<AsyncEvent> held) {
  return [held](std::string node) -> asio::awaitable<NodePingResult> {
    if (node.starts_with("Tokyo"))
      throw std::runtime_error("Latency probe sidecar did not become ready within the time budget.");
    if (node.starts_with("Singapore")) co_await held->wait();
    co_return NodePingResult{node,
                             {{PingTarget::baidu, 85}, {PingTarget::google, std::nullopt}, {PingTarget::github, 240}}};
  };
}

TEST_F(ProxiesScreenshots, SubscriptionWithThreeHundredNodes) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  for (const char* look : {"light", "dark", "rtl"}) {
    const std::string_view which(look);
    appearance.apply(which == "dark" ? AppAppearance::dark : AppAppearance::light);
    if (which == "rtl") rightToLeft();
    auto held = std::make_shared<AsyncEvent>();
    SubscriptionDetailView pane(manyNodes(300), {.onTestLatency = scriptedMeasure(held)}, false, gui.executor());
    pane.resize(560, 760);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    testSomeNodes(pane);
    const QImage image = shoot(pane, QString::fromLatin1("proxies-subscription-300-nodes-%1").arg(look), {560, 760});
    auto* scroll = pane.nodeList();
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "three hundred nodes scroll";
    if (which == "dark") {
      // Taken three pixels in from the left edge at half height, where a dark pane must be dark;
      // lightness runs from 0 to 255.
      EXPECT_LT(image.pixelColor(3, image.height() / 2).lightness(), 80);
    }
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot(pane, QString::fromLatin1("proxies-subscription-300-nodes-end-%1").arg(look), {560, 760});
    // Lets the held measurement end while the pane still exists, before this round of the loop
    // destroys it.
    held->set();
    ASSERT_TRUE(runEventsUntil([&] { return !pane.latencyModel().testingNodeName(); }));
  }
}

TEST_F(ProxiesScreenshots, FileNewSubscriptionManualNodeAndRotation) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  ProxyProfile file;
  file.id = Uuid::random();
  file.name = "Imported";
  file.source = ProxySource::clashFile("/home/ada/.local/share/Tolvanic/proxy-profiles/" + file.id.text() + ".yaml");
  SubscriptionDetailView filePane(file, {}, true, gui.executor());
  shoot(filePane, "proxies-clash-file-empty-light", {560, 420});
  const auto clippedPath = clippedTexts(&filePane);
  EXPECT_TRUE(clippedPath.empty()) << "cut off: " << (clippedPath.empty() ? "" : clippedPath.front());
  SubscriptionDetailView blank(std::nullopt, {}, false, gui.executor());
  shoot(blank, "proxies-new-subscription-light", {560, 300});

  ProxyProfile node;
  node.id = Uuid::random();
  node.name = "Office exit";
  node.source = ProxySource::manual({"socks.example.org", 1080, ProxyTransportKind::socks5, "ada",
                                     "proxy-profile:0B0C1C7E-3B4B-4D39-9E1A-5B8C0F0E2A11"});
  {
    ManualNodeDetailView editor(node, {}, {});
    shoot(editor, "proxies-manual-node-light", {520, 360});
  }

  auto script = std::make_shared<CallScript>();
  auto coordinator = std::make_shared<ScriptedProxyCoordinator>(script);
  auto profile = manyNodes(4);
  profile.rotationInterval = 1800;
  // The active node is not the one the account is bound to: "Singapore 1" here, "Hong Kong 1 |
  // 0.5x" for the account.
  profile.activeNodeName = profile.availableNodes[2].name;
  coordinator->seed(profile);
  const auto account = boundAccount("ada@example.org", profile.id, "Provider", profile.availableNodes[0].name);
  coordinator->accounts = {account};
  for (const char* look : {"light", "dark", "rtl"}) {
    const std::string_view which(look);
    appearance.apply(which == "dark" ? AppAppearance::dark : AppAppearance::light);
    if (which == "rtl") rightToLeft();
    RotationSettingsView popover(coordinator, account.id, profile.availableNodes[0].name, gui.executor());
    popover.show();
    // Nothing here calls startLoad, so showing the popover has to start the load. The seeded
    // interval then turns the switch on.
    ASSERT_TRUE(runEventsUntil([&] { return popover.viewModel().enabled(); }));
    // Set once the load is done and cleared at the end of the round, so that the next popover
    // loads without it.
    script->failures["rotateAccountNode"] = std::make_exception_ptr(NodeRotationError::noRotatablePool());
    popover.viewModel().setIntervalMinutes("10m");
    // Save and rotation run in one task, in this order, so by the time the failed rotation has set
    // its status the refused interval has its error too.
    popover.viewModel().launch([](auto& m) -> asio::awaitable<void> {
      co_await m.save();
      co_await m.rotateNow();
    });
    ASSERT_TRUE(runEventsUntil([&] { return popover.viewModel().statusMessage().has_value(); }));
    runPendingEvents();  // sized by the texts it shows once they have all landed
    const QImage image = shoot(popover, QString::fromLatin1("proxies-rotation-popover-%1").arg(look),
                               {360, popover.sizeHint().height()});
    // The image's own size is in device pixels: at a scale of 2 it is 720 wide, which counts as
    // 360 here.
    EXPECT_EQ(image.deviceIndependentSize().toSize().width(), 360);  // on a screen of any scale
    // At the height it asks for, the status and the interval's error show whole, down to their descenders, and
    // readable in each appearance.
    const auto clipped = clippedTexts(&popover);
    EXPECT_TRUE(clipped.empty()) << "cut off: " << (clipped.empty() ? "" : clipped.front());
    const auto faint = lowContrastTexts(&popover);
    EXPECT_TRUE(faint.empty()) << "below 4.5:1: " << (faint.empty() ? "" : faint.front());
    script->failures.clear();
  }
}

}  // namespace
}  // namespace tolvanic::proxies_test
