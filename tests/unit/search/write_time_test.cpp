// Superblock time stamps as calendar text.
#include "search/write_time.h"

#include <gtest/gtest.h>

namespace zandrel {
namespace {

TEST(WriteTimeText, CalendarDatesAndTimes) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {1, "1970.01.01  00:00:01"},          {86399, "1970.01.01  23:59:59"},
      {86400, "1970.01.02  00:00:00"},      {68212800, "1972.02.29  12:00:00"},
      {68256000, "1972.03.01  00:00:00"},   {99705600, "1973.02.28  00:00:00"},
      {99792000, "1973.03.01  00:00:00"},   {951782400, "2000.02.29  00:00:00"},
      {951868800, "2000.03.01  00:00:00"},  {1609459199, "2020.12.31  23:59:59"},
      // Years after 2020 keep their true date.
      {1609459200, "2021.01.01  00:00:00"}, {1709208000, "2024.02.29  12:00:00"},
      {1798761599, "2026.12.31  23:59:59"}, {1791970200, "2026.10.14  09:30:00"},
      {2145916799, "2037.12.31  23:59:59"}, {2145916800, "2038.01.01  00:00:00"},
      {2147483647, "2038.01.19  03:14:07"},
      // No conversion at 0 and below: the number with its sign place.
      {0, " 0"},                            {-5, "-5"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& [t, text] : cases) EXPECT_EQ(WriteTimeText(t), text) << t;
}

TEST(DateToSeconds, CountsFrom1970AndWraps) {
  EXPECT_EQ(DateToSeconds(1970, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(DateToSeconds(1972, 3, 1, 0, 0, 0), 68256000);
  EXPECT_EQ(DateToSeconds(2038, 1, 19, 3, 14, 7), 2147483647);
  // A moment past the signed 32-bit range wraps as the PC's arithmetic does.
  EXPECT_EQ(DateToSeconds(2038, 1, 19, 3, 14, 8), -2147483647 - 1);
}

TEST(SecondsToDate, SixValues) {
  const CalendarTime at = SecondsToDate(68212800);
  EXPECT_EQ(at.Year, 1972);
  EXPECT_EQ(at.Month, 2);
  EXPECT_EQ(at.Day, 29);
  EXPECT_EQ(at.Hour, 12);
  EXPECT_EQ(at.Minute, 0);
  EXPECT_EQ(at.Second, 0);
}

}  // namespace
}  // namespace zandrel
