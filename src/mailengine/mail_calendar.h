#pragma once

#include <optional>

#include "common/timestamp.h"

namespace tolvanic {

struct CalendarDay {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};

// The calendar day `at` falls on in the machine's current time zone (what UID SEARCH SINCE sends).
CalendarDay localCalendarDay(Timestamp at);

// `days` calendar days before `at`, at the same clock time in the current time zone (across a daylight-saving
// change the distance is not days × 24 hours); nullopt when the calendar cannot say.
std::optional<Timestamp> calendarDaysBefore(Timestamp at, int days);

}  // namespace tolvanic
