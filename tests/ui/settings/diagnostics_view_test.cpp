// The diagnostics pane over a provider whose answers the test releases one by one: the loading text, no accounts,
// sections in snapshot order with every row (repeats included), a reload that keeps the list until its snapshot
// arrives, overlapping loads of which the last to finish shows, and a pane gone before its load ends. Screenshots:
// build/screenshots/diagnostics-<state>-<look>.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <deque>

#include "async/async_event.h"
#include "diagnostics/diagnostics_display_row.h"
#include "ui/settings/diagnostics_view.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

// Answers each request with the snapshot queued for it, once the test opens its gate.
struct HeldProvider final : OperationalDiagnosticsProviding {
  struct Pending {
    std::shared_ptr<AsyncEvent> gate = std::make_shared<AsyncEvent>();
    OperationalDiagnosticsSnapshot answer;
  };
  std::deque<std::shared_ptr<Pending>> pending;
  int requests = 0;
  OperationalDiagnosticsSnapshot next;

  asio::awaitable<OperationalDiagnosticsSnapshot> operationalDiagnosticsSnapshot() override {
    ++requests;
    auto entry = std::make_shared<Pending>();
    entry->answer = next;
    pending.push_back(entry);
    co_await entry->gate->wait();
    co_return entry->answer;
  }
  // Opens the gate of request `index` (in request order).
  void release(std::size_t index) { pending.at(index)->gate->set(); }
};

MailboxDiagnostics mailbox(const char* path, std::optional<std::int64_t> count) {
  return MailboxDiagnostics(std::string("key-") + path, path, 7, std::nullopt, MailboxCountSource::serverStatus, count,
                            std::nullopt);
}

AccountDiagnostics account(const char* address, std::vector<MailboxDiagnostics> mailboxes) {
  return AccountDiagnostics(Uuid::random(), address, 3, "active", 0, {"<b>LIST</b> returned no special-use flags"},
                            std::move(mailboxes));
}

QString masked(const char* address) { return QString::fromStdString(account(address, {}).maskedEmailAddress); }

QStringList texts(const QWidget& view, const char* name) {
  QStringList result;
  for (auto* label : view.findChildren<QLabel*>(QString::fromLatin1(name)))
    if (label->isVisibleTo(&view)) result << label->text();
  return result;
}

struct DiagnosticsFixture : ::testing::Test {
  DiagnosticsFixture() { QDir().mkpath(output); }
  void shoot(QWidget& view, const QString& name) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;  // screenshots only on a real X server
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    runPendingEvents();
    EXPECT_TRUE(view.screen()->grabWindow(view.winId()).toImage().save(output + "/diagnostics-" + name + ".png"));
  }

  QApplication& app = qtWidgetsTestApp();
  const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
  GuiExecutorContext gui;
  std::shared_ptr<HeldProvider> provider = std::make_shared<HeldProvider>();
};

TEST_F(DiagnosticsFixture, LoadingThenSectionsThenReloadsThatKeepTheListUntilTheyAnswer) {
  DiagnosticsView view(provider, gui.executor());
  view.resize(420, 560);
  view.show();
  ASSERT_TRUE(runEventsUntil([&] { return provider->requests == 1; }));
  EXPECT_TRUE(view.findChild<QLabel*>("diagnostics.loading")->isVisible());
  auto* refresh = view.findChild<QToolButton*>("diagnostics.refresh");
  ASSERT_TRUE(refresh && refresh->isEnabled());
  shoot(view, "loading-light");

  provider->release(0);  // answers with no accounts
  ASSERT_TRUE(runEventsUntil([&] { return view.snapshot().has_value(); }));
  EXPECT_FALSE(view.findChild<QLabel*>("diagnostics.loading")->isVisible());
  EXPECT_EQ(texts(view, "diagnostics.noAccounts"), QStringList{"No accounts configured."});
  EXPECT_TRUE(texts(view, "diagnostics.section").isEmpty());

  // Two overlapping reloads: the list stays until one answers, and the last to finish decides.
  provider->next.accounts = {account("ada@example.org", {mailbox("INBOX", 12), mailbox("INBOX", 12)}),
                             account("bob@example.net", {})};
  QTest::mouseClick(refresh, Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return provider->requests == 2; }));
  provider->next.accounts = {account("cy@example.com", {})};
  QTest::mouseClick(refresh, Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return provider->requests == 3; }));
  runPendingEvents();
  EXPECT_EQ(texts(view, "diagnostics.noAccounts"), QStringList{"No accounts configured."});
  provider->release(2);
  ASSERT_TRUE(
      runEventsUntil([&] { return texts(view, "diagnostics.section") == QStringList{masked("cy@example.com")}; }));
  provider->release(1);
  ASSERT_TRUE(runEventsUntil([&] { return texts(view, "diagnostics.section").size() == 2; }));
  EXPECT_EQ(texts(view, "diagnostics.section"), (QStringList{masked("ada@example.org"), masked("bob@example.net")}));
  EXPECT_TRUE(texts(view, "diagnostics.noAccounts").isEmpty());

  // Every row as the display rows give it, the two equal mailboxes both shown; values selectable, labels not.
  const auto expectedRows = DiagnosticsDisplayRow::rows(view.snapshot()->accounts[0]).size() +
                            DiagnosticsDisplayRow::rows(view.snapshot()->accounts[1]).size();
  const auto values = view.findChildren<QLabel*>("diagnostics.rowValue");
  ASSERT_EQ(static_cast<std::size_t>(values.size()), expectedRows);
  EXPECT_EQ(texts(view, "diagnostics.rowValue").count("INBOX"), 2);
  EXPECT_TRUE(values.front()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_FALSE(view.findChild<QLabel*>("diagnostics.rowLabel")->textInteractionFlags() & Qt::TextSelectableByMouse);
  for (auto* label : view.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  shoot(view, "accounts-light");
}

TEST_F(DiagnosticsFixture, EachShowingLoadsOnceAndAPaneGoneBeforeItsAnswerTakesNothing) {
  auto view = std::make_unique<DiagnosticsView>(provider, gui.executor());
  view->show();
  ASSERT_TRUE(runEventsUntil([&] { return provider->requests == 1; }));
  view->hide();
  view->show();
  ASSERT_TRUE(runEventsUntil([&] { return provider->requests == 2; }));
  view.reset();
  provider->release(0);
  provider->release(1);
  runPendingEvents();
}

TEST_F(DiagnosticsFixture, DarkScreenshot) {
  AppearanceApplier appearance;
  appearance.apply(AppAppearance::dark);
  provider->next.accounts = {account("ada@example.org", {mailbox("INBOX", 12), mailbox("Archive/2024", 310)})};
  DiagnosticsView view(provider, gui.executor());
  view.resize(420, 560);
  view.show();
  ASSERT_TRUE(runEventsUntil([&] { return provider->requests == 1; }));
  provider->release(0);
  ASSERT_TRUE(runEventsUntil([&] { return view.snapshot().has_value(); }));
  shoot(view, "accounts-dark");
  appearance.apply(AppAppearance::light);
}

}  // namespace
}  // namespace tolvanic
