/*
 * Checks how a call log keeps entries, makes armed calls throw and runs actions hooked to chosen
 * calls. Table rows arm a fresh log, the same four calls run against it, and the test compares
 * what failed with what was logged. The last test hooks actions and repeats the four calls on one
 * log to see that they do not fire again.
 */
#include "coordinator/support/call_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tolvanic {
namespace {

// Calls "store.save(1)", "store.save(2)", "store.load(1)", "store.save(3)" and reports which ones failed, with what.
std::vector<std::string> runCalls(CallLog& log) {
  std::vector<std::string> failures;
  const std::vector<std::pair<std::string, std::string>> calls{
      {"store.save", "1"}, {"store.save", "2"}, {"store.load", "1"}, {"store.save", "3"}};
  // Catching inside the loop lets the later calls run after a failure, so a failure that hits once
  // can be told from one that stays: arming store.save once gives one entry here, arming it for
  // good gives three.
  for (const auto& [name, arguments] : calls) {
    try {
      log.record(name, arguments);
    } catch (const std::exception& error) {
      failures.push_back(name + "(" + arguments + "): " + error.what());
    }
  }
  return failures;
}

struct ArmingRow {
  std::string name;
  std::function<void(CallLog&)> arm;
  std::vector<std::string> failures;
};

class CallLogArming : public testing::TestWithParam<ArmingRow> {};

TEST_P(CallLogArming, FailsExactlyTheArmedCallsAndStillLogsThem) {
  CallLog log;
  GetParam().arm(log);
  EXPECT_EQ(runCalls(log), GetParam().failures);
  // The same for every row, because a call that throws has still written its entry.
  EXPECT_EQ(log.calls(),
            (std::vector<std::string>{"store.save(1)", "store.save(2)", "store.load(1)", "store.save(3)"}));
  EXPECT_EQ(log.callsNamed("store.save"),
            (std::vector<std::string>{"store.save(1)", "store.save(2)", "store.save(3)"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallLogArming,
    testing::Values(ArmingRow{"Nothing", [](CallLog&) {}, {}},
                    ArmingRow{"NextOfName",
                              [](CallLog& l) { l.failOn("store.save", std::runtime_error("full")); },
                              {"store.save(1): full"}},
                    ArmingRow{"SecondOfName",
                              [](CallLog& l) { l.failOn("store.save", std::runtime_error("full"), 2); },
                              {"store.save(2): full"}},
                    ArmingRow{"ExactEntry",
                              [](CallLog& l) { l.failOn("store.save(3)", std::runtime_error("locked")); },
                              {"store.save(3): locked"}},
                    ArmingRow{"Always",
                              [](CallLog& l) { l.failAlways("store.save", std::runtime_error("gone")); },
                              {"store.save(1): gone", "store.save(2): gone", "store.save(3): gone"}},
                    ArmingRow{"Disarmed",
                              [](CallLog& l) {
                                // Would fail the third call; the row's empty failure list holds
                                // only if clearing also removes a standing failure.
                                l.failAlways("store.load", std::runtime_error("gone"));
                                l.clearFailures();
                              },
                              {}}),
    [](const auto& info) { return info.param.name; });

TEST(CallLogActions, RunOnceOnTheChosenCallAfterItIsLoggedAndBeforeItsFailure) {
  CallLog log;
  std::vector<std::string> seenAtAction;
  // The 2 picks the second matching call. This action assigns and the load's action appends, so
  // the final list shows their order as well.
  log.onCall(
      "store.save", [&] { seenAtAction = log.calls(); }, 2);
  log.onCall("store.load(1)", [&] { seenAtAction.push_back("load action"); });
  log.failOn("store.load", std::runtime_error("gone"));

  EXPECT_EQ(runCalls(log), (std::vector<std::string>{"store.load(1): gone"}));
  // The second save's action saw both saves; the load's action ran before its failure was thrown.
  EXPECT_EQ(seenAtAction, (std::vector<std::string>{"store.save(1)", "store.save(2)", "load action"}));
  // Emptied first, so an action that fired again in the second round would leave something behind.
  seenAtAction.clear();
  runCalls(log);
  EXPECT_TRUE(seenAtAction.empty());
}

}  // namespace
}  // namespace tolvanic
