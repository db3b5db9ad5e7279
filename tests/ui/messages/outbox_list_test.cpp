// The outbox list: rows from jobs, loading, retry and delete through the coordinator's face, reloads on outbox
// notifications, errors, and overlapping loads of which only the newest started one is applied.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "coordinator_faces/coordinator_notification_names.h"
#include "support/interface_text_fixture.h"
#include "ui/support/l10n.h"
#include "ui/messages/outbox_list_view.h"
#include "ui/messages/scripted_outbox_coordinator.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using namespace testing_messages;

// Googletest makes a new fixture for each test, so scripted jobs, recorded calls and held loads do
// not pass from one test to another.
struct OutboxFixture : ::testing::Test {
  OutboxFixture() { qtWidgetsTestApp(); }

  // Waits for the condition, then runs what is still queued, so a late answer that would undo the
  // state arrives before the caller's next checks. Returns whether the condition was reached, not
  // whether it still holds afterwards.
  bool settle(const std::function<bool()>& done) {
    const bool reached = runEventsUntil(done);
    runPendingEvents();
    return reached;
  }

  // Declared first so that the application exists before the executor, which is built right after
  // it.
  QApplication& app = qtWidgetsTestApp();
  GuiExecutorContext gui;
  std::shared_ptr<NotificationCenter> center = NotificationCenter::make();
  std::shared_ptr<ScriptedOutboxCoordinator> coordinator = std::make_shared<ScriptedOutboxCoordinator>();
};

