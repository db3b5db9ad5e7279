/*
 * Checks a time value that is held as seconds since the start of 2001 but exchanged as Unix
 * seconds, system clock points and two text forms. The cases concentrate on where conversions go
 * wrong: fractions, times before 1970, the ends of the four-digit years and malformed text.
 */
#include "common/timestamp.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

TEST(Timestamp, ReferenceDateIsUnix978307200) {
  EXPECT_EQ(Timestamp::fromUnixSeconds(978307200).secondsSinceReferenceDate, 0.0);
  EXPECT_EQ(Timestamp::fromReferenceSeconds(0).databaseText(), "2001-01-01 00:00:00.000");
}

TEST(Timestamp, SystemClockRoundTripKeepsMicroseconds) {
  using namespace std::chrono;
  auto point = system_clock::time_point(seconds(1'700'000'000) + microseconds(123'456));
  Timestamp timestamp = Timestamp::fromSystemClock(point);
  EXPECT_DOUBLE_EQ(timestamp.unixSeconds(), 1'700'000'000.123456);
  // Near this date a double counts in steps of about 0.12 microseconds, so the clock's finer ticks
  // cannot all survive and equality would be too strict.
  EXPECT_LE(std::chrono::abs(timestamp.toSystemClock() - point), microseconds(1));
}

// Serves both directions: the expected text when writing, the input when reading.
struct TextCase {
  double unixSeconds;
  const char* text;
};

// Flooring goes toward the past, also below zero: -31007044617.999 lies 0.001 after the whole
// second -31007044618, so its text ends in .001.
TEST(Timestamp, DatabaseTextIsUtcFlooredToMilliseconds) {
  const TextCase cases[] = {
      {0, "1970-01-01 00:00:00.000"},
      {1'700'000'000.123, "2023-11-14 22:13:20.123"},
      {1'700'000'000.9999, "2023-11-14 22:13:20.999"},
      {951'782'400, "2000-02-29 00:00:00.000"},
      {-0.001, "1969-12-31 23:59:59.999"},
      {-86'400.5, "1969-12-30 23:59:59.500"},
      {253'402'300'799.999, "9999-12-31 23:59:59.999"},
      {-31'007'044'617.999, "0987-06-05 04:03:02.001"},
      {1'255'264'496.078, "2009-10-11 12:34:56.078"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Timestamp::fromUnixSeconds(c.unixSeconds).databaseText(), c.text);
  }
}

TEST(Timestamp, DatabaseTextRefusesTimesWithoutAFourDigitYear) {
  // The first instant of year 0000 still has a text. One millisecond earlier, or the first instant
  // of year 10000 below, throws.
  EXPECT_EQ(Timestamp::fromUnixSeconds(-62'167'219'200).databaseText(), "0000-01-01 00:00:00.000");
  for (double unixSeconds :
       {-62'167'219'200.001, 253'402'300'800.0, 1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(unixSeconds);
    EXPECT_THROW(Timestamp::fromUnixSeconds(unixSeconds).databaseText(), std::out_of_range);
  }
}

TEST(Timestamp, DatabaseTextReadsBackToTheSameText) {
  // Adding 0.001 repeatedly lets rounding errors build up, so the values drift off exact
  // milliseconds. A reader landing slightly too low would then lose a millisecond to the flooring
  // when the text is written again.
  for (double unixSeconds = 1'600'000'000.0; unixSeconds < 1'600'000'010.0; unixSeconds += 0.001) {
    std::string text = Timestamp::fromUnixSeconds(unixSeconds).databaseText();
    auto read = Timestamp::fromDatabaseText(text);
    ASSERT_TRUE(read.has_value()) << text;
    ASSERT_EQ(read->databaseText(), text);
  }
}

TEST(Timestamp, ReadsDatabaseTextForms) {
  // Parts left out count as zero: without its 20 seconds the time is 1699999980, and the date
  // alone means midnight, 80000 seconds earlier than 1700000000. A fraction of .5 is half a
  // second, not 5 milliseconds.
  const TextCase cases[] = {
      {1'700'000'000.123, "2023-11-14 22:13:20.123"},
      {1'700'000'000.5, "2023-11-14 22:13:20.5"},
      {1'700'000'000, "2023-11-14 22:13:20"},
      {1'699'999'980, "2023-11-14 22:13"},
      {1'699'920'000, "2023-11-14"},
      {1'700'000'000.123, "2023-11-14T22:13:20.123Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = Timestamp::fromDatabaseText(c.text);
    ASSERT_TRUE(read.has_value());
    EXPECT_NEAR(read->unixSeconds(), c.unixSeconds, 1e-6);
  }
}

TEST(Timestamp, RefusesOtherText) {
  for (const char* text : {"", "yesterday", "2023-11-14 22:13:20.", "2023-02-30 00:00:00.000",
                           "2023-11-14 24:00:00.000", "2023-11-14 22:13:20.123 ", "1700000000", "23-11-14"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Timestamp::fromDatabaseText(text).has_value());
  }
}

TEST(Timestamp, NumbersFromTheDatabaseAreUnixSeconds) {
  EXPECT_EQ(Timestamp::fromDatabaseInteger(1'700'000'000).databaseText(), "2023-11-14 22:13:20.000");
  EXPECT_EQ(Timestamp::fromDatabaseReal(1'700'000'000.25).databaseText(), "2023-11-14 22:13:20.250");
  // The argument counts from 1970 and the field from 2001, hence zero.
  EXPECT_EQ(Timestamp::fromDatabaseInteger(978'307'200).secondsSinceReferenceDate, 0.0);
}

TEST(Timestamp, InternetDateTimeIsWholeSecondsInUtc) {
  const Timestamp t = Timestamp::fromUnixSeconds(1772352900.75);  // 2026-03-01T08:15:00.75Z
  EXPECT_EQ(t.internetDateTimeText(), "2026-03-01T08:15:00Z");
  EXPECT_EQ(Timestamp::fromUnixSeconds(-0.5).internetDateTimeText(), "1969-12-31T23:59:59Z");
  EXPECT_EQ(Timestamp::fromInternetDateTime("2026-03-01T08:15:00Z"), Timestamp::fromUnixSeconds(1772352900));
  // The offset is subtracted to reach UTC: 10:15 at +02:00 and 03:45 at -04:30 are both 08:15.
  EXPECT_EQ(Timestamp::fromInternetDateTime("2026-03-01T10:15:00+02:00"), Timestamp::fromUnixSeconds(1772352900));
  EXPECT_EQ(Timestamp::fromInternetDateTime("2026-03-01T03:45:00-04:30"), Timestamp::fromUnixSeconds(1772352900));
  // The last two are well formed, but their offsets move them in UTC into year 0000 and year
  // 10000.
  const char* refused[] = {
      "2026-03-01T08:15:00.5Z", "2026-03-01T08:15:00",       "2026-03-01",
      "2026-03-01 08:15:00Z",   "2026-03-01T08:15Z",         "2026-02-30T08:15:00Z",
      "2026-03-01T24:00:00Z",   "2026-03-01T08:15:00z",      " 2026-03-01T08:15:00Z",
      "2026-03-01T08:15:00Z ",  "2026-03-01T08:15:00+0200",  "",
      "0000-06-01T00:00:00Z",   "0001-01-01T00:30:00+01:00", "9999-12-31T23:30:00-01:00",
  };
  for (const char* text : refused) EXPECT_FALSE(Timestamp::fromInternetDateTime(text)) << text;
}

}  // namespace
}  // namespace tolvanic
