// A disk with a partition table, end to end: the emulated PC takes its geometry from the
// table as QEMU and SeaBIOS do, for BIOS disk 1 and for an IDE position alike, and the disk
// summary and every CHS column follow it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"

namespace zandrel::e2e {
namespace {

using image::Partition;

// The partitioned disk: 20160 sectors (20 cylinders of 16 heads and 63 sectors when nothing
// is guessed), laid out as util-linux's dos+bsd.img is, in cylinders of 8 heads and 32
// sectors. The MBR's entry 1 is a FreeBSD slice from LBA 32 to 7679, which
// ends at CHS 29/7/32; QEMU guesses 78 cylinders of 8 heads and 32 sectors from it. The label
// at LBA 33 names a (32, 4096 sectors), b (4128, 3552) and c (the whole slice).
constexpr std::uint64_t kDiskSectors = 20160;

bool MakePartitionedDisk(const std::filesystem::path& path, std::string& why) {
  std::array<std::uint8_t, 512> mbr{};
  const ChsGeometry tool_geometry{78, 8, 32};
  const std::size_t entry = 0x1BE;
  mbr[entry] = 0x80;
  const auto start = image::MbrChs(32, tool_geometry);
  const auto end = image::MbrChs(7679, tool_geometry);
  std::copy(start.begin(), start.end(), mbr.begin() + entry + 1);
  mbr[entry + 4] = 0xA5;
  std::copy(end.begin(), end.end(), mbr.begin() + entry + 5);
  Store32(mbr, entry + 8, 32);
  Store32(mbr, entry + 12, 7648);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;

  std::array<Partition, disklabel::kPartitions> entries{};
  entries[0] = Partition{4096, 32, 1024, 7, 8, 16};
  entries[1] = Partition{3552, 4128, 0, 1, 0, 0};
  entries[2] = Partition{7648, 32, 0, 0, 0, 0};
  return MakeDisk(path, kDiskSectors, {{0, Bytes(mbr)}, {33, LabelSector("DOSBSD", entries)}},
                  why);
}

// Every CHS below is in 8 heads and 32 sectors: LBA 32 is 0/1/1, 4127 is 16/0/32, 4128 is
// 16/1/1 and 7679 is 29/7/32.
const Lines kLabelBlock = {
    "DOSBSD              32                            0   1  1",
    "1 07 BSDFFS         32        0     4096     2    0   1  1   16   0 32  ",
    "2 01 SWAP         4128     4096     3552     1   16   1  1   29   7 32  ",
    "3 00 UNUSED         32        0     7648     3    0   1  1   29   7 32  ",
    "",
};

// 78 x 8 x 32 = 19968 sectors, 9.75 MB rounded to 10; the scan's range is cylinders 0 to 77.
Lines Expected(const std::string& disk_word) {
  const std::string summary =
      "Disk: " + disk_word + "   Cylinders: 78   Heads: 8   Sectors: 32   MB: 10";
  return Join({Opening(), ScanStart(summary, "Start cylinder: 0   End cylinder: 77"), kLabelBlock});
}

class PartitionedDiskTest : public ZandrelTest {};

TEST_F(PartitionedDiskTest, BiosDiskTakesTheGeometryOfItsPartitionTable) {
  std::string why;
  ASSERT_TRUE(MakePartitionedDisk(ImagePath("dos+bsd.img"), why)) << why;
  ExpectRunEnded(Run({"1"}, {Disk1(ImagePath("dos+bsd.img"))}), ScreenText(Expected("1")), 0);
}

// Without the extensions the program keeps AH=08h's cylinders, one fewer than the BIOS has,
// and reads by CHS through the guessed geometry.
TEST_F(PartitionedDiskTest, ChsReadsGoThroughTheGuessedGeometry) {
  std::string why;
  ASSERT_TRUE(MakePartitionedDisk(ImagePath("dos+bsd.img"), why)) << why;
  Lines lines = Join({Opening(),
                      ScanStart("Disk: 1   Cylinders: 77   Heads: 8   Sectors: 32   MB: 10",
                                "Start cylinder: 0   End cylinder: 76"),
                      kLabelBlock});
  ExpectRunEnded(Run({"1"}, {Disk1(ImagePath("dos+bsd.img"), "noext")}), ScreenText(lines), 0);
}

TEST_F(PartitionedDiskTest, IdeDeviceTakesTheGeometryOfItsPartitionTable) {
  std::string why;
  ASSERT_TRUE(MakePartitionedDisk(ImagePath("dos+bsd.img"), why)) << why;
  ASSERT_TRUE(MakeDisk(ImagePath("bios.img"), 2048, {}, why)) << why;
  ExpectRunEnded(Run({"SS"}, {Disk1(ImagePath("bios.img")),
                              {"ZANDREL_SS", ImagePath("dos+bsd.img").string()}}),
                 ScreenText(Expected("SS")), 0);
}

// Disks partitioned as a current tool does it: one entry from LBA 2048 to the end, its end
// CHS the cap 1023/254/63 of 255 heads. Up to 131072 physical tracks the BIOS translates them
// LARGE, beyond it LBA; the device keeps 16 heads and the program's own translation.
TEST_F(PartitionedDiskTest, TheSummaryFollowsTheTranslationOfEachSize) {
  struct Case {
    std::uint64_t sectors;
    bool table;
    std::string bios_summary;  // after "Disk: 1"
    std::string ide_summary;   // after "Disk: PM"
  };
  const Case cases[] = {
      // LARGE: 1040/16/63 -> 520/32/63; AH=08h 519, the extensions' total gives 520.
      {1048576, true, "Cylinders: 520   Heads: 32   Sectors: 63   MB: 512",
       "Cylinders: 520   Heads: 32   Sectors: 63   MB: 512"},
      // The same size without a table: LBA, 1024/16/63, raised to 1040 by the total.
      {1048576, false, "Cylinders: 1040   Heads: 16   Sectors: 63   MB: 512",
       "Cylinders: 520   Heads: 32   Sectors: 63   MB: 512"},
      // LARGE: 2080/16/63 -> 520/64/63.
      {2097152, true, "Cylinders: 520   Heads: 64   Sectors: 63   MB: 1024",
       "Cylinders: 520   Heads: 64   Sectors: 63   MB: 1024"},
      // LARGE: 4161/16/63 -> 520/128/63; 4193280 sectors are 2047.5 MB, rounded to even.
      {4194304, true, "Cylinders: 520   Heads: 128   Sectors: 63   MB: 2048",
       "Cylinders: 520   Heads: 128   Sectors: 63   MB: 2048"},
      // LBA: 16383 x 16 tracks are too many for LARGE; 1024/255/63, raised to 1044. The
      // device's capacity gives 16644 cylinders of 16 heads: 1044 of 255.
      {16777216, true, "Cylinders: 1044   Heads: 255   Sectors: 63   MB: 8189",
       "Cylinders: 1044   Heads: 255   Sectors: 63   MB: 8189"},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + (c.table ? " with a table" : " without"));
    const std::filesystem::path path = ImagePath("sized" + std::to_string(++made) + ".img");
    std::array<std::uint8_t, 512> mbr{};
    const std::vector<std::uint8_t> end_chs = {0xFE, 0xFF, 0xFF};
    mbr[0x1BE + 4] = 0x83;
    std::copy(end_chs.begin(), end_chs.end(), mbr.begin() + 0x1BE + 5);
    Store32(mbr, 0x1BE + 8, 2048);
    Store32(mbr, 0x1BE + 12, static_cast<std::uint32_t>(c.sectors - 2048));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::string why;
    std::vector<Placement> placements;
    if (c.table) placements.push_back({0, Bytes(mbr)});
    ASSERT_TRUE(MakeDisk(path, c.sectors, placements, why)) << why;
    const std::string range = "Start cylinder: 0   End cylinder: 0";
    ExpectRunEnded(Run({"1", "0", "0"}, {Disk1(path)}),
                   ScreenText(Join({Opening(), ScanStart("Disk: 1   " + c.bios_summary, range),
                                    {kNoLabels}})),
                   0);
    ExpectRunEnded(Run({"PM", "0", "0"}, {Disk1(path),
                                          {"ZANDREL_PM", path.string()}}),
                   ScreenText(Join({Opening(), ScanStart("Disk: PM   " + c.ide_summary, range),
                                    {kNoLabels}})),
                   0);
  }
}

}  // namespace
}  // namespace zandrel::e2e
