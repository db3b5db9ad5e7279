/*
 * Drives the session view model through a fake manager and a fake runtime and checks the state it
 * offers to the window. Events pushed into the manager reach the model through its subscription
 * and the GUI queue, so a test must open the model first and let the queue run before it looks.
 * Pictures take a second path: the model posts them to an executor that no thread serves, and they
 * advance when the test polls it, which fixes the order of decoding against other events. Where
 * only the state rules matter, tests call apply on a fresh model and skip both queues.
 */
#include "ui/browserwindow/browser_session_view_model.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include "ui/browserwindow/fake_browser_services.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic {
namespace {

using testing::FakeBrowserManager;
using testing::FakeBrowserRuntime;
using testing::jpegOf;
using Model = BrowserSessionViewModel;

// Parsing yields an optional that is dereferenced unchecked, so the text has to stay a well-formed
// UUID.
const Uuid kAccount = *Uuid::parse("0A1B2C3D-0000-4000-8000-0000000000B1");

// A model over the fake manager whose pictures are decoded only when the test turns the decoder.
class SessionModelTest : public ::testing::Test {
 protected:
  SessionModelTest() { qtTestApp(); }

  // Waits for the subscription so that a later push has a listener. The counter is not reset, so
  // the wait only means something for the first open of a test; reopening needs its own condition.
  void open(std::optional<std::string> url = std::nullopt) {
    model.open(kAccount, url);
    ASSERT_TRUE(runEventsUntil([&] { return manager->subscriptions > 0; }));
    runPendingEvents();
  }
  // Returns with the event applied but with no picture decoded, since settling runs the GUI queue
  // and leaves the decoder alone.
  void push(BrowserEvent event) {
    manager->push(std::move(event));
    settle();
  }
  // Decodes what waits, one picture at a time, until nothing does.
  void decodeAll() {
    // Gives the model the chance to post its decoding work; without this pass the first poll could
    // find nothing and end the loop early.
    runPendingEvents();
    // Polling runs what is ready without blocking. An io_context that runs out of work counts as
    // stopped and would ignore later polls until restarted, and the GUI pass takes in the finished
    // picture, which may post the next one.
    while (decoder.poll() > 0) {
      decoder.restart();
      runPendingEvents();
    }
    // The poll that found nothing has stopped the context as well, so it is made ready for the
    // next call.
    decoder.restart();
  }
  // Lets the model take everything pushed so far (each item is one hop through the GUI queue).
  static void settle() {
    // A fixed number of rounds, because a test that expects no change has no condition to wait
    // for. At one item a round, sixteen just cover the sixteen install reports that one test
    // queues before settling; a longer burst would need more.
    for (int round = 0; round < 16; ++round) runPendingEvents();
  }
  // Needs a picture of at least 2x2, so check for a null frame first where one is possible.
  QRgb pixel() const { return model.frame().pixel(1, 1); }

