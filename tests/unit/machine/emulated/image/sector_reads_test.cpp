// Reading a run of sectors as a disk does: up to the first bad sector or the first the source
// cannot give, asking the source once.
#include "machine/emulated/image/sector_reads.h"

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "hw/sector.h"

namespace zandrel {
namespace {

struct RunCase {
  const char* name;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bad;  // closed ranges
  SectorsRead source;        // what the source answers for the sectors it is asked
  std::uint32_t asked;       // sectors asked of the source; 0: it is not asked
  SectorsRead want;
  Copy passed;               // what a read of Copy::kWhereNeeded lets the source do
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class ReadUpToUnreadableTest : public ::testing::TestWithParam<RunCase> {};

// A run of 8 sectors from sector 100 on.
TEST_P(ReadUpToUnreadableTest, StopsAtTheFirstSectorThatCannotBeReadAndSaysWhy) {
  const RunCase& c = GetParam();
  SectorRanges bad;
  for (const auto& [first, last] : c.bad) bad.Add(first, last);
  for (const Copy copy : {Copy::kAlways, Copy::kWhereNeeded}) {
    int calls = 0;
    std::uint32_t asked = 0;
    const SectorReader reader = [&](std::uint64_t lba, std::uint32_t count,
                                    std::span<std::uint8_t> out, Copy as) {
      ++calls;
      asked = count;
      EXPECT_EQ(lba, 100u);
      EXPECT_EQ(out.size(), std::size_t{count} * kSectorSize);
      EXPECT_EQ(as, copy == Copy::kAlways ? Copy::kAlways : c.passed);
      return c.source;
    };
    std::vector<std::uint8_t> out(8 * kSectorSize);
    EXPECT_EQ(ReadUpToUnreadable(reader, bad, 100, 8, out, copy), c.want);
    EXPECT_EQ(calls, c.asked == 0 ? 0 : 1) << "the source is asked once at most";
    EXPECT_EQ(asked, c.asked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReadUpToUnreadableTest,
    ::testing::Values(
        RunCase{"AllRead", {}, {8, ReadStop::kNone}, 8, {8, ReadStop::kNone}, Copy::kWhereNeeded},
        RunCase{"BadInside", {{103, 103}}, {3, ReadStop::kNone}, 3, {3, ReadStop::kBadSector},
                Copy::kAlways},
        RunCase{"BadFirst", {{90, 100}}, {}, 0, {0, ReadStop::kBadSector}, Copy::kAlways},
        RunCase{"BadAround", {{99, 99}, {108, 200}}, {8, ReadStop::kNone}, 8,
                {8, ReadStop::kNone}, Copy::kWhereNeeded},
        RunCase{"LowestOfTwo", {{106, 107}, {102, 102}}, {2, ReadStop::kNone}, 2,
                {2, ReadStop::kBadSector}, Copy::kAlways},
        RunCase{"ErrorBeforeBad", {{105, 105}}, {1, ReadStop::kReadError}, 5,
                {1, ReadStop::kReadError}, Copy::kAlways},
        RunCase{"EndOfFile", {}, {6, ReadStop::kEnd}, 8, {6, ReadStop::kEnd},
                Copy::kWhereNeeded}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST(ReadUpToUnreadable, AnEmptyRunReadsNothing) {
  const SectorReader reader = [](std::uint64_t, std::uint32_t, std::span<std::uint8_t>, Copy) {
    ADD_FAILURE() << "the source is not asked";
    return SectorsRead{};
  };
  EXPECT_EQ(ReadUpToUnreadable(reader, SectorRanges{}, 5, 0, {}), SectorsRead{});
}

}  // namespace
}  // namespace zandrel
