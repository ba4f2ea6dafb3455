// The project's sample disk (zandrel-image sample, 64 MiB), scanned whole as BIOS disk 1.
#include <string>

#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"

namespace zandrel::e2e {
namespace {

// The disk is 131072 sectors: 130 cylinders of 16 heads and 63 sectors, read up to LBA 128039.
// Its slice starts at 63 with the label at 64; file system a has its primary superblock at 79,
// its group 0 backup at 95 and copies of that backup at 8287, 16479 and 24671; file system e
// likewise at 49231, 49247 and every 8192 sectors from 57439 to 122975.
const Lines kSampleReport = Join({
    Opening(),
    ScanStart("Disk: 1   Cylinders: 130   Heads: 16   Sectors: 63   MB: 64",
              "Start cylinder: 0   End cylinder: 129"),
    {
        "ZANDREL IMAGE       63                            0   1  1",
        "1 07 BSDFFS         63        0    32768    16    0   1  1   32   9  8  ",
        "2 01 SWAP        32831    32768    16384     8   32   9  9   48  13 12  ",
        "3 00 UNUSED         63        0   131009    63    0   1  1  130   0 32  ",
        "5 07 BSDFFS      49215    49152    81857    39   48  13 13  130   0 32  ",
        "",
        "Superblock location minus 16:         63          0   1  1",
        "size * 2                                   16384",
        "size:   number of blocks in fs              8192",
        "bsize:  size of basic blocks in fs         16384",
        "sblkno: addr of super-block in filesys         8",
        "sbsize: actual size of super block          2048",
        "mount: /",
        "write time: 2026.10.14  09:30:00",
        "",
        "Superblock location minus 16:         79          0   1 17",
        "size * 2                                   16384",
        "size:   number of blocks in fs              8192",
        "bsize:  size of basic blocks in fs         16384",
        "sblkno: addr of super-block in filesys         8",
        "sbsize: actual size of super block          2048",
        "mount: ",
        "write time: 2026.10.14  09:00:00",
        "",
        "Location of similar minus 16:       8271          8   3 19",
        "",
        "Location of similar minus 16:      16463         16   5 21",
        "",
        "Location of similar minus 16:      24655         24   7 23",
        "",
        "Superblock location minus 16:      49215         48  13 13",
        "size * 2                                   40928",
        "size:   number of blocks in fs             20464",
        "bsize:  size of basic blocks in fs         16384",
        "sblkno: addr of super-block in filesys         8",
        "sbsize: actual size of super block          2048",
        "mount: /usr",
        "write time: 2026.10.14  09:45:00",
        "",
        "Superblock location minus 16:      49231         48  13 29",
        "size * 2                                   40928",
        "size:   number of blocks in fs             20464",
        "bsize:  size of basic blocks in fs         16384",
        "sblkno: addr of super-block in filesys         8",
        "sbsize: actual size of super block          2048",
        "mount: ",
        "write time: 2026.10.14  09:00:30",
        "",
        "Location of similar minus 16:      57423         56  15 31",
        "",
        "Location of similar minus 16:      65615         65   1 33",
        "",
        "Location of similar minus 16:      73807         73   3 35",
        "",
        "Location of similar minus 16:      81999         81   5 37",
        "",
        "Location of similar minus 16:      90191         89   7 39",
        "",
        "Location of similar minus 16:      98383         97   9 41",
        "",
        "Location of similar minus 16:     106575        105  11 43",
        "",
        "Location of similar minus 16:     114767        113  13 45",
        "",
        "Location of similar minus 16:     122959        121  15 47",
        "",
    },
});

class SampleDiskTest : public ZandrelTest {};

TEST_F(SampleDiskTest, WholeDiskScanWithReportFile) {
  const RunResult made = RunImageTool({"sample", ImagePath("sample.img").string()}, WorkFolder());
  ASSERT_TRUE(made.ran && made.exit_code == 0) << testing::PrintToString(made);

  const RunResult result = Run({"1", "SAMPLE.TXT"}, {Disk1(ImagePath("sample.img"))});
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, ScreenText(kSampleReport) + "Output logged to SAMPLE.TXT\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadWholeFile(WorkFolder() / "SAMPLE.TXT"), FileText(kSampleReport));
}

}  // namespace
}  // namespace zandrel::e2e