  std::shared_ptr<FakeBrowserManager> manager = std::make_shared<FakeBrowserManager>();
  GuiExecutorContext gui;
  // No thread runs this context, so work posted to it stays put until a test polls.
  asio::io_context decoder;
  // Declared last so that it is destroyed first, while the manager and both executors it was given
  // still exist.
  Model model{manager, gui.executor(), decoder.get_executor()};
};

// JPEG is lossy, so a solid colour comes back slightly off; each channel may differ by up to 7.
bool near(QRgb actual, QColor expected) {
  return std::abs(qRed(actual) - expected.red()) < 8 && std::abs(qGreen(actual) - expected.green()) < 8 &&
         std::abs(qBlue(actual) - expected.blue()) < 8;
}

TEST_F(SessionModelTest, ThePhaseFollowsTheSessionsEvents) {
  open();
  EXPECT_EQ(model.phase(), Model::Phase(Model::Idle{})) << "no session: nothing changes";

  push({BrowserEvent::Startup{BrowserStartupStage::launchingBrowser}});
  EXPECT_EQ(model.phase(), Model::Phase(Model::Launching{}));
  EXPECT_EQ(model.startupStage(), BrowserStartupStage::launchingBrowser);

  // An Error event carries nothing but text. This one arrives while launching and leaves the phase
  // alone, whereas "launcher crashed" further down arrives in the same phase and fails it.
  push({BrowserEvent::Error{"screenshot failed: busy"}});
  EXPECT_EQ(model.lastError(), "screenshot failed: busy");
  EXPECT_EQ(model.phase(), Model::Phase(Model::Launching{})) << "a screenshot failure never fails the session";

  push({BrowserEvent::Ready{{1280, 720}, "socks5://127.0.0.1:1080", false}});
  EXPECT_EQ(model.phase(), Model::Phase(Model::Ready{}));
  // The Ready event holds no stage; the model moves to the last one by itself.
  EXPECT_EQ(model.startupStage(), BrowserStartupStage::renderingPage);
  EXPECT_EQ(model.proxyServer(), "socks5://127.0.0.1:1080");
  EXPECT_FALSE(model.isDirect());

  push({BrowserEvent::Error{"command failed: broken pipe"}});
  EXPECT_EQ(model.lastError(), "command failed: broken pipe");
  EXPECT_EQ(model.phase(), Model::Phase(Model::Ready{})) << "an error while ready only lands in lastError";

  push({BrowserEvent::LoadState{0, true}});
  EXPECT_TRUE(model.isLoading());

  push({BrowserEvent::Frame{jpegOf(Qt::red), 64, 36}});
  decodeAll();
  ASSERT_FALSE(model.frame().isNull());
  push({BrowserEvent::Exit{3}});
  EXPECT_EQ(model.phase(), Model::Phase(Model::Exited{3}));
  EXPECT_TRUE(model.frame().isNull());

  // An error that trails the exit must not turn Exited into Failed, or the exit code 3 would be
  // lost to the window.
  push({BrowserEvent::Error{"late"}});
  EXPECT_EQ(model.phase(), Model::Phase(Model::Exited{3}));

  // A relaunch: start-up again, and an error before it is ready fails it.
  push({BrowserEvent::Startup{BrowserStartupStage::preparingSession}});
  EXPECT_EQ(model.phase(), Model::Phase(Model::Launching{}));
  push({BrowserEvent::Error{"launcher crashed"}});
  EXPECT_EQ(model.phase(), Model::Phase(Model::Failed{"launcher crashed"}));
  push({BrowserEvent::Ready{{1280, 720}, std::nullopt, false}});
  EXPECT_EQ(model.phase(), Model::Phase(Model::Ready{})) << "failed is not final";
  // The last field is false here as it was in the first Ready event, so it is the missing proxy
  // that makes the route direct.
  EXPECT_TRUE(model.isDirect());
  EXPECT_EQ(model.proxyServer(), std::nullopt);
}

TEST_F(SessionModelTest, OnlyTheNewestFrameWaitsWhileOneIsDecoded) {
  open();
  int decoded = 0;
  QObject::connect(&model, &Model::frameDecoded, [&] { ++decoded; });
  // Red goes to the decoder at once. Green then waits for it and is replaced by blue, so two
  // pictures are decoded out of three and the viewport ends at blue's 48x27.
  push({BrowserEvent::Frame{jpegOf(Qt::red), 64, 36}});
  push({BrowserEvent::Frame{jpegOf(Qt::green), 32, 18}});
  push({BrowserEvent::Frame{jpegOf(Qt::blue), 48, 27}});
  EXPECT_TRUE(model.frame().isNull()) << "nothing is decoded on the GUI thread";
  decodeAll();
  EXPECT_EQ(decoded, 2) << "the first frame and the newest; the middle one was skipped";
  EXPECT_TRUE(near(pixel(), Qt::blue));
  EXPECT_EQ(model.viewport(), (BrowserViewport{48, 27}));
}

TEST_F(SessionModelTest, PicturesAreAlsoScaledToTheCanvasOffTheGuiThread) {
  open();
  push({BrowserEvent::Frame{jpegOf(Qt::red), 64, 36}});
  decodeAll();
  EXPECT_TRUE(model.displayFrame().isNull()) << "no canvas size yet";
  model.setFrameDisplaySize(QSize(320, 240));
  push({BrowserEvent::Frame{jpegOf(Qt::green), 64, 36}});
  decodeAll();
  EXPECT_EQ(model.frame().size(), QSize(64, 36));
  // The scale is the smaller of 320 / 64 = 5 and 240 / 36 = 6.7, so the picture becomes 64 * 5 by
  // 36 * 5.
  EXPECT_EQ(model.displayFrame().size(), QSize(320, 180)) << "letterboxed: the width fits";

  // At two device pixels a pixel: opaque pixels the painter copies as they stand, at the canvas's ratio.
  model.setFrameDisplaySize(QSize(640, 480), 2.0);
  push({BrowserEvent::Frame{jpegOf(Qt::blue), 64, 36}});
  decodeAll();
  // The canvas size is given in device pixels, so the ratio does not enlarge the picture again; at
  // ratio 2 these 640x360 pixels cover 320x180 units on screen.
  EXPECT_EQ(model.displayFrame().size(), QSize(640, 360));
  EXPECT_EQ(model.displayFrame().devicePixelRatio(), 2.0);
  EXPECT_EQ(model.displayFrame().format(), QImage::Format_RGB32);
  EXPECT_EQ(model.frame().devicePixelRatio(), 1.0) << "the page's own picture keeps page pixels";
}

TEST_F(SessionModelTest, ThePictureShownIsScaledAgainOffTheGuiThreadForANewCanvasSize) {
  open();
  model.setFrameDisplaySize(QSize(320, 240));
  push({BrowserEvent::Frame{jpegOf(Qt::red), 64, 36}});
  decodeAll();
  ASSERT_EQ(model.displayFrame().size(), QSize(320, 180));
  int changes = 0;
  QObject::connect(&model, &Model::frameChanged, [&] { ++changes; });

  // No new frame is pushed here: the model has to prepare the picture it already holds, and the
  // old scaled one stays up until that is done.
  model.setFrameDisplaySize(QSize(200, 200));
  EXPECT_EQ(model.displayFrame().size(), QSize(320, 180)) << "nothing is scaled on the GUI thread";
  decodeAll();
  // The width limits: 200 / 64 = 3.125, and 36 * 3.125 = 112.5 rounds up to 113.
  EXPECT_EQ(model.displayFrame().size(), QSize(200, 113));
  EXPECT_TRUE(near(pixel(), Qt::red));
  EXPECT_EQ(model.viewport(), (BrowserViewport{64, 36}));
  // One signal for the whole resize, sent when the new picture is in place and not when the size
  // is set.
  EXPECT_EQ(changes, 1);

  // Sizes that change while a picture is being prepared: the last one wins once it is done.
  model.setFrameDisplaySize(QSize(100, 100));
  // The first size already has work under way, so this one is remembered and prepared after it;
  // decodeAll keeps polling until both are through.
  model.setFrameDisplaySize(QSize(640, 480));
  decodeAll();
  EXPECT_EQ(model.displayFrame().size(), QSize(640, 360));

  model.setFrameDisplaySize(QSize(640, 480));
  // The poll returns how many handlers it ran, so zero shows that no work was posted.
  EXPECT_EQ(decoder.poll(), 0U) << "the same size again: nothing to do";
}

TEST_F(SessionModelTest, APictureDecodedAfterThePageWasClearedIsDropped) {
  open();
  // Both events end the life of the current page: the browser has gone, or a new start-up has
  // begun.
  for (const BrowserEvent& clearing : {BrowserEvent{BrowserEvent::Exit{0}},
                                       BrowserEvent{BrowserEvent::Startup{BrowserStartupStage::loadingFingerprint}}}) {
    SCOPED_TRACE(std::string(clearing.ev()));
    push({BrowserEvent::Frame{jpegOf(Qt::red), 64, 36}});
    // The picture is still undecoded at this point, since push never turns the decoder. Its result
    // arrives after the clearing and would bring back a dead page if the model accepted it.
    push(clearing);
    decodeAll();
    EXPECT_TRUE(model.frame().isNull());
    EXPECT_EQ(model.viewport(), std::nullopt);
  }
  // The other stages keep the picture.
  push({BrowserEvent::Frame{jpegOf(Qt::red), 64, 36}});
  decodeAll();
  push({BrowserEvent::Startup{BrowserStartupStage::launchingBrowser}});
  EXPECT_FALSE(model.frame().isNull());
  EXPECT_EQ(model.viewport(), (BrowserViewport{64, 36}));
}

TEST_F(SessionModelTest, AnUnreadableFrameClearsThePictureAndASizelessOneKeepsTheViewport) {
  open();
  push({BrowserEvent::Frame{jpegOf(Qt::red), 64, 36}});
  decodeAll();
  int changes = 0;
  QObject::connect(&model, &Model::frameChanged, [&] { ++changes; });
  // Three bytes that are no JPEG, with a valid size beside them. The viewport comes from the size
  // in the event, so it becomes 100x50 although no picture results.
  push({BrowserEvent::Frame{{0x01, 0x02, 0x03}, 100, 50}});
  decodeAll();
  EXPECT_TRUE(model.frame().isNull());
  EXPECT_EQ(changes, 1) << "the views are told the picture went";
  EXPECT_EQ(model.viewport(), (BrowserViewport{100, 50}));
  // One zero side is enough to make the size unusable: the picture is shown, but the 100x50 from
  // the frame before remains.
  push({BrowserEvent::Frame{jpegOf(Qt::green), 0, 40}});
  decodeAll();
  EXPECT_TRUE(near(pixel(), Qt::green));
  EXPECT_EQ(model.viewport(), (BrowserViewport{100, 50}));
}

TEST_F(SessionModelTest, TabsAndAddressesFollowTheBrowserUnlessTheUserIsTyping) {
  open();
  // Tab indices are labels and not positions in the list: the second entry has index 4, so looking
  // up a page means searching for its index.
  const std::vector<BrowserPageInfo> pages{{0, "https://a.test/", "A"}, {4, "https://b.test/", ""}};
  push({BrowserEvent::Pages{pages, 4}});
  EXPECT_EQ(model.pages(), pages);
  EXPECT_EQ(model.activeIndex(), 4);
  EXPECT_EQ(model.currentPageURL(), "https://b.test/");
  EXPECT_EQ(model.addressDraft(), "https://b.test/");

  push({BrowserEvent::Pages{pages, 9}});
  EXPECT_EQ(model.activeIndex(), 9);
  EXPECT_EQ(model.currentPageURL(), "https://b.test/") << "no page has the active index: the address stays";

  // While the user types, the page address goes on following the browser and only the draft is
  // held back. Cancelling then takes the draft from the address reached meanwhile, not from the
  // one at the start of editing.
  model.setIsEditingAddress(true);
  model.setAddressDraft("typed");
  push({BrowserEvent::Url{7, "https://c.test/"}});
  push({BrowserEvent::Pages{pages, 0}});
  EXPECT_EQ(model.currentPageURL(), "https://a.test/");
  EXPECT_EQ(model.addressDraft(), "typed");
  model.cancelAddressEditing();
  EXPECT_FALSE(model.isEditingAddress());
  EXPECT_EQ(model.addressDraft(), "https://a.test/");
}

// What the browser tells of a navigation that fails (a refused port, a name that does not resolve): the start, the
// address, the error page loaded, then the browser's own retries of it, each a start and a stop.
std::vector<BrowserEvent> failedNavigation(std::int64_t tab, const std::string& url) {
  using E = BrowserEvent;
  // Three starts and two stops, ending on a start: a tab that has been through this list is left
  // with a retry running.
  return {E{E::LoadState{tab, true}},  E{E::Url{tab, url}},           E{E::Title{tab, "127.0.0.1:9"}},
          E{E::LoadState{tab, false}}, E{E::Title{tab, "127.0.0.1"}}, E{E::LoadState{tab, true}},
          E{E::LoadState{tab, false}}, E{E::LoadState{tab, true}}};
}

TEST_F(SessionModelTest, LoadingFollowsTheActiveTabThroughAFailedNavigationAndItsRetries) {
  using E = BrowserEvent;
  const std::string refused = "http://127.0.0.1:9/";
  const std::vector<BrowserPageInfo> twoTabs{{0, refused, "127.0.0.1"}, {1, "https://pop.test/", ""}};
  struct Case {
    const char* name;
    std::vector<BrowserEvent> before;  // then the failed navigation in tab `failing`
    std::int64_t failing;
    std::vector<BrowserEvent> after;
    bool loading;
  };
  // Each row plays before, the failed navigation, then after. Where before makes tab 1 active, the
  // starts and stops of tab 0 must not touch the indicator; the rows without a Pages event show
  // that tab 0 counts as active until told otherwise.
  const Case cases[] = {
      {"the active tab's error page retried and stopped", {}, 0, {E{E::LoadState{0, false}}}, false},
      {"a retry still running", {}, 0, {}, true},
      {"the error page retries behind an idle pop-up",
       {E{E::Pages{twoTabs, 1}}, E{E::LoadState{1, false}}},
       0,
       {},
       false},
      {"the error page stops retrying behind a pop-up that loads",
       {E{E::Pages{twoTabs, 1}}, E{E::LoadState{1, true}}},
       0,
       {E{E::LoadState{0, false}}},
       true},
      {"back to the tab whose retry runs",
       {E{E::Pages{twoTabs, 1}}, E{E::LoadState{1, false}}},
       0,
       {E{E::Pages{twoTabs, 0}}, E{E::LoadState{0, true}}},
       true},
      {"the browser ends during a retry", {}, 0, {E{E::Exit{0}}}, false},
      {"and starts again", {}, 0, {E{E::Exit{1}}, E{E::Startup{BrowserStartupStage::preparingSession}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each row, fed directly, so no loading state leaks between rows and no
    // queue has to run.
    Model subject(manager, gui.executor(), decoder.get_executor());
    subject.apply(E{E::Ready{{1280, 720}, std::nullopt, false}});
    for (const auto& event : c.before) subject.apply(event);
    for (const auto& event : failedNavigation(c.failing, refused)) subject.apply(event);
    for (const auto& event : c.after) subject.apply(event);
    EXPECT_EQ(subject.isLoading(), c.loading);
  }

  // A window opened onto a page that loads offers to stop it; one whose browser has ended does not.
  BrowserSessionSnapshot loading;
  loading.ready = true;
  loading.isLoading = true;
  Model attached(manager, gui.executor(), decoder.get_executor());
  attached.apply(loading);
  EXPECT_TRUE(attached.isLoading());
  loading.ready = false;
  // Zero is still an exit: it is the presence of a code that counts. The snapshot goes on saying
  // isLoading, and the model must let the exit override it.
  loading.exitCode = 0;
  attached.apply(loading);
  EXPECT_FALSE(attached.isLoading());
}

TEST_F(SessionModelTest, ASnapshotIsAppliedInItsOrder) {
  struct Case {
    const char* name;
    BrowserSessionSnapshot snapshot;
    Model::Phase phase;
    BrowserStartupStage stage;
    bool isDirect;
    std::optional<std::string> proxyServer;
  };
  BrowserSessionSnapshot ready;
  // An earlier stage than the one expected below: the snapshot's stage is set first and its
  // readiness after it, which moves the stage on to renderingPage.
  ready.startupStage = BrowserStartupStage::launchingBrowser;
  ready.ready = true;
  ready.egress = BrowserEgress::socks("socks5://127.0.0.1:2000");
  BrowserSessionSnapshot exited;
  exited.startupStage = BrowserStartupStage::loadingFingerprint;
  // No egress is set, which the model takes as a direct route.
  exited.exitCode = 9;
  const Case cases[] = {
      {"ready", ready, Model::Ready{}, BrowserStartupStage::renderingPage, false, "socks5://127.0.0.1:2000"},
      {"exited", exited, Model::Exited{9}, BrowserStartupStage::loadingFingerprint, true, "socks5://old:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model subject(manager, gui.executor(), decoder.get_executor());
    // Seeds an old proxy and an old stage, so that a value the snapshot replaces can be told from
    // one it leaves standing.
    subject.apply(BrowserEvent{BrowserEvent::Ready{{}, "socks5://old:1", false}});
    subject.apply(BrowserEvent{BrowserEvent::Startup{BrowserStartupStage::preparingSession}});
    subject.apply(c.snapshot);
    EXPECT_EQ(subject.phase(), c.phase);
    EXPECT_EQ(subject.startupStage(), c.stage);
    EXPECT_EQ(subject.isDirect(), c.isDirect);
    EXPECT_EQ(subject.proxyServer(), c.proxyServer) << "a direct route keeps the server text";
  }

  // Neither ready nor exited: the phase stays.
  BrowserSessionSnapshot starting;
  starting.startupStage = BrowserStartupStage::launchingBrowser;
  Model subject(manager, gui.executor(), decoder.get_executor());
  subject.apply(BrowserEvent{BrowserEvent::Ready{{}, std::nullopt, false}});
  subject.apply(starting);
  // The stage is taken from the snapshot even so, which leaves a ready model showing
  // launchingBrowser.
  EXPECT_EQ(subject.phase(), Model::Phase(Model::Ready{}));
  EXPECT_EQ(subject.startupStage(), BrowserStartupStage::launchingBrowser);

  // The picture, viewport (none included) and address of a snapshot.
  open();
  push({BrowserEvent::Frame{jpegOf(Qt::red), 64, 36}});
  decodeAll();
  BrowserSessionSnapshot later;
  later.ready = true;
  later.latestFrame = jpegOf(Qt::blue);
  later.currentURL = "https://snap.test/";
  model.apply(later);
  // A snapshot's picture takes the same way through the decoder as a pushed frame, so it is not
  // visible straight after apply.
  decodeAll();
  EXPECT_TRUE(near(pixel(), Qt::blue));
  // The 64x36 of the earlier frame is wiped by a snapshot without a viewport, unlike a frame event
  // without a size, which leaves the old one.
  EXPECT_EQ(model.viewport(), std::nullopt);
  EXPECT_EQ(model.addressDraft(), "https://snap.test/");
}

TEST_F(SessionModelTest, InstallReportsKeepTheLastTwelveLines) {
  auto runtime = std::make_shared<FakeBrowserRuntime>();
  model.watchInstallProgress(runtime);
  // A repeated call must not subscribe again, or each log line would be added twice.
  model.watchInstallProgress(runtime);
  ASSERT_TRUE(runEventsUntil([&] { return runtime->progressSubscriptions > 0; }));
  settle();
  EXPECT_EQ(runtime->progressSubscriptions, 1);

  // Sent while the model is idle: a failure report counts only during an installation.
  runtime->push({BrowserInstallProgress::Failed{"ignored while not installing"}});
  runtime->push({BrowserInstallProgress::Phase{BrowserInstallPhase::fetchingBrowser}});
  std::vector<std::string> lines;
  for (int i = 1; i <= 14; ++i) {
    lines.push_back("line " + std::to_string(i));
    runtime->push({BrowserInstallProgress::Log{lines.back()}});
  }
  settle();
  const std::vector<std::string> last12(lines.begin() + 2, lines.end());
  EXPECT_EQ(model.installLogTail(), last12);
  EXPECT_EQ(model.phase(), Model::Phase(Model::Installing{BrowserInstallPhase::fetchingBrowser, last12}));

  runtime->push({BrowserInstallProgress::Completed{}});
  settle();
  EXPECT_TRUE(model.installLogTail().empty());
  // Completion empties the separate tail, but the phase stays Installing and keeps its own copy of
  // the lines. That is also why the failure that follows still takes effect.
  EXPECT_EQ(model.phase(), Model::Phase(Model::Installing{BrowserInstallPhase::fetchingBrowser, last12}));

  runtime->push({BrowserInstallProgress::Failed{"disk full"}});
  settle();
  EXPECT_EQ(model.phase(), Model::Phase(Model::Failed{"disk full"}));
}

TEST_F(SessionModelTest, OpenActsOnceUntilCloseWhichClosesTheSessionAndKeepsTheState) {
  open();
  // The model is already open, so this call must not add a second subscription, which would apply
  // each event twice.
  model.open(kAccount);
  runPendingEvents();
  EXPECT_EQ(manager->subscriptions, 1);
  push({BrowserEvent::Ready{{}, std::nullopt, false}});

  model.close(kAccount);
  runPendingEvents();
  EXPECT_EQ(manager->closed, std::vector<Uuid>{kAccount});
  EXPECT_FALSE(model.hasEventTask());
  EXPECT_FALSE(model.hasOpenTask());
  // Closing ends the tasks but resets nothing, so the window keeps its last state.
  EXPECT_EQ(model.phase(), Model::Phase(Model::Ready{}));
  push({BrowserEvent::Exit{1}});
  EXPECT_EQ(model.phase(), Model::Phase(Model::Ready{})) << "a closed model applies nothing more";

  // Opened again with an address that the manager cannot open.
  manager->openFailure = "Embedded browser for account x did not become ready in time.";
  model.open(kAccount, "https://mail.test/");
  // Waits for the phase itself, since the failure comes back from the manager asynchronously.
  ASSERT_TRUE(runEventsUntil([&] { return std::holds_alternative<Model::Failed>(model.phase()); }));
  EXPECT_EQ(model.phase(), Model::Phase(Model::Failed{*manager->openFailure}));
  EXPECT_EQ(manager->openedURLs, std::vector<std::string>{"https://mail.test/"});
  // The text of a failed opening travels in the phase; lastError is for errors the browser reports
  // through events.
  EXPECT_EQ(model.lastError(), std::nullopt);
}

TEST_F(SessionModelTest, SubmittedAddressesAreNormalised) {
  struct Case {
    std::string typed;
    std::optional<std::string> navigated;
  };
  const Case cases[] = {
      {"  example.test \n", "https://example.test"},
      {"http://plain.test/", "http://plain.test/"},
      {"about:blank", "about:blank"},
      {"ftp://files.test/", "ftp://files.test/"},
      {"HTTP://upper.test/", "HTTP://upper.test/"},  // holds "://"
      {"  \t ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    manager->sent.clear();
    // Submitting ends editing, so the flag is set anew for each row. The model is never opened
    // here: the account passed to submitAddress is enough to send the command.
    model.setIsEditingAddress(true);
    model.setAddressDraft(c.typed);
    model.submitAddress(kAccount);
    runPendingEvents();
    EXPECT_FALSE(model.isEditingAddress());
    if (c.navigated) {
      EXPECT_EQ(model.addressDraft(), *c.navigated);
      EXPECT_EQ(manager->sent, std::vector<BrowserCommand>{BrowserCommand{BrowserCommand::Navigate{*c.navigated}}});
    } else {
      EXPECT_EQ(model.addressDraft(), c.typed) << "a blank address stays as typed";
      EXPECT_TRUE(manager->sent.empty());
    }
  }
}

TEST_F(SessionModelTest, DialogAnswersCarryTextOnlyForAPrompt) {
  struct Case {
    BrowserDialogKind kind;
    bool accept;
    BrowserCommand expected;
  };
  // Each row is answered with the same text, and the kind of the pending dialog decides whether it
  // is sent. A confirm or alert must drop it, and a dismissal has no text even for a prompt.
  const Case cases[] = {
      {BrowserDialogKind::confirm, true, {BrowserCommand::DialogAccept{std::nullopt}}},
      {BrowserDialogKind::prompt, true, {BrowserCommand::DialogAccept{"answer"}}},
      {BrowserDialogKind::alert, true, {BrowserCommand::DialogAccept{std::nullopt}}},
      {BrowserDialogKind::beforeunload, false, {BrowserCommand::DialogDismiss{}}},
      {BrowserDialogKind::prompt, false, {BrowserCommand::DialogDismiss{}}},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawText(c.kind)) + (c.accept ? " accepted" : " dismissed"));
    manager->sent.clear();
    push({BrowserEvent::Dialog{c.kind, "Sure?", "default"}});
    ASSERT_TRUE(model.pendingDialog());
    EXPECT_EQ(model.pendingDialog()->defaultText, "default");
    model.respondToDialog(c.accept, "answer", kAccount);
    runPendingEvents();
    EXPECT_EQ(manager->sent, std::vector<BrowserCommand>{c.expected});
    EXPECT_EQ(model.pendingDialog(), std::nullopt);
  }
  manager->sent.clear();
  // The answer above has cleared the dialog, so a second click finds nothing to answer and must
  // not reach the browser.
  model.respondToDialog(true, "x", kAccount);
  runPendingEvents();
  EXPECT_TRUE(manager->sent.empty()) << "no pending dialog: nothing is sent";

  // A second dialog replaces the first, with a new id.
  push({BrowserEvent::Dialog{BrowserDialogKind::alert, "one", std::nullopt}});
  const Uuid first = model.pendingDialog()->id;
  push({BrowserEvent::Dialog{BrowserDialogKind::alert, "one", std::nullopt}});
  // Both dialogs have the same kind and message, so only the id tells a view that a new one has
  // come.
  EXPECT_NE(model.pendingDialog()->id, first);
  // A dialog without a default gives an empty string, so a view need not handle a missing value.
  EXPECT_EQ(model.pendingDialog()->defaultText, "");
}

}  // namespace
}  // namespace tolvanic
