// Time stamp conversion, by a search from the top down.
#include "search/write_time.h"

#include <array>

#include "base/number_text.h"
#include "report/field_format.h"

namespace zandrel {
namespace {

// Counts for a year without a leap day, indexed by month - 1. SecondsAt adds the leap day itself.
constexpr std::array<std::int64_t, 12> kDaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                           181, 212, 243, 273, 304, 334};

// The last year whose every moment fits a positive signed 32-bit time stamp's range.
constexpr std::int32_t kLastYear = 2038;
// Also the fallback year when the search in SecondsToDate finds no match.
constexpr std::int32_t kFirstYear = 1970;

// Exact, so that the search never meets a wrapped value in 2038.
std::int64_t SecondsAt(std::int64_t y, std::int64_t m, std::int64_t d, std::int64_t h,
                       std::int64_t mi, std::int64_t s) {
  // (y - 1969) / 4 counts the leap days of the years before y: 0 for 1972, 1 for 1973. For
  // 1972-03-01 the sum is 730 + 0 + 59 + 1 = 790.
  std::int64_t days = 365 * (y - 1970) + (y - 1969) / 4 + kDaysBeforeMonth[m - 1] + d;
  // The leap day of the year itself counts only from March on: 1972-03-01 becomes 791, and the
  // next line takes off 1 because days count from 1.
  if (m > 2 && y % 4 == 0) ++days;
  return (days - 1) * 86400 + h * 3600 + mi * 60 + s;
}

}  // namespace

std::int32_t DateToSeconds(std::int32_t year, std::int32_t month, std::int32_t day,
                           std::int32_t hour, std::int32_t minute, std::int32_t second) {
  // Going through the unsigned type wraps modulo 2^32: one second after 2038-01-19 03:14:07 gives
  // -2147483648.
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(SecondsAt(year, month, day, hour, minute, second)));
}

CalendarTime SecondsToDate(std::int32_t seconds) {
  const std::int64_t t = seconds;
  CalendarTime at{kFirstYear, 1, 1, 0, 0, 0};
  // The first year from the top that does not begin after t is the one holding it. The month and
  // day searches narrow it down the same way, each relying on the part found before.
  for (std::int32_t y = kLastYear; y >= kFirstYear; --y) {
    if (SecondsAt(y, 1, 1, 0, 0, 0) <= t) {
      at.Year = y;
      break;
    }
  }
  for (std::int32_t m = 12; m >= 1; --m) {
    if (SecondsAt(at.Year, m, 1, 0, 0, 0) <= t) {
      at.Month = m;
      break;
    }
  }
  // Starting at 31 suits short months too: April 31 computes as May 1, which lies after t because
  // the month search has already ruled May out.
  for (std::int32_t d = 31; d >= 1; --d) {
    if (SecondsAt(at.Year, at.Month, d, 0, 0, 0) <= t) {
      at.Day = d;
      break;
    }
  }
  // Less than a day remains here, so the hour comes out between 0 and 23.
  const std::int64_t rest = t - SecondsAt(at.Year, at.Month, at.Day, 0, 0, 0);
  at.Hour = static_cast<std::int32_t>(rest / 3600);
  at.Minute = static_cast<std::int32_t>((rest - at.Hour * 3600LL) / 60);
  at.Second = static_cast<std::int32_t>(rest - at.Hour * 3600LL - at.Minute * 60LL);
  return at;
}

std::string WriteTimeText(std::int32_t seconds) {
  // Zero and negative stamps must not reach SecondsToDate, which expects a value above 0.
  if (seconds <= 0) return NumberText(seconds);
  const CalendarTime at = SecondsToDate(seconds);
  return FieldZero(at.Year, 4) + "." + FieldZero(at.Month, 2) + "." + FieldZero(at.Day, 2) + "  " +
         FieldZero(at.Hour, 2) + ":" + FieldZero(at.Minute, 2) + ":" + FieldZero(at.Second, 2);
}

}  // namespace zandrel
