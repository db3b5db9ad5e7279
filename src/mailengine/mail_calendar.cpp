/*
 * Calendar arithmetic in the machine's time zone: a timestamp is split into whole seconds and a
 * fraction, and the day shift edits the local fields, then puts the fraction back.
 */
#include "mailengine/mail_calendar.h"

#include <cmath>
#include <cerrno>
#include <ctime>

namespace tolvanic {

namespace {

bool localTime(Timestamp at, std::tm& out, double& fraction) {
  const double unix = at.unixSeconds();
  // Rounding down keeps the fraction non-negative before 1970 too: -0.25 becomes -1 and 0.75.
  const double whole = std::floor(unix);
  fraction = unix - whole;
  const auto seconds = static_cast<std::time_t>(whole);
  return ::localtime_r(&seconds, &out) != nullptr;
}

}  // namespace

CalendarDay localCalendarDay(Timestamp at) {
  std::tm local{};
  double fraction = 0;
  if (!localTime(at, local, fraction)) return {1970, 1, 1};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::optional<Timestamp> calendarDaysBefore(Timestamp at, int days) {
  std::tm local{};
  double fraction = 0;
  if (!localTime(at, local, fraction)) return std::nullopt;
  // May reach zero or below, which mktime normalises: 3 March minus 5 gives day -2, or 26 February
  // in a common year.
  local.tm_mday -= days;
  local.tm_isdst = -1;  // let the zone's rules say whether that day is in summer time
  errno = 0;
  const std::time_t moved = std::mktime(&local);
  // -1 is also the valid second just before 1970, so only errno, cleared above, tells a failure.
  if (moved == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  return Timestamp::fromUnixSeconds(static_cast<double>(moved) + fraction);
}

}  // namespace tolvanic
