#include "common/timestamp.h"

#include <cmath>
#include <stdexcept>

namespace tolvanic {
namespace {

using namespace std::chrono;

constexpr std::int64_t kMillisPerDay = 86'400'000;
// 0000-01-01 and 10000-01-01 in milliseconds since 1970.
constexpr double kFirstMillis = -62'167'219'200'000.0;
constexpr double kEndMillis = 253'402'300'800'000.0;
// 0001-01-01 and 10000-01-01 in seconds since 1970.
constexpr std::int64_t kFirstInternetSeconds = -62'135'596'800;
constexpr std::int64_t kEndInternetSeconds = 253'402'300'800;

// Reads exactly `count` decimal digits at `pos`.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

// Writes `value` (not negative, fewer than `count` + 1 digits) as exactly `count` decimal digits at `out`.
void writeDigits(char* out, int count, std::int64_t value) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Seconds since 1970 of a UTC calendar time; nothing for an impossible one.
std::optional<std::int64_t> unixSecondsOf(int year, int month, int day, int hour, int minute, int second) {
  year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                      std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::int64_t days = sys_days{date}.time_since_epoch().count();
  return days * 86'400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

Timestamp Timestamp::fromSystemClock(system_clock::time_point point) {
  return fromUnixSeconds(duration<double>(point.time_since_epoch()).count());
}

Timestamp Timestamp::now() { return fromSystemClock(system_clock::now()); }

system_clock::time_point Timestamp::toSystemClock() const {
  return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(unixSeconds())));
}

std::string Timestamp::databaseText() const {
  // Floor to the millisecond, but a value within float noise of a whole millisecond (as text
  // read back from the database is) keeps that millisecond.
  double scaled = unixSeconds() * 1000.0;
  // Four-digit years only, so that the texts also sort in time order.
  if (!(scaled >= kFirstMillis && scaled < kEndMillis))
    throw std::out_of_range("Point in time outside the years 0000 to 9999 has no database text");
  double nearest = std::round(scaled);
  auto millis = static_cast<std::int64_t>(std::abs(scaled - nearest) < 1e-3 ? nearest : std::floor(scaled));
  std::int64_t days = millis / kMillisPerDay;
  std::int64_t rest = millis % kMillisPerDay;
  if (rest < 0) {
    rest += kMillisPerDay;
    --days;
  }
  const year_month_day date{sys_days{std::chrono::days{days}}};
  // Written digit by digit: formatting through printf cost a sixth of reconciling an unchanged mailbox.
  std::string text(23, '\0');
  writeDigits(text.data(), 4, static_cast<int>(date.year()));
  text[4] = '-';
  writeDigits(text.data() + 5, 2, static_cast<unsigned>(date.month()));
  text[7] = '-';
  writeDigits(text.data() + 8, 2, static_cast<unsigned>(date.day()));
  text[10] = ' ';
  writeDigits(text.data() + 11, 2, rest / 3'600'000);
  text[13] = ':';
  writeDigits(text.data() + 14, 2, rest / 60'000 % 60);
  text[16] = ':';
  writeDigits(text.data() + 17, 2, rest / 1000 % 60);
  text[19] = '.';
  writeDigits(text.data() + 20, 3, rest % 1000);
  return text;
}

std::optional<Timestamp> Timestamp::fromDatabaseText(std::string_view text) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !readDigits(text, pos, 2, day))
    return std::nullopt;
  double fraction = 0;
  if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) {
    ++pos;
    if (!readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute))
      return std::nullopt;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!readDigits(text, pos, 2, second)) return std::nullopt;
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        std::int64_t digits = 0;
        double scale = 1;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          if (pos - start < 9) {
            digits = digits * 10 + (text[pos] - '0');
            scale *= 10;
          }
          ++pos;
        }
        if (pos == start) return std::nullopt;
        fraction = static_cast<double>(digits) / scale;
      }
    }
    if (pos < text.size() && text[pos] == 'Z') ++pos;
  }
  if (pos != text.size()) return std::nullopt;
  auto wholeSeconds = unixSecondsOf(year, month, day, hour, minute, second);
  if (!wholeSeconds) return std::nullopt;
  return fromUnixSeconds(static_cast<double>(*wholeSeconds) + fraction);
}

std::string Timestamp::internetDateTimeText() const {
  // The database text cut to whole seconds: "yyyy-MM-dd HH:mm:ss" of "yyyy-MM-dd HH:mm:ss.SSS".
  std::string text = databaseText().substr(0, 19);
  text[10] = 'T';
  return text + "Z";
}

std::optional<Timestamp> Timestamp::fromInternetDateTime(std::string_view text) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
      !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
      !expect(text, pos, ':') || !readDigits(text, pos, 2, second))
    return std::nullopt;
  int offsetSeconds = 0;
  if (expect(text, pos, 'Z')) {
    // UTC
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos++] == '-' ? -1 : 1;
    int offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, ':') || !readDigits(text, pos, 2, offsetMinutes) ||
        offsetHours > 23 || offsetMinutes > 59)
      return std::nullopt;
    offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  auto wholeSeconds = unixSecondsOf(year, month, day, hour, minute, second);
  if (!wholeSeconds) return std::nullopt;
  // In UTC within the years 0001 to 9999, so that the text it gives back is of the same form.
  const std::int64_t utc = *wholeSeconds - offsetSeconds;
  if (utc < kFirstInternetSeconds || utc >= kEndInternetSeconds) return std::nullopt;
  return fromUnixSeconds(static_cast<double>(utc));
}

}  // namespace tolvanic
