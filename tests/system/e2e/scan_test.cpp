// The scan, end to end: disk summary, range line, label blocks and superblock blocks, progress
// lines, the end guard, unreadable sectors, the BIOS's CHS path, and a block device.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"
#include "tests/support/required.h"

namespace zandrel::e2e {
namespace {

using image::Partition;

// The label disk: 20160 sectors, which the BIOS shows as 20 cylinders of 16 heads and 63
// sectors (1008 sectors a cylinder). It holds
// - at LBA 64 a label named "SCSI" with entries 1, 2, 3, 5, 6, 7 and 8 used (4 empty);
//   entry 7 is too large for the Num and CHS columns; entry 6 starts at 7FFFFF00h and ends
//   past 2^31, so its last sector wraps to -2147483393 in 32-bit arithmetic (-2130439/-13/-61);
// - an FFS superblock in LBAs 79-81 (so its location minus 16 is 63) and a byte-for-byte copy
//   of it in LBAs 1998-2000;
// - at LBA 17159, the last one a whole-disk scan reads (20159 - 3000), a label with a 16-letter
//   name holding a tab and no used entry;
// - at LBA 17160 a label the end guard keeps the scan from.
constexpr std::uint64_t kLabelDiskSectors = 20160;

bool MakeLabelDisk(const std::filesystem::path& path, std::string& why) {
  std::array<Partition, disklabel::kPartitions> entries{};
  entries[0] = Partition{8000, 63, 2048, 7, 8, 16};
  entries[1] = Partition{2048, 8063, 0, 1, 0, 0};
  entries[2] = Partition{20097, 63, 0, 0, 0, 0};
  entries[4] = Partition{2047, 10111, 0, 8, 0, 0};
  entries[5] = Partition{0x200, 0x7FFFFF00, 0, 7, 0, 0};
  entries[6] = Partition{2000000000, 12158, 0, 200, 0, 0};
  entries[7] = Partition{100, 12158, 0, 15, 0, 0};
  image::Superblock superblock;
  superblock.fs_sblkno = 16;
  superblock.fs_time = 951782400;  // 2000-02-29 00:00:00
  superblock.fs_size = 10000;
  superblock.fs_bsize = 16384;
  superblock.fs_sbsize = 2048;
  superblock.fs_fsmnt = "/usr";
  const std::vector<std::uint8_t> superblock_bytes = Bytes(image::MakeSuperblock(superblock));
  return MakeDisk(path, kLabelDiskSectors,
                  {{64, LabelSector("SCSI", entries)},
                   {79, superblock_bytes},
                   {1998, superblock_bytes},
                   {17159, LabelSector("ABCDEFGH\tJKLMNOP")},
                   {17160, LabelSector("GUARD")}},
                  why);
}

const Lines kScsiLabelBlock = {
    "SCSI                63                            0   1  1",
    "1 07 BSDFFS         63        0     8000     3    0   1  1    7  15 62  ",
    "2 01 SWAP         8063     8000     2048     1    7  15 63   10   0 31  ",
    "3 00 UNUSED         63        0    20097     9    0   1  1   19  15 63  ",
    "5 08             10111    10048     2047     0   10   0 32   12   0 62  ",
    "6 07 BSDFFS        ---      ---      512     0  ---  13 62  --- -13-61  ",
    "7 C8             12158    12095      ---976562   12   0 63  ---   0 46  ",
    "8 0F HFS         12158    12095      100     0   12   0 63   12   2 36  ",
    "",
};

const Lines kSuperblockBlocks = {
    "Superblock location minus 16:         63          0   1  1",
    "size * 2                                   20000",
    "size:   number of blocks in fs             10000",
    "bsize:  size of basic blocks in fs         16384",
    "sblkno: addr of super-block in filesys        16",
    "sbsize: actual size of super block          2048",
    "mount: /usr",
    "write time: 2000.02.29  00:00:00",
    "",
    "Location of similar minus 16:       1982          1  15 30",
    "",
};

const std::string kLastReadLabelLine = "ABCDEFGH JKLM    17158                           17   0 23";
const std::string kGuardLabelLine = "GUARD            17159                           17   0 24";

const std::string kLabelDiskSummary = "Disk: 1   Cylinders: 20   Heads: 16   Sectors: 63   MB: 10";

const Lines kLabelDiskRun =
    Join({Opening(),
          ScanStart(kLabelDiskSummary, "Start cylinder: 0   End cylinder: 19"),
          kScsiLabelBlock,
          kSuperblockBlocks,
          {kLastReadLabelLine, ""}});

class ScanTest : public ZandrelTest {
 protected:
  // Runs and expects exit code `exit_code`, no message on standard error and exactly `lines`.
  void ExpectRun(const std::vector<std::string>& args, const Variable& disk, const Lines& lines,
                 int exit_code = 0, const std::string& errors = "") {
    ExpectRunEnded(Run(args, {disk}), ScreenText(lines), exit_code, errors);
  }
};

TEST_F(ScanTest, LabelDiskWithReportFile) {
  std::string why;
  ASSERT_TRUE(MakeLabelDisk(ImagePath("label.img"), why)) << why;
  const RunResult result = Run({"1", "LABEL.TXT"}, {Disk1(ImagePath("label.img"))});
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, ScreenText(kLabelDiskRun) + "Output logged to LABEL.TXT\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadWholeFile(WorkFolder() / "LABEL.TXT"), FileText(kLabelDiskRun));
}

TEST_F(ScanTest, SuperOptionListsDisklabelsOnly) {
  std::string why;
  ASSERT_TRUE(MakeLabelDisk(ImagePath("label.img"), why)) << why;
  ExpectRun(
      {"-super", "1"}, Disk1(ImagePath("label.img")),
      Join({Opening(),
            ScanStart(kLabelDiskSummary, "Start cylinder: 0   End cylinder: 19   Disklabels only."),
            kScsiLabelBlock,
            {kLastReadLabelLine, ""}}));
}

// The same run through a loop device attached read-only to the image.
TEST_F(ScanTest, BlockDeviceGivesTheSameReport) {
  if (geteuid() != 0) ZANDREL_SKIP_UNLESS_REQUIRED("attaching a loop device needs root");
  std::string why;
  ASSERT_TRUE(MakeLabelDisk(ImagePath("label.img"), why)) << why;
  const std::string attach =
      "losetup -r -f --show '" + ImagePath("label.img").string() + "' 2>/dev/null";
  FILE* pipe = popen(attach.c_str(), "r");
  if (pipe == nullptr) ZANDREL_SKIP_UNLESS_REQUIRED("losetup cannot be run");
  char line[256] = {};
  const bool got = fgets(line, sizeof line, pipe) != nullptr;
  if (pclose(pipe) != 0 || !got) ZANDREL_SKIP_UNLESS_REQUIRED("losetup cannot attach an image here");
  std::string device = line;
  while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();

  const RunResult result = Run({"1"}, {Disk1(device)});
  EXPECT_EQ(std::system(("losetup -d '" + device + "'").c_str()), 0);
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, ScreenText(kLabelDiskRun));
  EXPECT_EQ(result.err, "");
}

// The progress disk: 3350 sectors; with the BIOS geometry 1/1/1 the extensions raise the
// cylinder count to 3350, so 100 cylinders are 100 sectors. A label at LBA 150 (its slice at
// 149) has entry 3 alone in use, a partition of exactly 2048 sectors.
bool MakeProgressDisk(const std::filesystem::path& path, std::string& why) {
  std::array<Partition, disklabel::kPartitions> entries{};
  entries[2] = Partition{2048, 149, 2048, 7, 8, 16};
  return MakeDisk(path, 3350, {{150, LabelSector("PROGRESS", entries)}}, why);
}

const std::string kProgressDiskSummary =
    "Disk: 1   Cylinders: 3350   Heads: 1   Sectors: 1   MB: 2";
const Lines kProgressLabelBlock = {
    "PROGRESS           149                          149   0  1",
    "3 07 BSDFFS        149        0     2048     1  149   0  1 2196   0  1  ",
    "",
};
const std::string kSearched100 = "     Searched                                   100   0  1";
const std::string kSearched200 = "     Searched                                   200   0  1";
const std::string kSearched300 = "     Searched                                   300   0  1";

TEST_F(ScanTest, ProgressLinesAndRangeWords) {
  std::string why;
  ASSERT_TRUE(MakeProgressDisk(ImagePath("progress.img"), why)) << why;
  const Variable disk = Disk1(ImagePath("progress.img"), "chs=1/1/1");
  struct Case {
    std::vector<std::string> args;
    std::string range_line;
    Lines found;
  };
  const Case cases[] = {
      // The whole disk: the end guard stops after LBA 349, so the last progress line is 300.
      {{"1"},
       "Start cylinder: 0   End cylinder: 3349",
       Join({{kSearched100}, kProgressLabelBlock, {kSearched200, kSearched300}})},
      // Less than one interval left before the end: no line at 200.
      {{"1", "0", "250"},
       "Start cylinder: 0   End cylinder: 250",
       Join({{kSearched100}, kProgressLabelBlock})},
      // None on the first sector of the scan.
      {{"1", "100", "450"},
       "Start cylinder: 100   End cylinder: 450",
       Join({kProgressLabelBlock, {kSearched200, kSearched300}})},
      // Halves go to the even neighbour; a number stops at the first character that does not fit.
      {{"1", "2.5", "3.5"}, "Start cylinder: 2   End cylinder: 4", {kNoLabels}},
      {{"1", "1E1", "12X"}, "Start cylinder: 10   End cylinder: 12", {kNoLabels}},
      {{"1", "ABC", "0"}, "Start cylinder: 0   End cylinder: 0", {kNoLabels}},
      // The last cylinder is accepted; its last two sectors are left out, so nothing is read.
      {{"1", "3349", "3349"}, "Start cylinder: 3349   End cylinder: 3349", {kNoLabels}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ExpectRun(c.args, disk,
              Join({Opening(), ScanStart(kProgressDiskSummary, c.range_line), c.found}));
  }
}

TEST_F(ScanTest, EndGuardKeepsTheLast3000SectorsUnread) {
  // With the geometry 1/1/1 a disk of N sectors has N cylinders. LBA 1 holds a label; it is
  // read only when LBA 1 + 3000 is not beyond the last sector. A disk of which nothing was
  // read says so on standard error.
  struct Case {
    std::uint64_t sectors;
    std::string summary;
    std::string range_line;
    Lines found;
    std::string errors;
  };
  const Case cases[] = {
      {3001,
       "Disk: 1   Cylinders: 3001   Heads: 1   Sectors: 1   MB: 1",
       "Start cylinder: 0   End cylinder: 3000",
       {kNoLabels},
       "zandrel: nothing was searched: the disk's geometry holds 3001 sectors, and the scan "
       "reads neither LBA 0 nor the last 3000\n"},
      {3002,
       "Disk: 1   Cylinders: 3002   Heads: 1   Sectors: 1   MB: 1",
       "Start cylinder: 0   End cylinder: 3001",
       {"EDGE                 0                            0   0  1", ""},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sectors);
    const std::filesystem::path path = ImagePath("edge" + std::to_string(c.sectors) + ".img");
    std::string why;
    ASSERT_TRUE(MakeDisk(path, c.sectors, {{1, LabelSector("EDGE")}}, why)) << why;
    ExpectRun({"1"}, Disk1(path, "chs=1/1/1"),
              Join({Opening(), ScanStart(c.summary, c.range_line), c.found}), 0, c.errors);
  }
}

TEST_F(ScanTest, UnreadableSectorsAreCountedAndSkipped) {
  // 3010 sectors of geometry 1/1/1: the scan reads LBAs 1 to 9. A label lies at LBA 7.
  const std::filesystem::path path = ImagePath("bad.img");
  std::string why;
  ASSERT_TRUE(MakeDisk(path, 3010, {{7, LabelSector("PAST BAD")}}, why)) << why;
  const std::string summary = "Disk: 1   Cylinders: 3010   Heads: 1   Sectors: 1   MB: 1";
  const std::string range_line = "Start cylinder: 0   End cylinder: 3009";
  const std::pair<std::string, Lines> cases[] = {
      // Sector 5 spoils the eight-sector read from LBA 1; single reads carry on to it.
      {"bad=5", Join({{"PAST BAD             6                            6   0  1", ""},
                      kUnreadableClosing})},
      {"bad=0-3009", Join({{kNoLabels}, kUnreadableClosing})},
  };
  for (const auto& [option, found] : cases) {
    SCOPED_TRACE(option);
    ExpectRun({"1"}, Disk1(path, "chs=1/1/1," + option),
              Join({Opening(), ScanStart(summary, range_line), found}));
  }
}

TEST_F(ScanTest, ChsPathOfTheBios) {
  std::string why;
  ASSERT_TRUE(MakeLabelDisk(ImagePath("label.img"), why)) << why;
  // Without the extensions the BIOS keeps its last cylinder back: 19 cylinders, and the end
  // guard falls at LBA 16151, before the label at 17159.
  ExpectRun({"1"}, Disk1(ImagePath("label.img"), "noext"),
            Join({Opening(),
                  ScanStart("Disk: 1   Cylinders: 19   Heads: 16   Sectors: 63   MB: 9",
                            "Start cylinder: 0   End cylinder: 18"),
                  kScsiLabelBlock, kSuperblockBlocks}));
  // A BIOS geometry of 1024 cylinders on the same disk: the end guard now lies far away, both
  // late labels are read, and cylinder 20, beyond the image, cannot be read.
  ExpectRun({"1", "17", "20"}, Disk1(ImagePath("label.img"), "noext,chs=1024/16/63"),
            Join({Opening(),
                  ScanStart("Disk: 1   Cylinders: 1024   Heads: 16   Sectors: 63   MB: 504",
                            "Start cylinder: 17   End cylinder: 20"),
                  {kLastReadLabelLine, "", kGuardLabelLine, ""},
                  kUnreadableClosing}));
}

TEST_F(ScanTest, CylindersAtAndBeyondTheBiosLimit) {
  // Cylinder 1023, the last a CHS read can address, read through the CHS path: 1024
  // cylinders of 255 heads exactly (16450560 sectors, MB 8032.5 shown as 8032).
  const std::filesystem::path full = ImagePath("full1024.img");
  std::string why;
  ASSERT_TRUE(
      MakeDisk(full, 1024ULL * 16065, {{1023ULL * 16065 + 1, LabelSector("CYLINDER 1023")}}, why))
      << why;
  ExpectRun({"1", "1023", "1023"}, Disk1(full, "noext,chs=1024/255/63"),
            Join({Opening(),
                  ScanStart("Disk: 1   Cylinders: 1024   Heads: 255   Sectors: 63   MB: 8032",
                            "Start cylinder: 1023   End cylinder: 1023"),
                  {"CYLINDER 1023 16434495                         1023   0  1", ""}}));

  // A disk of 1100 such cylinders: the extensions show all of it, the BIOS alone 1023.
  const std::filesystem::path large = ImagePath("large.img");
  ASSERT_TRUE(
      MakeDisk(large, 1100ULL * 16065, {{1050ULL * 16065 + 1, LabelSector("CYLINDER 1050")}}, why))
      << why;
  ExpectRun({"1", "1050", "1050"}, Disk1(large),
            Join({Opening(),
                  ScanStart("Disk: 1   Cylinders: 1100   Heads: 255   Sectors: 63   MB: 8629",
                            "Start cylinder: 1050   End cylinder: 1050"),
                  {"CYLINDER 1050 16868250                         1050   0  1", ""}}));
  ExpectRun({"1", "1050", "1050"}, Disk1(large, "noext"),
            Join({Opening(), {"Start cylinder out of range.", "End cylinder out of range."}}), 1);
}

}  // namespace
}  // namespace zandrel::e2e
