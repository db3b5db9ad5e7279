#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvanic {

// A point in time: seconds (with fraction) since 2001-01-01 00:00:00 UTC, the value the JSON
// forms carry. Kept as that double so a JSON round trip gives back an equal value.
struct Timestamp {
  // Seconds from 1970-01-01 to 2001-01-01.
  static constexpr double unixOffset = 978307200.0;

  double secondsSinceReferenceDate = 0;

  static constexpr Timestamp fromReferenceSeconds(double seconds) { return Timestamp{seconds}; }
  static constexpr Timestamp fromUnixSeconds(double seconds) { return Timestamp{seconds - unixOffset}; }
  static Timestamp fromSystemClock(std::chrono::system_clock::time_point point);
  static Timestamp now();

  constexpr double unixSeconds() const { return secondsSinceReferenceDate + unixOffset; }
  std::chrono::system_clock::time_point toSystemClock() const;

  constexpr Timestamp advanced(double seconds) const { return Timestamp{secondsSinceReferenceDate + seconds}; }
  constexpr double secondsSince(Timestamp other) const {
    return secondsSinceReferenceDate - other.secondsSinceReferenceDate;
  }

  // Database form: "yyyy-MM-dd HH:mm:ss.SSS" in UTC, the time floored to the millisecond
  // (one rounding rule for every conversion to text, so cursors and columns agree).
  // Throws std::out_of_range outside the years 0000 to 9999 (and for non-finite values).
  std::string databaseText() const;

  // Reads the database text form; also accepts "yyyy-MM-dd", "yyyy-MM-dd HH:mm",
  // "yyyy-MM-dd HH:mm:ss", any number of fraction digits, a "T" separator and a trailing "Z".
  // Returns nothing for any other text.
  static std::optional<Timestamp> fromDatabaseText(std::string_view text);
  // Internet date-time (RFC 3339) in whole seconds: "2026-03-01T08:15:00Z", the time floored to
  // the second. Throws std::out_of_range outside the years 0000 to 9999.
  std::string internetDateTimeText() const;
  // Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or "+hh:mm"/"-hh:mm", nothing else: no fraction,
  // no missing part, no blanks. Returns nothing for any other text, an impossible date, or one that falls before
  // 0001-01-01 or after 9999-12-31 in UTC.
  static std::optional<Timestamp> fromInternetDateTime(std::string_view text);

  // Database columns holding numbers count seconds since 1970-01-01 UTC.
  static constexpr Timestamp fromDatabaseInteger(std::int64_t unixSeconds) {
    return fromUnixSeconds(static_cast<double>(unixSeconds));
  }
  static constexpr Timestamp fromDatabaseReal(double unixSeconds) { return fromUnixSeconds(unixSeconds); }

  friend constexpr auto operator<=>(const Timestamp&, const Timestamp&) = default;
  friend constexpr bool operator==(const Timestamp&, const Timestamp&) = default;
};

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::Timestamp> {
  std::size_t operator()(const tolvanic::Timestamp& timestamp) const noexcept {
    return std::hash<double>{}(timestamp.secondsSinceReferenceDate);
  }
};
