// The browser window scene: one window per account, a language change that keeps the session, and closing that ends
// it.
#include <gtest/gtest.h>

#include <QAction>
#include <asio/io_context.hpp>

#include "app/scene_windows.h"
#include "support/interface_text_fixture.h"
#include "ui/browserwindow/browser_session_view_model.h"
#include "ui/browserwindow/fake_browser_services.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

TEST(BrowserScene, ALanguageChangeRetranslatesTheWindowAndKeepsItsSession) {
  qtWidgetsTestApp();
  GuiExecutorContext gui;
  asio::io_context decoder;
  auto manager = std::make_shared<testing::FakeBrowserManager>();
  // Declared after the executors' owners, so it is destroyed before them.
  AppScenes scenes;
  scenes.setBrowserWindowServices(
      {manager, std::make_shared<testing::FakeBrowserRuntime>(), {}, {}, gui.executor(), decoder.get_executor()});
  const Uuid id = Uuid::random();
  auto* window = qobject_cast<BrowserAccountWindow*>(scenes.showBrowserWindow(id));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(scenes.showBrowserWindow(id), window) << "one window per account";
  // The event is pushed only once the window's session has subscribed, so that there is a
  // subscriber to receive it.
  ASSERT_TRUE(runEventsUntil([&] { return manager->subscriptions == 1; }));
  manager->push(BrowserEvent{BrowserEvent::Ready{{}, std::nullopt, false}});
  ASSERT_TRUE(runEventsUntil(
      [&] { return window->model()->phase() == BrowserSessionViewModel::Phase(BrowserSessionViewModel::Ready{}); }));
  EXPECT_EQ(window->windowTitle(), "Account — Browser");

  {
    // The title is built from two looked-up texts: "Account" becomes "Konto", which then fills the
    // %@ of "%@ — Browser (de)". The source lives only as long as this block, so the retranslation
    // and its checks stay inside.
    InstalledSource german(std::make_shared<FixedSource>(
        std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{
            {"%@ — Browser", "%@ — Browser (de)"}, {"Account", "Konto"}, {"Quit", "Beenden"}}),
        "de"));
    scenes.retranslate();
    EXPECT_EQ(window->windowTitle(), "Konto — Browser (de)");
    EXPECT_EQ(window->findChild<QAction*>("app.quit")->text(), "Beenden");
  }
  // There is no condition to wait for when nothing should happen, so several rounds give a close
  // or a second subscription, even one queued by an earlier round, the chance to show up.
  for (int round = 0; round < 16; ++round) runPendingEvents();
  EXPECT_TRUE(manager->closed.empty()) << "the session stays open";
  EXPECT_EQ(manager->subscriptions, 1);
  EXPECT_EQ(window->model()->phase(), BrowserSessionViewModel::Phase(BrowserSessionViewModel::Ready{}));

  window->close();
  // The session's end arrives through the event loop, not within close(), so it is awaited before
  // the windows are counted.
  ASSERT_TRUE(runEventsUntil([&] { return manager->closed.size() == 1; }));
  EXPECT_EQ(scenes.browserWindowCount(), 0u);
}

}  // namespace
}  // namespace tolvanic
