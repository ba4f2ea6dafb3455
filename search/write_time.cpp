// Time stamp conversion, by a search from the top down.
#include "search/write_time.h"

#include <array>

#include "report/number_text.h"
#include "search/field_format.h"

namespace zandrel {
namespace {

constexpr std::array<std::int64_t, 12> kDaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                           181, 212, 243, 273, 304, 334};

// The last year whose every moment fits a positive signed 32-bit time stamp's range.
constexpr std::int32_t kLastYear = 2038;
constexpr std::int32_t kFirstYear = 1970;

// Exact, so that the search never meets a wrapped value in 2038.
std::int64_t SecondsAt(std::int64_t y, std::int64_t m, std::int64_t d, std::int64_t h,
                       std::int64_t mi, std::int64_t s) {
  std::int64_t days = 365 * (y - 1970) + (y - 1969) / 4 + kDaysBeforeMonth[m - 1] + d;
  if (m > 2 && y % 4 == 0) ++days;
  return (days - 1) * 86400 + h * 3600 + mi * 60 + s;
}

}  // namespace

std::int32_t DateToSeconds(std::int32_t year, std::int32_t month, std::int32_t day,
                           std::int32_t hour, std::int32_t minute, std::int32_t second) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(SecondsAt(year, month, day, hour, minute, second)));
}

void SecondsToDate(std::int32_t seconds, std::int32_t& year, std::int32_t& month,
                   std::int32_t& day, std::int32_t& hour, std::int32_t& minute,
                   std::int32_t& second) {
  const std::int64_t t = seconds;
  year = kFirstYear;
  for (std::int32_t y = kLastYear; y >= kFirstYear; --y) {
    if (SecondsAt(y, 1, 1, 0, 0, 0) <= t) {
      year = y;
      break;
    }
  }
  month = 1;
  for (std::int32_t m = 12; m >= 1; --m) {
    if (SecondsAt(year, m, 1, 0, 0, 0) <= t) {
      month = m;
      break;
    }
  }
  day = 1;
  for (std::int32_t d = 31; d >= 1; --d) {
    if (SecondsAt(year, month, d, 0, 0, 0) <= t) {
      day = d;
      break;
    }
  }
  const std::int64_t rest = t - SecondsAt(year, month, day, 0, 0, 0);
  hour = static_cast<std::int32_t>(rest / 3600);
  minute = static_cast<std::int32_t>((rest - hour * 3600LL) / 60);
  second = static_cast<std::int32_t>(rest - hour * 3600LL - minute * 60LL);
}

std::string WriteTimeText(std::int32_t seconds) {
  if (seconds <= 0) return NumberText(seconds);
  std::int32_t year, month, day, hour, minute, second;
  SecondsToDate(seconds, year, month, day, hour, minute, second);
  return FieldZero(year, 4) + "." + FieldZero(month, 2) + "." + FieldZero(day, 2) + "  " +
         FieldZero(hour, 2) + ":" + FieldZero(minute, 2) + ":" + FieldZero(second, 2);
}

}  // namespace zandrel
