// The command line and the report file, end to end: usage text, the report file's refusals,
// creating and appending, and a report file that cannot be written to the end.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"

namespace zandrel::e2e {
namespace {

// A disk of 100 sectors. The BIOS rounds it up to 2 cylinders of 16 heads and 63 sectors
// (2016 sectors), too few for the scan's end guard to let it read anything.
class CommandLineTest : public ZandrelTest {
 protected:
  void SetUp() override {
    ZandrelTest::SetUp();
    std::string why;
    ASSERT_TRUE(MakeDisk(ImagePath("tiny.img"), 100, {}, why)) << why;
  }
  Variable Disk() const { return Disk1(ImagePath("tiny.img")); }
};

const Lines kTinyDiskRun =
    Join({Opening(),
          ScanStart("Disk: 1   Cylinders: 2   Heads: 16   Sectors: 63   MB: 1",
                    "Start cylinder: 0   End cylinder: 1"),
          {kNoLabels}});
// The tiny disk's 100 sectors are all within the last 3000, which the scan never reads.
const std::string kTinyDiskNote =
    "zandrel: nothing was searched: the disk's 100 sectors are within the last 3000, which the "
    "scan never reads\n";

TEST_F(CommandLineTest, WrongWordCountShowsUsageAndCreatesNoFile) {
  std::vector<std::string> twenty_one{"R.TXT"};
  for (int i = 1; i <= 20; ++i) twenty_one.push_back(std::to_string(i));
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"1", "2"},
      {"1", "2", "3", "4"},
      {"1", "-SUPER", "-super"},  // only the first is taken out
      {"1", "2", "R.TXT"},
      {"r.txt"},
      {"1", "A.TXT", "B.TXT"},  // the second .TXT word stays a word
      twenty_one,
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult result = Run(args, {Disk()});
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, ScreenText(kUsage));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(FolderNames(WorkFolder()).empty());
  }
}

struct OpenFailure {
  std::vector<std::string> files;    // ordinary files in the working folder before the run
  bool read_only;                    // the files are marked read-only
  std::vector<std::string> folders;  // folders in the working folder before the run
  std::vector<std::string> args;
  std::string message;
};

TEST_F(CommandLineTest, ReportFileRefusalsEndBeforeTheBanner) {
  const OpenFailure cases[] = {
      {{"R.TXT"}, false, {}, {"1", "R.TXT"}, "The file R.TXT already exists."},
      {{"r.txt"}, true, {}, {"1", "r.txt"}, "The file R.TXT already exists."},
      {{}, false, {}, {"1", "+R.TXT"}, "The file R.TXT not found."},
      {{}, false, {}, {"1", "NODIR/R.TXT"}, "Error opening NODIR/R.TXT"},
      {{}, false, {}, {"1", "+nodir/r.txt"}, "The file NODIR/R.TXT not found."},
      {{"A.TXT"}, false, {}, {"1", "*.TXT"}, "The file *.TXT already exists."},
      {{"A.TXT"}, false, {}, {"1", "+*.TXT"}, "Error opening *.TXT"},
      {{}, false, {}, {"1", "?.TXT"}, "Error opening ?.TXT"},
      // A folder does not count as a file, yet the name is taken.
      {{}, false, {"D.TXT"}, {"1", "D.TXT"}, "Error opening D.TXT"},
      // DOS's devices are no files, whatever the folder holds: it finds no file of the
      // name and opens none.
      {{"con.txt"}, false, {}, {"1", "+CON.TXT"}, "The file CON.TXT not found."},
      {{}, false, {}, {"1", "nul.txt"}, "Error opening NUL.TXT"},
      {{"LPT1.TXT"}, false, {}, {"1", "LPT1.TXT"}, "Error opening LPT1.TXT"},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    for (const std::string& name : c.files) {
      ASSERT_TRUE(WriteWholeFile(WorkFolder() / name, "OLD\r\n"));
      if (c.read_only) {
        ASSERT_EQ(chmod((WorkFolder() / name).c_str(), 0444), 0);
      }
    }
    for (const std::string& name : c.folders) {
      ASSERT_TRUE(std::filesystem::create_directory(WorkFolder() / name));
    }
    const std::vector<std::string> before = FolderNames(WorkFolder());

    const RunResult result = Run(c.args, {Disk()});
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, c.message + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FolderNames(WorkFolder()), before);
    for (const std::string& name : c.files)
      EXPECT_EQ(ReadWholeFile(WorkFolder() / name), "OLD\r\n");
    std::filesystem::remove_all(WorkFolder());
    std::filesystem::create_directory(WorkFolder());
  }
}

TEST_F(CommandLineTest, NewReportFileHoldsTheScreenFromTheBannerOn) {
  // The report file word may stand between the cylinder words; it is typed in small letters.
  const RunResult result = Run({"1", "0", "scan.txt", "1"}, {Disk()});
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, ScreenText(kTinyDiskRun) + "Output logged to SCAN.TXT\n");
  EXPECT_EQ(result.err, kTinyDiskNote);
  EXPECT_EQ(FolderNames(WorkFolder()), std::vector<std::string>{"SCAN.TXT"});
  EXPECT_EQ(ReadWholeFile(WorkFolder() / "SCAN.TXT"), FileText(kTinyDiskRun));
}

TEST_F(CommandLineTest, AppendingAddsAfterTheOldContents) {
  // The existing file is found whatever the case of its name, and keeps that name.
  const std::string old_report = "OLD REPORT\r\n";
  ASSERT_TRUE(WriteWholeFile(WorkFolder() / "scan.txt", old_report));

  const RunResult result = Run({"+Scan.txt", "1"}, {Disk()});
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, ScreenText(kTinyDiskRun) + "Output appended to SCAN.TXT\n");
  // The screen shows the name as typed, in capitals; a note says where the file lies.
  EXPECT_EQ(result.err, kTinyDiskNote + "zandrel: the report file SCAN.TXT lies at " +
                            (WorkFolder() / "scan.txt").string() + "\n");
  EXPECT_EQ(FolderNames(WorkFolder()), std::vector<std::string>{"scan.txt"});
  EXPECT_EQ(ReadWholeFile(WorkFolder() / "scan.txt"), old_report + FileText(kTinyDiskRun));
}

struct WriteFailure {
  std::string name;
  std::size_t lines_written;  // the report lines that fit under the file-size limit
};

TEST_F(CommandLineTest, FailedWriteIsToldOnceAndEndsWithExitCode1) {
  const WriteFailure cases[] = {
      {"nothing fits", 0},              // fails in the banner's first, empty line
      {"banner fits", kBanner.size()},  // fails in the first introduction line
  };
  for (const WriteFailure& c : cases) {
    SCOPED_TRACE(c.name);
    const Lines kept(kTinyDiskRun.begin(), kTinyDiskRun.begin() + c.lines_written);
    Lines screen = kTinyDiskRun;
    screen.insert(screen.begin() + c.lines_written + 1, "Error writing SCAN.TXT");

    const RunResult result = Run({"1", "SCAN.TXT"}, {Disk()}, FileText(kept).size());
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, ScreenText(screen));
    EXPECT_EQ(result.err, kTinyDiskNote);
    EXPECT_EQ(ReadWholeFile(WorkFolder() / "SCAN.TXT"), FileText(kept));
    std::filesystem::remove(WorkFolder() / "SCAN.TXT");
  }
}

}  // namespace
}  // namespace zandrel::e2e
