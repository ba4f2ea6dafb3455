// Superblock time stamps (seconds since 1970-01-01 00:00:00, universal time) as calendar text.
#pragma once

#include <cstdint>
#include <string>

namespace zandrel {

// Seconds since 1970-01-01 00:00:00 of the given moment, in wrapping 32-bit arithmetic.
// Leap years are the years divisible by 4 (exact from 1901 to 2099). Month is 1 to 12.
std::int32_t DateToSeconds(std::int32_t year, std::int32_t month, std::int32_t day,
                           std::int32_t hour, std::int32_t minute, std::int32_t second);

// A moment of the calendar, month and day counted from 1.
struct CalendarTime {
  std::int32_t Year = 0;
  std::int32_t Month = 0;
  std::int32_t Day = 0;
  std::int32_t Hour = 0;
  std::int32_t Minute = 0;
  std::int32_t Second = 0;
  bool operator==(const CalendarTime&) const = default;
};

// The calendar date and time of `seconds` (greater than 0): every positive signed 32-bit
// time stamp, up to 2038-01-19 03:14:07, gives its true date.
CalendarTime SecondsToDate(std::int32_t seconds);

// "2026.10.14  09:30:00" for a time stamp above 0; the number with its sign place (" 0",
// "-5") otherwise.
std::string WriteTimeText(std::int32_t seconds);

}  // namespace zandrel
