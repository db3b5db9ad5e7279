/*
 * Tests the text, state and calls of the rotation settings model, and the bookkeeping of the
 * latency model that measures one node at a time. The rotation tests load an account from a
 * scripted coordinator, change the model's fields, then save or rotate and compare the messages
 * with the logged calls. Hooks change the stored profile in the middle of a call, so the tests can
 * tell what the model reads back afterwards. The latency tests use measurements that wait for an
 * event, which lets them decide when an answer arrives and whether the model should still accept
 * it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "async/cancellation.h"
#include "coordinator_faces/node_rotation_error.h"
#include "scripted_proxy_coordinator.h"
#include "support/interface_text_fixture.h"
#include "ui/support/l10n.h"
#include "ui/proxies/rotation_settings_view_model.h"
#include "ui/proxies/subscription_latency_model.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic::proxies_test {
namespace {

using Calls = std::vector<std::string>;

// --- rotation settings -------------------------------------------------------------------------------------------

TEST(RotationSettingsText, ShowsAndParsesWholeMinutes) {
  // Seconds are rounded to the nearest minute with halves going up: 90 is 1.5 and shows 2, 150 is
  // 2.5 and shows 3. A positive value never shows 0, so 29 becomes 1. A missing, zero or negative
  // interval shows the default of 15. Huge values stop at the largest number of minutes whose
  // seconds still fit a signed 64-bit integer.
  const struct {
    std::optional<double> seconds;
    std::string shown;
  } shown[] = {{60, "1"},
               {90, "2"},
               {150, "3"},
               {29, "1"},
               {std::nullopt, "15"},
               {0.0, "15"},
               {-60, "15"},
               {1e300, "153722867280912930"},
               {std::numeric_limits<double>::infinity(), "153722867280912930"}};
  for (const auto& row : shown) EXPECT_EQ(RotationSettingsViewModel::minutesText(row.seconds), row.shown);

  // Accepts whole minutes with surrounding white space and at most one leading plus. The limit
  // comes from the result in seconds: 153722867280912930 times 60 is 9223372036854775800, just
  // under the signed 64-bit maximum of 9223372036854775807, while one minute more would overflow
  // and is refused. "0" does parse, and gives 0.
  const struct {
    std::string text;
    std::optional<std::int64_t> seconds;
  } parsed[] = {{" 30 ", 1800},
                {"+5", 300},
                {"0", 0},
                {"\n7\t", 420},
                {"", std::nullopt},
                {"  ", std::nullopt},
                {"-5", std::nullopt},
                {"1.5", std::nullopt},
                {"10m", std::nullopt},
                {"abc", std::nullopt},
                {"+-5", std::nullopt},
                {"++5", std::nullopt},
                {"153722867280912930", 9223372036854775800},
                {"153722867280912931", std::nullopt},
                {"99999999999999999999999", std::nullopt}};
  // The quotes in the failure message make the blank rows recognisable.
  for (const auto& row : parsed)
    EXPECT_EQ(RotationSettingsViewModel::parseIntervalSeconds(row.text), row.seconds) << "\"" << row.text << "\"";
}

class RotationSettingsTest : public ::testing::Test {
 protected:
  // Stores one subscription with two nodes and two accounts, one bound to its node HK-01 and one
  // without a binding. The binding calls the profile "Pool as bound" while the profile itself is
  // named "Pool", so a test can tell which of the two names the model shows.
  RotationSettingsTest() {
    qtTestApp();
    profile.id = Uuid::random();
    profile.name = "Pool";
    profile.source = ProxySource::clashSubscription("https://sub.example.org/");
    profile.availableNodes = {{"HK-01", "ss"}, {"HK-02", "ss"}};
    coordinator->seed(profile);
    bound = boundAccount("bound@example.org", profile.id, "Pool as bound", "HK-01");
    direct.id = Uuid::random();
    direct.emailAddress = "direct@example.org";
    coordinator->accounts = {bound, direct};
  }
  void run(std::function<asio::awaitable<void>(RotationSettingsViewModel&)> operation) {
    ASSERT_TRUE(runOperation(model, operation));
  }

  // Changes the schedule in the store only; the model learns of it at its next read. Tests call it
  // before a load, or from a hook to act as the write made by a coordinator call.
  void storeInterval(std::optional<double> seconds, std::optional<std::string> active) {
    profile.rotationInterval = seconds;
    profile.activeNodeName = std::move(active);
    coordinator->seed(profile);
  }

  GuiExecutorContext gui;
  std::shared_ptr<CallScript> script = std::make_shared<CallScript>();
  std::shared_ptr<ScriptedProxyCoordinator> coordinator = std::make_shared<ScriptedProxyCoordinator>(script);
  RotationSettingsViewModel model{coordinator, gui.executor()};
  ProxyProfile profile;
  MailAccount bound;
  MailAccount direct;
};

TEST_F(RotationSettingsTest, LoadShowsTheBindingAndTheProfilesSchedule) {
  run([&](auto& m) { return m.load(direct.id); });
  EXPECT_FALSE(model.enabled());
  // Without a binding there is no schedule to describe, so the field is empty rather than showing
  // the default of 15.
  EXPECT_EQ(model.intervalMinutes(), "");
  EXPECT_EQ(model.boundNodeName(), std::nullopt);
  EXPECT_EQ(model.profileName(), std::nullopt);

  run([&](auto& m) { return m.load(bound.id); });
  EXPECT_FALSE(model.enabled());
  // The profile has no interval yet: rotation is off and the default is offered.
  EXPECT_EQ(model.intervalMinutes(), "15");
  EXPECT_EQ(model.boundNodeName(), "HK-01");
  // The name comes from the account's binding, not from the profile's current name.
  EXPECT_EQ(model.profileName(), "Pool as bound");

  storeInterval(1800, "HK-02");
  run([&](auto& m) { return m.load(bound.id); });
  EXPECT_TRUE(model.enabled());
  // 1800 seconds divided by 60.
  EXPECT_EQ(model.intervalMinutes(), "30");
  EXPECT_EQ(model.activeNodeName(), "HK-02");

  script->fail("loadProxyProfiles");  // read as an empty list: rotation off, no active node, 15
  run([&](auto& m) { return m.load(bound.id); });
  EXPECT_FALSE(model.enabled());
  EXPECT_EQ(model.intervalMinutes(), "15");
  EXPECT_EQ(model.activeNodeName(), std::nullopt);
}

TEST_F(RotationSettingsTest, SaveSendsSecondsOrShowsWhyNot) {
  run([](auto& m) { return m.save(); });  // before any load: nothing
  // With no account loaded, a save has no target and must not reach the coordinator.
  EXPECT_TRUE(script->take().empty());

  run([&](auto& m) { return m.load(bound.id); });
  script->take();
  model.setEnabled(true);
  // Text that does not parse stops the save before any call, and it stays in the field so that the
  // user can correct it.
  model.setIntervalMinutes("abc");
  run([](auto& m) { return m.save(); });
  EXPECT_EQ(model.saveErrorMessage(), "Enter a valid interval in minutes.");
  EXPECT_EQ(model.intervalMinutes(), "abc");
  EXPECT_TRUE(script->take().empty());

  // Toggle off: the text is not looked at and rotation goes off.
  model.setEnabled(false);
  run([](auto& m) { return m.save(); });
  // The "-" is how the log writes a missing interval. The field still holds "abc" here, so this
  // also shows that the text is not parsed while the toggle is off. Only the first call is
  // compared, since other calls may follow it.
  EXPECT_EQ(script->take().front(), "updateAccountProxyBinding(" + bound.id.text() + ",-)");
  EXPECT_EQ(model.statusMessage(), "Rotation disabled.");
  // The save that goes through also clears the message left by the rejected one.
  EXPECT_EQ(model.saveErrorMessage(), std::nullopt);

  model.setEnabled(true);
  model.setIntervalMinutes(" 30 ");
  // Puts the new schedule in the store while the update call runs, so that a read after it finds
  // rotation on.
  script->hooks["updateAccountProxyBinding"] = [&] { storeInterval(1800, "HK-01"); };
  run([](auto& m) { return m.save(); });
  // " 30 " is trimmed and becomes 30 times 60 seconds; the log writes the number with six
  // decimals.
  EXPECT_EQ(script->take().front(), "updateAccountProxyBinding(" + bound.id.text() + ",1800.000000)");
  EXPECT_EQ(model.statusMessage(), "Rotation enabled.");

  script->fail("updateAccountProxyBinding", "database is locked");
  run([](auto& m) { return m.save(); });
  // The coordinator's own error text is shown unchanged.
  EXPECT_EQ(model.saveErrorMessage(), "database is locked");
  EXPECT_EQ(model.statusMessage(), "Rotation enabled.");  // kept
}

TEST_F(RotationSettingsTest, RotateNowReportsTheNewActiveNodeOrWhyItFailed) {
  run([&](auto& m) { return m.load(bound.id); });
  model.setEnabled(true);
  model.setIntervalMinutes("x");
  // Leaves a save error behind on purpose, so the steps below can show that a failed rotation
  // keeps it and a successful one clears it.
  run([](auto& m) { return m.save(); });
  script->failures["rotateAccountNode"] = std::make_exception_ptr(NodeRotationError::noRotatablePool());
  run([](auto& m) { return m.rotateNow(); });
  EXPECT_EQ(model.statusMessage(),
            "No other node to switch to: rotation uses only the nodes this profile's accounts are bound to.");
  EXPECT_EQ(model.saveErrorMessage(), "Enter a valid interval in minutes.");  // a failure adds, clears nothing

  script->failures.clear();
  // The rotation's result reaches the model through the stored profile: the hook makes HK-02
  // active during the call, and the status then names it.
  script->hooks["rotateAccountNode"] = [&] { storeInterval(600, "HK-02"); };
  run([](auto& m) { return m.rotateNow(); });
  // The node's name stands apart from the sentence, so a name in another script keeps its number on its own side.
  EXPECT_EQ(model.statusMessage(), "Active node: \u2068HK-02\u2069");
  EXPECT_EQ(model.saveErrorMessage(), std::nullopt);
  // The rotation succeeds but the profile names no active node, so the status has to do without a
  // name.
  script->hooks["rotateAccountNode"] = [&] { storeInterval(600, std::nullopt); };
  run([](auto& m) { return m.rotateNow(); });
  EXPECT_EQ(model.statusMessage(), "Node rotated.");
}

// The active node the popover shows: the profile's, or when it has none what holds then (every account on its own
// node), never a bare dash for a loaded Clash binding.
TEST_F(RotationSettingsTest, TheActiveNodeLineTellsWhatHolds) {
  ProxyProfile manual = manualProfile("Office", 1080);
  coordinator->seed(manual);
  const auto onManual = boundAccount("office@example.org", manual.id, "Office", std::nullopt);
  coordinator->accounts.push_back(onManual);
  // Each row's `arrange` runs inside the loop, just before that row's load, because the rows set
  // conflicting schedules on the same stored profile. It returns the id of the account to load.
  const struct {
    const char* name;
    std::function<Uuid()> arrange;
    std::string shown;
  } rows[] = {
      {"rotating on HK-02",
       [this] {
         storeInterval(600, "HK-02");
         return bound.id;
       },
       "HK-02"},
      {"no active node",
       [this] {
         storeInterval(std::nullopt, std::nullopt);
         return bound.id;
       },
       "None — each account connects through its own node"},
      {"manual node", [onManual] { return onManual.id; }, "\u2014"},
      {"direct account", [this] { return direct.id; }, "\u2014"},
  };
  EXPECT_EQ(model.activeNodeText(), "\u2014");  // before any load
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new model for each row, so that no text from the row before can pass for this one's.
    RotationSettingsViewModel fresh{coordinator, gui.executor()};
    const Uuid id = row.arrange();
    // Read the account, not yet its profile: nothing is said of an active node the profile may have.
    std::optional<std::string> whileReadingTheProfile;
    // Runs at the moment load() asks for the profiles, when the account is already known, and
    // notes what the user would see in between.
    script->hooks["loadProxyProfiles"] = [&] { whileReadingTheProfile = fresh.activeNodeText(); };
    ASSERT_TRUE(runOperation(fresh, [id](auto& m) { return m.load(id); }));
    EXPECT_EQ(fresh.activeNodeText(), row.shown);
    // If the profiles were never read for a row, the hook left this empty, which counts as the
    // dash.
    EXPECT_EQ(whileReadingTheProfile.value_or("\u2014"), "\u2014");
    // The hook refers to this round's local variables, so it has to go before they do.
    script->hooks.erase("loadProxyProfiles");
  }
}

// A manual node has nothing to switch to: the model says so instead of storing a schedule nobody runs or asking for
// a rotation that cannot happen.
TEST_F(RotationSettingsTest, AnAccountOnAManualNodeNeitherSchedulesNorRotates) {
  ProxyProfile manual = manualProfile("Office", 1080);
  manual.rotationInterval = 600;  // stored before this rule
  coordinator->seed(manual);
  const auto onManual = boundAccount("office@example.org", manual.id, "Office", std::nullopt);
  coordinator->accounts.push_back(onManual);

  run([&](auto& m) { return m.load(bound.id); });
  // Loads a rotating account first, so the next load has to turn the flag off; the last lines turn
  // it on again. A value that was fixed at the start would fail one of these checks.
  EXPECT_TRUE(model.rotates());
  run([&](auto& m) { return m.load(onManual.id); });
  EXPECT_FALSE(model.rotates());
  // The account is bound to the node itself, which the popover's title names: its bound node is no dash.
  EXPECT_EQ(model.boundNodeName(), std::optional<std::string>("Office"));
  // Clears the calls made by the loads, so that any later entry must come from save() or
  // rotateNow().
  script->take();
  // Rotation on and "5" minutes would be valid for a Clash binding, so only the manual node can be
  // what stops the save.
  model.setEnabled(true);
  model.setIntervalMinutes("5");
  run([](auto& m) { return m.save(); });
  run([](auto& m) { return m.rotateNow(); });
  EXPECT_TRUE(script->take().empty());
  // Nothing was done, so no status may claim that rotation was enabled or a node rotated.
  EXPECT_EQ(model.statusMessage(), std::nullopt);
  run([&](auto& m) { return m.load(bound.id); });
  EXPECT_TRUE(model.rotates());
}

// Every manual-node account meets the first; none of them may reach the user as an identifier, in any language.
TEST(RotationFailureText, EveryRotationErrorIsWordedInEveryLanguage) {
  // The order matters below: index 2 is the error that carries a detail text.
  const NodeRotationError errors[] = {NodeRotationError::noRotatablePool(), NodeRotationError::rollbackFailed(),
                                      NodeRotationError::rotationFailed("Connection refused")};
  // Renders the errors with one language's table installed. The installed source is local to the
  // lambda, so it ends before the next language is set up.
  auto textsIn = [&](const std::string& code) {
    const auto table = builtInStringTable(code);
    EXPECT_NE(table, nullptr) << code;
    InstalledSource installed(std::make_shared<FixedSource>(table, code));
    std::vector<std::string> texts;
    for (const auto& error : errors)
      texts.push_back(RotationSettingsViewModel::rotationFailureText(std::make_exception_ptr(error)));
    return texts;
  };
  const auto english = textsIn("en");
  // English takes part in the search for identifiers but is left out of the comparison, since it
  // is the text the other languages must differ from.
  for (const std::string code : {"en", "de", "he", "ar"}) {
    const auto texts = textsIn(code);
    for (std::size_t n = 0; n < texts.size(); ++n) {
      for (const char* identifier : {"noRotatablePool", "rollbackFailed", "rotationFailed"})
        EXPECT_EQ(texts[n].find(identifier), std::string::npos) << code << ": " << texts[n];
      if (code != "en") {
        EXPECT_NE(texts[n], english[n]) << code << " has no text of its own";
      }
    }
    // The detail comes from the error itself and has to appear untranslated inside the sentence of
    // any of these languages.
    EXPECT_NE(texts[2].find("Connection refused"), std::string::npos) << code;
  }
  // What the active node line says when there is none, likewise in every language.
  for (const std::string code : {"de", "he", "ar"}) {
    const auto table = builtInStringTable(code);
    // A missing entry and an empty one both count as a failure, since value_or turns the first
    // into the second.
    EXPECT_NE(table->translation(RotationSettingsViewModel::everyNodeActiveText).value_or(""), "") << code;
  }
  // An exception of another type falls back to its own what() text.
  EXPECT_EQ(RotationSettingsViewModel::rotationFailureText(std::make_exception_ptr(std::runtime_error("other"))),
            "other");
}

// --- latency tests -----------------------------------------------------------------------------------------------

TEST(LatencySummary, NamesEveryTargetInOrder) {
  using Map = std::map<PingTarget, std::optional<std::int64_t>>;
  // The order is fixed as baidu, google, github. A target without an answer and a target absent
  // from the map both show a dash, so the line keeps its three parts even for an empty map.
  EXPECT_EQ(SubscriptionLatencyModel::latencySummary(
                Map{{PingTarget::baidu, 85}, {PingTarget::google, std::nullopt}, {PingTarget::github, 240}}),
            "baidu 85ms \u00B7 google \u2014 \u00B7 github 240ms");
  EXPECT_EQ(SubscriptionLatencyModel::latencySummary(Map{{PingTarget::github, 7}}),
            "baidu \u2014 \u00B7 google \u2014 \u00B7 github 7ms");
  EXPECT_EQ(SubscriptionLatencyModel::latencySummary({}), "baidu \u2014 \u00B7 google \u2014 \u00B7 github \u2014");
}

class LatencyModelTest : public ::testing::Test {
 protected:
  LatencyModelTest() { qtTestApp(); }

  // A measurement that waits for `release`, then answers or fails as scripted at that moment.
  NodeLatencyMeasure held() {
    return [this](std::string node) -> asio::awaitable<NodePingResult> {
      // Counted before the wait, so a test can tell that the measurement is running and not merely
      // requested.
      ++started;
      // Once set, the event stays set and later measurements pass straight through until a test
      // resets it.
      co_await release->wait();
      if (failWith) std::rethrow_exception(failWith);
      // The result carries a different name from the one requested, so a model that filed it under
      // the returned name would be caught.
      co_return NodePingResult{node + "-as-measured", {{PingTarget::baidu, answer}}};
    };
  }

  GuiExecutorContext gui;
  SubscriptionLatencyModel model{gui.executor()};
  std::shared_ptr<AsyncEvent> release = std::make_shared<AsyncEvent>();
  // Null means that the measurement answers with `answer`. Read only after the wait, so it can
  // still be changed while a measurement is held.
  std::exception_ptr failWith;
  std::int64_t answer = 85;
  int started = 0;
};

TEST_F(LatencyModelTest, OneTestAtATimeAndResultsUnderTheTestedName) {
  model.startTest("HK-01", held());
  ASSERT_TRUE(runEventsUntil([&] { return started == 1; }));
  EXPECT_EQ(model.testingNodeName(), "HK-01");
  model.startTest("HK-02", held());  // ignored while HK-01 runs
  // Gives a wrongly accepted second test the chance to start before the count is checked.
  runPendingEvents();
  EXPECT_EQ(started, 1);
  release->set();
  ASSERT_TRUE(runEventsUntil([&] { return !model.testingNodeName(); }));
  ASSERT_EQ(model.results().count("HK-01"), 1u);
  EXPECT_EQ(model.results().at("HK-01").latencyMs.at(PingTarget::baidu), 85);

  // A second test of the node that fails keeps the first line and shows the failure.
  failWith =
      std::make_exception_ptr(std::runtime_error("Latency probe sidecar did not become ready within the time budget."));
  model.startTest("HK-01", held());
  // The event is still set, so this test ends by itself. Waiting for the count as well keeps the
  // idle state before the measurement starts from ending the wait early.
  ASSERT_TRUE(runEventsUntil([&] { return started == 2 && !model.testingNodeName(); }));
  EXPECT_EQ(model.errorMessage(), "Latency probe sidecar did not become ready within the time budget.");
  EXPECT_EQ(model.results().at("HK-01").latencyMs.at(PingTarget::baidu), 85);

  // A cancelled measurement records nothing, and the next test clears the failure line as it starts.
  failWith = std::make_exception_ptr(CancellationError());
  model.startTest("HK-02", held());
  ASSERT_TRUE(runEventsUntil([&] { return started == 3 && !model.testingNodeName(); }));
  EXPECT_EQ(model.errorMessage(), std::nullopt);
  EXPECT_EQ(model.results().count("HK-02"), 0u);
}

TEST_F(LatencyModelTest, LateAnswersOfAResetPaneAreDropped) {
  // The old test ends in a different way each round: 0 answers, 1 fails, 2 is cancelled.
  for (int outcome = 0; outcome < 3; ++outcome) {
    // The round before left the event set; without the reset the old test would finish at once
    // instead of being held.
    release->reset();
    failWith = outcome == 0   ? nullptr
               : outcome == 1 ? std::make_exception_ptr(std::runtime_error("late failure"))
                              : std::make_exception_ptr(CancellationError());
    model.startTest("OLD", held());
    ASSERT_TRUE(runEventsUntil([&] { return model.testingNodeName() == "OLD"; }));
    model.reset();  // the pane shows another profile now
    EXPECT_EQ(model.testingNodeName(), std::nullopt);
    EXPECT_FALSE(model.inFlight().has_value());

    // A newer test is under way when the old one ends: its marker stays, nothing of the old one shows.
    auto second = std::make_shared<AsyncEvent>();
    // Waits on an event of its own, so that releasing the old test leaves this one running.
    model.startTest("NEW", [second](std::string node) -> asio::awaitable<NodePingResult> {
      co_await second->wait();
      co_return NodePingResult{node, {}};
    });
    ASSERT_TRUE(runEventsUntil([&] { return model.testingNodeName() == "NEW"; }));
    // The old test ends now, after the reset and while the newer one holds the marker.
    release->set();
    runPendingEvents();
    EXPECT_EQ(model.testingNodeName(), "NEW") << outcome;
    EXPECT_TRUE(model.results().empty()) << outcome;
    EXPECT_EQ(model.errorMessage(), std::nullopt) << outcome;
    // The newer test must still finish and record its result, which shows that dropping the late
    // answer did not disturb it.
    second->set();
    ASSERT_TRUE(runEventsUntil([&] { return !model.testingNodeName(); }));
    EXPECT_EQ(model.results().count("NEW"), 1u);
    // Removes the result for NEW, so the next round starts with an empty model.
    model.reset();
  }
}

}  // namespace
}  // namespace tolvanic::proxies_test
