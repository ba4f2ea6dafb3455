// Runs zandrel on disk images that util-linux fdisk and makefs made (tests/fixtures) and
// compares the whole screen output with the report written by hand from the tools' own account
// of those disks (tests/fixtures/real-tool-fixtures.txt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"

namespace zandrel::e2e {
namespace {

// The write time of every superblock: makefs -T 1600000000, 2020-09-13 12:26:40 UTC.
const std::string kWriteTime = "write time: 2020.09.13  12:26:40";

struct RealToolCase {
  std::string name;     // the test's name
  std::string fixture;  // a gzip file in tests/fixtures
  std::string options;  // appended to the disk variable's path
  Lines report;         // the expected screen lines
  std::string errors;   // the expected standard error
};

// Names the case in test listings.
void PrintTo(const RealToolCase& test_case, std::ostream* os) { *os << test_case.name; }

// bsd-slice.img: 53424 sectors. MBR partition 1 (a5) starts at LBA 63; fdisk put the BSD label
// into its second sector, LBA 64, with an empty type name and the entries a 63+32768 4.2BSD,
// b 32831+4096 swap, c 63+53361 unused, d 0+48195 unused (fdisk's whole disk of 3 cylinders of
// 255 x 63), e 36927+16497 4.2BSD. Partition a holds makefs's UFS1 (fs_size 32768, fs_bsize
// 4096, fs_sblkno 32, fs_sbsize 1536, no mount point) with its superblock 16 sectors in and
// backups at its sectors 32 and 27328, that is LBAs 79 to 81, 95 to 97 and 27391 to 27393;
// e holds a UFS2, which has no UFS1 magic and is not listed; its superblock, 16 sectors in
// (LBA 36943), and the copy of its cylinder group 0 (LBA 36959, the same fs_id and size) give
// one note on standard error. The scan stops 3000 sectors before the end, at LBA 50424.
const std::string kBsdSliceNotes =
    "zandrel: LBA 36943: a UFS2 superblock (the report lists UFS1 only)\n";
const Lines kSliceSuperblockFields = {
    "size * 2                                   65536",
    "size:   number of blocks in fs             32768",
    "bsize:  size of basic blocks in fs          4096",
    "sblkno: addr of super-block in filesys        32",
    "sbsize: actual size of super block          1536",
    "mount: ",
    kWriteTime,
    "",
};

// The BIOS's own geometry for 53424 sectors: 53 cylinders of 16 heads x 63 sectors (1008 a
// cylinder, 26.09 MB); less than 100 cylinders, so no progress line.
const Lines kBsdSliceReport = Join({
    Opening(),
    ScanStart("Disk: 1   Cylinders: 53   Heads: 16   Sectors: 63   MB: 26",
              "Start cylinder: 0   End cylinder: 52"),
    {
        // The label describes the slice from LBA 63, CHS 0/1/1.
        "                    63                            0   1  1",
        "1 07 BSDFFS         63        0    32768    16    0   1  1   32   9  8  ",
        "2 01 SWAP        32831    32768     4096     2   32   9  9   36  10  9  ",
        "3 00 UNUSED         63        0    53361    26    0   1  1   52  15 63  ",
        "4 00 UNUSED          0      -63    48195    23    0   0  1   47  12 63  ",
        "5 07 BSDFFS      36927    36864    16497     8   36  10 10   52  15 63  ",
        "",
        "Superblock location minus 16:         63          0   1  1",
    },
    kSliceSuperblockFields,
    {
        "Location of similar minus 16:         79          0   1 17",
        "",
        "Location of similar minus 16:      27375         27   2 34",
        "",
    },
});

// The same disk with a BIOS geometry of 424 cylinders of 2 heads x 63 sectors (126 a
// cylinder): the CHS columns change, and a progress line falls on every 12600 sectors up to
// LBA 37800, the last with a whole interval before the end of the range.
const Lines kBsdSliceTwoHeadsReport = Join({
    Opening(),
    ScanStart("Disk: 1   Cylinders: 424   Heads: 2   Sectors: 63   MB: 26",
              "Start cylinder: 0   End cylinder: 423"),
    {
        "                    63                            0   1  1",
        "1 07 BSDFFS         63        0    32768    16    0   1  1  260   1  8  ",
        "2 01 SWAP        32831    32768     4096     2  260   1  9  293   0  9  ",
        "3 00 UNUSED         63        0    53361    26    0   1  1  423   1 63  ",
        "4 00 UNUSED          0      -63    48195    23    0   0  1  382   0 63  ",
        "5 07 BSDFFS      36927    36864    16497     8  293   0 10  423   1 63  ",
        "",
        "Superblock location minus 16:         63          0   1  1",
    },
    kSliceSuperblockFields,
    {
        "Location of similar minus 16:         79          0   1 17",
        "",
        "     Searched                                   100   0  1",
        "     Searched                                   200   0  1",
        "Location of similar minus 16:      27375        217   0 34",
        "",
        "     Searched                                   300   0  1",
    },
});

// bare-ufs1.img: a 4 MiB UFS1 from makefs and nothing else (8192 sectors: 8 cylinders of
// 16 x 63, 3.94 MB). fs_size 4096, fs_bsize 8192, fs_sblkno 16, fs_sbsize 2048; superblock in
// LBAs 16 to 18, the lowest place a superblock is looked for, and its backup at LBA 32.
const Lines kBareUfs1Report = Join({
    Opening(),
    ScanStart("Disk: 1   Cylinders: 8   Heads: 16   Sectors: 63   MB: 4",
              "Start cylinder: 0   End cylinder: 7"),
    {
        "Superblock location minus 16:          0          0   0  1",
        "size * 2                                    8192",
        "size:   number of blocks in fs              4096",
        "bsize:  size of basic blocks in fs          8192",
        "sblkno: addr of super-block in filesys        16",
        "sbsize: actual size of super block          2048",
        "mount: ",
        kWriteTime,
        "",
        "Location of similar minus 16:         16          0   0 17",
        "",
        kNoLabels,
    },
});

class RealToolTest : public ZandrelTest, public ::testing::WithParamInterface<RealToolCase> {};

TEST_P(RealToolTest, ReportsWhatTheToolsWrote) {
  const std::filesystem::path packed =
      std::filesystem::path(REAL_TOOL_FIXTURES) / (GetParam().fixture + ".gz");
  ASSERT_TRUE(std::filesystem::exists(packed)) << packed;
  const std::filesystem::path image = ImagePath(GetParam().fixture);
  const std::string unpack = "gzip -dc '" + packed.string() + "' > '" + image.string() + "'";
  ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;

  const RunResult result =
      Run({"1"}, {{"ZANDREL_DISK1", image.string() + GetParam().options}});

  ASSERT_TRUE(result.ran) << ::testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, ScreenText(GetParam().report));
  EXPECT_EQ(result.err, GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealToolTest,
    ::testing::Values(
        RealToolCase{"BsdSlice", "bsd-slice.img", "", kBsdSliceReport, kBsdSliceNotes},
        RealToolCase{"BsdSliceTwoHeads", "bsd-slice.img", ",chs=424/2/63",
                     kBsdSliceTwoHeadsReport, kBsdSliceNotes},
        RealToolCase{"BareUfs1", "bare-ufs1.img", "", kBareUfs1Report, ""}),
    [](const ::testing::TestParamInfo<RealToolCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zandrel::e2e