TEST(OutboxRows, StatusTextsButtonsAndTimes) {
  qtWidgetsTestApp();
  // Longer than a status may carry: the failed case below expects the first 120 of these 300
  // letters.
  const std::string longError(300, 'e');
  // A job and what its row must say and offer; the last two flags stand for the retry and delete
  // buttons.
  struct Case {
    OutboxJobRecord job;
    std::string status;
    bool failed, retry, remove;
  };
  // The rule behind the flags: retry belongs to a failed job alone, and deleting is offered in
  // each state but sent. A failed job with no stored error still gets its prefix, with nothing
  // after it.
  const Case cases[] = {
      {outboxJob(1, OutboxStatus::pending), "Queued", false, false, true},
      {outboxJob(2, OutboxStatus::sending), "Sending…", false, false, true},
      {outboxJob(3, OutboxStatus::sent), "Sent", false, false, false},
      {outboxJob(4, OutboxStatus::failed, longError), "Failed: " + std::string(120, 'e'), true, true, true},
      {outboxJob(5, OutboxStatus::failed), "Failed: ", true, true, true},
  };
  for (const auto& c : cases) {
    const auto row = OutboxListViewModel::makeRow(c.job, Timestamp::now(), "en");
    EXPECT_EQ(row.statusText, c.status);
    EXPECT_EQ(row.subject, c.job.subject);
    EXPECT_EQ(row.isFailed, c.failed);
    EXPECT_EQ(row.canRetry, c.retry);
    EXPECT_EQ(row.canDelete, c.remove);
  }
  // A fixed moment for the ages, so each difference below is exact.
  const Timestamp now = Timestamp::fromUnixSeconds(1'800'000'000);
  EXPECT_EQ(OutboxListViewModel::relativeTimeText(now, now, "en"), "now");
  // 125 seconds are two whole minutes and the remaining 5 are dropped.
  EXPECT_EQ(OutboxListViewModel::relativeTimeText(now.advanced(-125), now, "en"), "2 minutes ago");
  // One day and one minute: a whole day back is told by its word, not as a count of days.
  EXPECT_EQ(OutboxListViewModel::relativeTimeText(now.advanced(-86400 - 60), now, "en"), "yesterday");
  // The language comes in as an argument, so German is checked without installing German texts.
  EXPECT_EQ(OutboxListViewModel::relativeTimeText(now.advanced(-3 * 3600), now, "de"), "vor 3 Stunden");
}

// A failed or waiting job says what went wrong and why it waits in the user's words, never the stored case text.
TEST(OutboxRows, FailuresAndWaitsReadInTheUsersWords) {
  qtWidgetsTestApp();
  const Timestamp now = Timestamp::fromUnixSeconds(1'800'000'000);  // 08:00:00 UTC
  // Builds a record around the fixed moment. nextIn counts seconds from it and may be negative for
  // a try already due; left out, the job's own next attempt stays as outboxJob made it.
  auto job = [&](OutboxStatus status, std::optional<std::string> error, std::optional<double> nextIn = {},
                 bool blocked = false) {
    auto record = outboxJob(1, status, std::move(error));
    if (nextIn) record.nextAttemptAt = now.advanced(*nextIn);
    if (blocked) record.blockedReason = OutboxBlockedReason::accountNodeInactive;
    return record;
  };
  const std::pair<OutboxJobRecord, std::string> cases[] = {
      {job(OutboxStatus::failed, "authenticationFailed"),
       "Failed: Sign-in refused — check the password in the account's settings"},
      {job(OutboxStatus::failed, "unexpectedReply(550)"), "Failed: the mail server refused the message (550)"},
      {job(OutboxStatus::failed, "messageTooLarge(2048, 1024)"),
       "Failed: the message is larger than the mail server accepts"},
      {job(OutboxStatus::failed, "connectionFailed(proxy: \"Office, 2nd floor\")"),
       "Failed: Proxy “Office, 2nd floor” does not answer"},
      {job(OutboxStatus::failed, "noConnectedSession(\"deliver (account save in progress)\")"),
       "Failed: the account was being saved"},
      {job(OutboxStatus::failed, "server(\"invalid_grant\", \"expired\")"),
       "Failed: Microsoft sign-in needs renewing — sign in again in the account's settings"},
      {job(OutboxStatus::failed, "undecodable payload"), "Failed: the queued message can no longer be read"},
      {job(OutboxStatus::pending, "connectionFailed(proxy: \"Office\")", 150),
       "Waiting for proxy “Office” — next try at 08:02"},
      // What the proxy did with the connection is told, with the server it was for.
      {job(OutboxStatus::pending, "connectionFailed(proxy: \"Office, 2nd floor\", refused)", 60),
       "Waiting to try again: Proxy “Office, 2nd floor” refused the connection — next try at 08:01"},
      {job(OutboxStatus::pending, "connectionFailed(proxy: \"Office\", server: \"smtp.example.org\")", 60),
       "Waiting to try again: The mail server smtp.example.org does not answer through proxy “Office” — next try at "
       "08:01"},
      {job(OutboxStatus::pending, "connectionFailed(proxy: \"Office\", unreachableServer: \"smtp.example.org\")", 60),
       "Waiting to try again: Proxy “Office” cannot reach the mail server smtp.example.org — next try at 08:01"},
      {job(OutboxStatus::failed, "connectionFailed(proxy: \"Office\", unknownServer: \"smtp.example.org\")"),
       "Failed: Proxy “Office” cannot find the mail server smtp.example.org"},
      {job(OutboxStatus::pending, "accountNodeInactive(\"Tokyo 03\", \"Osaka 01\")", 60, true),
       "Waiting for node “\u2068Tokyo 03\u2069” to become active — next try at 08:01"},
      // A name in another script stands apart from the sentence, its number on its own side.
      {job(OutboxStatus::pending, "accountNodeInactive(\"\u05e6\u05d5\u05de\u05ea 03\", \"Osaka 01\")", 60, true),
       "Waiting for node “\u2068\u05e6\u05d5\u05de\u05ea 03\u2069” to become active — next try at 08:01"},
      {job(OutboxStatus::pending, "unexpectedReply(451)", -5),
       "Waiting to try again: the mail server asked to try later (451)"},
      {job(OutboxStatus::pending, "connectionFailed", 60),
       "Waiting to try again: the mail server could not be reached — next try at 08:01"},
      {job(OutboxStatus::pending, std::nullopt), "Queued"},
      {job(OutboxStatus::failed, "interruptedAfterDataEnd"),
       "Failed: the connection ended as the server was taking the message — it may have been sent"},
      {job(OutboxStatus::failed, "interruptedByQuit"),
       "Failed: sending was cut short when the program quit — it may have been sent"},
  };
  for (const auto& [record, status] : cases) {
    SCOPED_TRACE(record.lastError.value_or("no error"));
    // British English gives 24-hour times and UTC fixes the zone, so the expected texts do not
    // depend on the machine's settings.
    EXPECT_EQ(OutboxListViewModel::makeRow(record, now, "en-GB", "UTC").statusText, status);
  }
  // Held for its account's refused sign-in: it goes when the hold ends, not at a time.
  auto held = job(OutboxStatus::pending, "signInHeld", 60);
  // Set by hand because the helper knows just the inactive node. The next attempt 60 seconds ahead
  // is there to show that this reason leaves the time out.
  held.blockedReason = OutboxBlockedReason::signInHeld;
  EXPECT_EQ(OutboxListViewModel::makeRow(held, now, "en-GB", "UTC").statusText,
            "Waiting: sign-in refused — check the password in the account's settings");
}

// Each failure and each wait reads in every language the program ships, not in English.
TEST(OutboxRows, FailuresAndWaitsAreTranslatedForEveryShippedLanguage) {
  qtWidgetsTestApp();
  // Stored forms with and without arguments. Those that differ in one argument, such as reply 451
  // against 554, are listed apart because they can lead to different sentences.
  const char* stored[] = {"connectionFailed",
                          "connectionFailed(proxy: \"Office\")",
                          "connectionFailed(proxy: \"Office\", refused)",
                          "connectionFailed(proxy: \"Office\", server: \"smtp.example.org\")",
                          "connectionFailed(proxy: \"Office\", unknownServer: \"smtp.example.org\")",
                          "invalidReply",
                          "sendingFailed",
                          "authenticationFailed",
                          "invalidEmailAddress(\"bob\")",
                          "tlsFailed",
                          "messageTooLarge(2, 1)",
                          "commandFailed",
                          "unexpectedReply(451)",
                          "unexpectedReply(554)",
                          "noConnectedSession(\"deliver\")",
                          "noConnectedSession(\"deliver (account save in progress)\")",
                          "accountNodeInactive(\"A\", \"B\")",
                          "missingTunnels",
                          "refreshTokenMissing",
                          "undecodable payload",
                          "interruptedAfterDataEnd",
                          "interruptedByQuit"};
  // Each stored text is used twice, as a failure and here as the error of a waiting job, since the
  // two are worded by different functions.
  std::vector<OutboxJobRecord> waiting;
  for (const char* text : stored) {
    auto job = outboxJob(1, OutboxStatus::pending, text);
    // Ten minutes ahead of the real clock, so the next try does not fall due while the languages
    // are being compared.
    job.nextAttemptAt = Timestamp::now().advanced(600);
    waiting.push_back(job);
  }
  // Here the first node has no name, so the sentence must do without one. The block reason is set
  // on the record just added, so each pair of lines has to stay together.
  waiting.push_back(outboxJob(2, OutboxStatus::pending, "accountNodeInactive(nil, \"B\")"));
  waiting.back().blockedReason = OutboxBlockedReason::accountNodeInactive;
  waiting.push_back(outboxJob(3, OutboxStatus::pending, "accountNodeInactive(\"A\", \"B\")"));
  waiting.back().blockedReason = OutboxBlockedReason::accountNodeInactive;
  waiting.push_back(outboxJob(4, OutboxStatus::pending, "signInHeld"));
  waiting.back().blockedReason = OutboxBlockedReason::signInHeld;

  // Taken before a translation is installed. The order, failures first and then waits, is repeated
  // for each language, so one index means the same sentence in both lists.
  std::vector<std::string> english;
  for (const char* text : stored) english.push_back(OutboxListViewModel::failureWords(text));
  for (const auto& job : waiting) english.push_back(OutboxListViewModel::waitingWords(job));
  for (const char* language : {"de", "he", "ar"}) {
    SCOPED_TRACE(language);
    // Lives for one pass of the loop; the translations must be collected while it does.
    InstalledSource speaking(std::make_shared<FixedSource>(builtInStringTable(language), language));
    std::vector<std::string> translated;
    for (const char* text : stored) translated.push_back(OutboxListViewModel::failureWords(text));
    for (const auto& job : waiting) translated.push_back(OutboxListViewModel::waitingWords(job));
    // A sentence that comes back the same as the English one was not translated. The failure
    // prints that English sentence, which tells what the language's table lacks.
    for (std::size_t i = 0; i < english.size(); ++i) EXPECT_NE(translated[i], english[i]) << english[i];
  }
}

// The ages and next tries follow the clock while the list is open, without a reload.
TEST_F(OutboxFixture, AgesAndNextTriesFollowTheClockWithoutAReload) {
  // The model's clock reads this variable by reference, so it is declared before the model and
  // outlives it; changing it is how the test moves time.
  Timestamp now = Timestamp::fromUnixSeconds(1'800'000'000);
  auto waiting = outboxJob(1, OutboxStatus::pending, "connectionFailed(proxy: \"Office\")");
  waiting.createdAt = now;
  waiting.nextAttemptAt = now.advanced(120);
  coordinator->jobs = {waiting};
  OutboxListViewModel model(coordinator, gui.executor());
  // Set before loading, so the first rows are already aged by the test's clock. The 5 ms step
  // keeps the wait for the next refresh short.
  model.setClock([&now] { return now; }, std::chrono::milliseconds(5));
  model.load();
  ASSERT_TRUE(settle([&] { return !model.rows().empty(); }));
  EXPECT_EQ(model.rows()[0].relativeTime, "now");
  EXPECT_NE(model.rows()[0].statusText.find("next try"), std::string::npos) << model.rows()[0].statusText;

  // A trap: a load from here on would fail and leave this text as the error, so the missing error
  // at the end shows that no reload took place.
  coordinator->failLoadsWith = "no reload expected";
  // Three minutes on, the job is 180 seconds old and its try at 120 seconds is one minute overdue.
  // The age must grow and the next try must drop out of the status.
  now = now.advanced(180);
  ASSERT_TRUE(settle([&] { return model.rows()[0].relativeTime == "3 minutes ago"; })) << model.rows()[0].relativeTime;
  EXPECT_EQ(model.rows()[0].statusText, "Waiting for proxy “Office”");
  EXPECT_FALSE(model.errorMessage());
}

TEST_F(OutboxFixture, LoadsFiftyKeepsRowsOnErrorAndClearsTheErrorOnTheNextLoad) {
  // Ten more than one load brings, so the limit of 50 shows.
  for (int i = 1; i <= 60; ++i) coordinator->jobs.push_back(outboxJob(i, OutboxStatus::sent));
  OutboxListViewModel model(coordinator, gui.executor());
  model.load();
  ASSERT_TRUE(settle([&] { return !model.rows().empty(); }));
  EXPECT_EQ(model.rows().size(), 50u);
  EXPECT_EQ(model.rows().front().subject, "Outgoing 1");

  // Rows from the last good load stay when a load fails, and the error stands beside them.
  coordinator->failLoadsWith = "database is locked";
  model.load();
  ASSERT_TRUE(settle([&] { return model.errorMessage().has_value(); }));
  EXPECT_EQ(model.errorMessage(), "database is locked");
  EXPECT_EQ(model.rows().size(), 50u);

  // The error goes with the next load that succeeds; the model offers the test no other step to
  // clear it.
  coordinator->failLoadsWith.reset();
  model.load();
  ASSERT_TRUE(settle([&] { return !model.errorMessage().has_value(); }));
}

TEST_F(OutboxFixture, AnOlderLoadFinishingLastDoesNotBringBackADeletedJob) {
  coordinator->jobs = {outboxJob(1, OutboxStatus::failed, "refused")};
  OutboxListViewModel model(coordinator, gui.executor());
  // Loads now stop in the coordinator, and each leaves an event in heldLoads in the order it
  // started, so the test decides which one answers first.
  coordinator->holdLoads = true;
  model.load();  // sees the failed job
  // The first load must have reached the coordinator before the jobs are cleared, or it would see
  // the empty outbox too and have nothing stale to bring back.
  ASSERT_TRUE(settle([&] { return coordinator->heldLoads.size() == 1; }));
  coordinator->jobs.clear();  // deleted elsewhere
  model.load();               // sees an empty outbox
  ASSERT_TRUE(settle([&] { return coordinator->heldLoads.size() == 2; }));
  // The newer load answers first, with no jobs.
  coordinator->heldLoads[1]->set();
  runPendingEvents();
  EXPECT_TRUE(model.rows().empty());
  // Now the older one answers with the failed job it saw. The model has to drop it, because a load
  // started later has already been applied.
  coordinator->heldLoads[0]->set();
  runPendingEvents();
  EXPECT_TRUE(model.rows().empty()) << "the older load's answer is stale";
}

// A message whose attempt hangs (a frozen node) can be deleted while it is being sent: its row goes as soon as the
// deletion is stored (never before: a crash in between would send it), stays gone while the attempt holds the job,
// and comes back only if that attempt sent it after all.
TEST_F(OutboxFixture, AMessageBeingSentIsDeletedAtOnce) {
  // Two of them, so the deletions overlap and one must not undo the hiding of the other.
  coordinator->jobs = {outboxJob(1, OutboxStatus::sending), outboxJob(2, OutboxStatus::sending)};
  OutboxListViewModel model(coordinator, gui.executor());
  model.load();
  ASSERT_TRUE(settle([&] { return model.rows().size() == 2; }));
  ASSERT_TRUE(model.rows()[0].canDelete);

  // Forgets the first load, so the count below covers just what the deletions cause.
  coordinator->calls.clear();
  // Copied before deleting, because the rows they come from are replaced as the list changes.
  const auto first = model.rows()[0].id;
  const auto second = model.rows()[1].id;
  model.deleteJob(first);
  model.deleteJob(second);
  // No events have run since the two calls, so neither deletion can have been reported as stored
  // yet and both rows must still be there.
  EXPECT_EQ(model.rows().size(), 2u) << "a row left the list before its deletion was stored";
  // Four calls are two deletions and the reload after each. Waiting for all of them matters: the
  // list could be empty for a moment before the last reload answers.
  ASSERT_TRUE(settle([&] { return coordinator->calls.size() == 4 && model.rows().empty(); }))
      << "a deleted row stays until the attempt ends";
  EXPECT_EQ(model.rows().size(), 0u) << "the reload brought back a job deleted while being sent";

  // The first attempt ends without sending (the job goes); the second sent it after all.
  coordinator->jobs = {outboxJob(2, OutboxStatus::sent)};
  // A plain load is enough to bring the second job back: being deleted hides it while it is being
  // sent, not once it counts as sent.
  model.load();
  ASSERT_TRUE(settle([&] { return model.rows().size() == 1; }));
  EXPECT_EQ(model.rows()[0].statusText, "Sent");
}

TEST_F(OutboxFixture, ViewShowsRowsRetriesDeletesAndReloadsOnNotification) {
  coordinator->jobs = {outboxJob(1, OutboxStatus::failed, "550 mailbox full"), outboxJob(2, OutboxStatus::pending),
                       outboxJob(3, OutboxStatus::sent)};
  OutboxListView view(coordinator, gui.executor(), *center);
  view.resize(380, 400);
  // The checks on isVisible below need this: in Qt a child counts as visible only when its window
  // is shown too.
  view.show();
  ASSERT_TRUE(settle([&] { return view.viewModel().rows().size() == 3; }));
  EXPECT_FALSE(view.findChild<QLabel*>("outboxEmpty")->isVisible());
  // Buttons are counted over the whole view: retry for the failed row alone, delete for the failed
  // and the waiting one, and neither for the sent one.
  EXPECT_EQ(view.findChildren<QPushButton*>("outboxRetry").size(), 1);
  EXPECT_EQ(view.findChildren<QToolButton*>("outboxDelete").size(), 2);
  EXPECT_EQ(view.findChildren<QToolButton*>("outboxDelete").front()->toolTip(), "Delete");

  // Drops the load made on opening, so the comparison below sees only what the click set off.
  coordinator->calls.clear();
  view.findChild<QPushButton*>("outboxRetry")->click();
  // The row changes by way of the coordinator: the retry is stored, the list is loaded again, and
  // the first row then reads as queued.
  ASSERT_TRUE(settle([&] { return view.viewModel().rows().front().statusText == "Queued"; }));
  // The order counts: a load before the retry would bring back the failed state.
  EXPECT_EQ(coordinator->calls, (std::vector<std::string>{"retry", "load(50)"}));

  // A failing deletion shows the error, keeps the rows and does not reload.
  coordinator->calls.clear();
  // Makes actions fail while loads go on working, which the last step of this test relies on.
  coordinator->failActionsWith = "not allowed";
  view.findChildren<QToolButton*>("outboxDelete").front()->click();
  ASSERT_TRUE(settle([&] { return view.viewModel().errorMessage().has_value(); }));
  EXPECT_EQ(coordinator->calls, (std::vector<std::string>{"delete"}));
  EXPECT_TRUE(view.findChild<QLabel*>("outboxError")->isVisible());
  EXPECT_EQ(view.viewModel().rows().size(), 3u);

  // An outbox change announced elsewhere reloads; the jobs are gone, the error with them.
  coordinator->jobs.clear();
  // Posted on the centre the view was given, with no call to the view itself, so the change in its
  // rows shows that it listens.
  center->post(std::string(didUpdateOutboxNotification));
  ASSERT_TRUE(settle([&] { return view.viewModel().rows().empty(); }));
  // The empty text belongs to a list without rows: it was hidden while three rows were there and
  // must appear now.
  EXPECT_TRUE(view.findChild<QLabel*>("outboxEmpty")->isVisible());
  EXPECT_EQ(view.findChild<QLabel*>("outboxEmpty")->text(), "No messages in the outbox");
  EXPECT_FALSE(view.findChild<QLabel*>("outboxError")->isVisible());
}

}  // namespace
}  // namespace tolvanic
