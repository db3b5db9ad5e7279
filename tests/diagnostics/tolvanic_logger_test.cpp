/*
 * Checks where log lines go, how they look and how account ids and mailbox paths are disguised in
 * them. The loggers built here write to standard error, which the tests capture around each call,
 * while TolvanicLogger supplies the three shared loggers and the hashing. The listener is set for
 * the whole Logger class, so the test that installs one must clear it again.
 */
#include "diagnostics/tolvanic_logger.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tolvanic {
namespace {

const Uuid kAccountA = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const Uuid kAccountB = *Uuid::parse("0E984725-C51C-4BF4-9960-E1C80E27ABA0");

TEST(TolvanicLoggerTest, ThreeLoggersShareOneSubsystem) {
  EXPECT_EQ(TolvanicLogger::app().subsystem(), "com.tolvanic.prototype");
  EXPECT_EQ(TolvanicLogger::app().category(), "app");
  EXPECT_EQ(TolvanicLogger::proxy().category(), "proxy");
  EXPECT_EQ(TolvanicLogger::sync().category(), "sync");
  EXPECT_EQ(TolvanicLogger::proxy().subsystem(), TolvanicLogger::sync().subsystem());
  // Compares addresses: each call must return the same object, not an equal copy.
  EXPECT_EQ(&TolvanicLogger::app(), &TolvanicLogger::app());
}

TEST(TolvanicLoggerTest, WithoutJournalWritesOneLineToStandardError) {
  const Logger logger("com.tolvanic.prototype", "sync", LogDestination::standardError);
  ::testing::internal::CaptureStderr();
  logger.error("refresh failed");
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "com.tolvanic.prototype/sync error: refresh failed\n");
}

TEST(TolvanicLoggerTest, JournalThatCannotBeReachedFallsBackToStandardError) {
  // On a machine with a journal the message would go there and the capture would stay empty, so
  // the fallback cannot be observed.
  if (Logger::detectedDestination() == LogDestination::journal) GTEST_SKIP() << "this machine has a journal";
  const Logger logger("com.tolvanic.prototype", "proxy", LogDestination::journal);
  ::testing::internal::CaptureStderr();
  logger.info("subscription refreshed");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "com.tolvanic.prototype/proxy info: subscription refreshed\n");
}

TEST(TolvanicLoggerTest, AccountIDIsHashedNeverInTheClear) {
  const std::string hashedA = TolvanicLogger::hashedAccountID(kAccountA);
  const std::string hashedB = TolvanicLogger::hashedAccountID(kAccountB);

  // Searching backwards from position 0 can match just at the start, which makes this a prefix
  // test.
  EXPECT_EQ(hashedA.rfind("account#", 0), 0u);
  EXPECT_EQ(hashedA.size(), std::string("account#").size() + 12);
  EXPECT_NE(hashedA, hashedB);
  // Stable within the process, so one account's lines can be followed.
  EXPECT_EQ(TolvanicLogger::hashedAccountID(*Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff")), hashedA);

  // No run of the id's hexadecimal digits survives into the hash.
  const std::string hexA = "6f9619ff8b86d011b42d00c04fc964ff";
  // Slides a six-digit window over the 32 digits, 27 positions in all.
  for (std::size_t i = 0; i + 6 <= hexA.size(); ++i) {
    EXPECT_EQ(hashedA.find(hexA.substr(i, 6)), std::string::npos) << hexA.substr(i, 6);
  }
}

TEST(TolvanicLoggerTest, HashesOfManyIdsDoNotCollide) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    // Room for the 36 characters of a UUID and the terminating zero. The counter fills the last
    // group, so the ids differ in their final digits alone.
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    seen.insert(TolvanicLogger::hashedAccountID(*Uuid::parse(id)));
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(TolvanicLoggerTest, MailboxPathIsHashedAndTheListenerSeesEveryMessage) {
  const auto inbox = TolvanicLogger::hashedMailboxPath("INBOX");
  EXPECT_EQ(inbox.rfind("mailbox#", 0), 0u);
  EXPECT_EQ(inbox.size(), std::string("mailbox#").size() + 12);
  EXPECT_EQ(TolvanicLogger::hashedMailboxPath("INBOX"), inbox);
  EXPECT_NE(TolvanicLogger::hashedMailboxPath("Archive"), inbox);

  std::vector<std::string> seen;
  // The lambda holds a reference to the local list, so it must be removed before this test
  // returns.
  Logger::setListener([&](const Logger& logger, LogLevel level, std::string_view message) {
    seen.push_back(logger.category() + (level == LogLevel::error ? " error " : " other ") + std::string(message));
  });
  const Logger logger("com.tolvanic.prototype", "app", LogDestination::standardError);
  ::testing::internal::CaptureStderr();
  logger.error("one");
  // An empty function removes the listener. "two" therefore reaches standard error but not the
  // list, while "one" reached both.
  Logger::setListener({});
  logger.info("two");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "com.tolvanic.prototype/app error: one\ncom.tolvanic.prototype/app info: two\n");
  EXPECT_EQ(seen, std::vector<std::string>{"app error one"});
}

}  // namespace
}  // namespace tolvanic
