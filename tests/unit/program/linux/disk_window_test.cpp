// Where each window of a whole-disk search lies.
#include "program/linux/disk_window.h"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

constexpr std::uint64_t kFourTib = std::uint64_t{1} << 33;
constexpr std::uint64_t kCylinder = 255 * 63;

TEST(NextWindow, EachWindowBeginsWhereTheOneBeforeSearchedUpTo) {
  struct Case {
    Window done;
    std::int64_t searched_last;
    std::uint64_t disk;
    std::uint64_t window;
    std::optional<Window> next;
  };
  const Case cases[] = {
      // Far from the end: a full window from the last LBA searched.
      {{0, kWindowSectors}, 2147469810, kFourTib, kWindowSectors, Window{2147469810, kWindowSectors}},
      // Near the end: 1024 whole cylinders ending at the disk's end, reaching back past it.
      {{6442409430, kWindowSectors}, 8589000000, kFourTib, kWindowSectors,
       Window{kFourTib - 1024 * kCylinder, 1024 * kCylinder}},
      // More left than 1024 cylinders: as many whole cylinders as reach back to it.
      {{6442409430, kWindowSectors}, 8000000000, kFourTib, kWindowSectors,
       Window{kFourTib - 36722 * kCylinder, 36722 * kCylinder}},
      // More left than whole cylinders of a window hold: a full window at the disk's end.
      {{6442409430, kWindowSectors}, 6442454592, kFourTib, kWindowSectors,
       Window{kFourTib - kWindowSectors, kWindowSectors}},
      // A window too small for 1024 such cylinders: a full one, at the disk's end at last.
      {{96000, 100000}, 192000, 300000, 100000, Window{192000, 100000}},
      {{192000, 100000}, 288000, 300000, 100000, Window{200000, 100000}},
      // The window before reached the disk's end, or its search never got past its LBA 0.
      {{kFourTib - kWindowSectors, kWindowSectors}, 8589920754, kFourTib, kWindowSectors, std::nullopt},
      {{1000, kWindowSectors}, 1000, kFourTib, kWindowSectors, std::nullopt},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.searched_last);
    const std::optional<Window> next =
        NextWindow(test_case.done, test_case.searched_last, test_case.disk, test_case.window);
    EXPECT_EQ(next, test_case.next);
    if (next) {
      EXPECT_LE(next->from, static_cast<std::uint64_t>(test_case.searched_last));
      EXPECT_LE(next->from + next->sectors, test_case.disk);
    }
  }
}

}  // namespace
}  // namespace zandrel
