// The Linux program's own words, end to end: --help and --version, a disk named by its path in
// the disk word's place, and the hint for a file named without a "/".
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"
#include "tests/support/hardening_disks.h"

namespace zandrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kHelpScreen = ScreenText(kUsage) + R"(
Disk words:
  1, 2, 3, 4      the BIOS hard disks 80h to 83h: ZANDREL_DISK1 to
                  ZANDREL_DISK4, or, when none of these is set, the host's
                  own whole disks
  PM, PS, SM, SS  the IDE controller's primary master, primary slave, secondary
                  master and secondary slave, reached through its ports
  PATH            a disk word with a / in it, not ending in .TXT: that image
                  file or block device is BIOS disk 1, the only BIOS disk
                  (ZANDREL_DISK1 to ZANDREL_DISK4 and the host's disks are not
                  used), and the run goes on as for 1:
                    zandrel ./disk.img        zandrel /dev/sdb 0 99 -SUPER

Options:
  <start cylinder> <end cylinder>
                  the cylinders to search, both included; the whole disk
                  without them
  -SUPER          disklabels only, no superblocks
  NAME.TXT        also write the report into NAME.TXT, a new file
  +NAME.TXT       append the report to the existing file NAME.TXT
  --json          anywhere: the same run, with one JSON document of all it met
                  on standard output instead of the screen (man zandrel-report)
  --from-lba N    the disk from its LBA N on, read-only, as a loop device's
                  offset shows it; the document counts LBAs from the disk's start
  --whole-disk    with --json and the disk word alone: a disk of any size,
                  searched in windows below 2^31 sectors, in one document
  Words may be typed in any case. --help and --version, each the only word,
  print this text and the version.

Variables:
  TKHEADS         IDE positions: ORIGINAL keeps the device's own heads, a
                  number fixes the head count
  TESSARIK        tundra: the IDE positions may be used while Windows runs
  ZANDREL_DISK1 .. ZANDREL_DISK4
                  the BIOS hard disks: PATH[,OPTION...], an image file or a
                  block device; options chs=C/H/S, noext, edd=C/H/S, bad=A-B:C
  ZANDREL_PM, ZANDREL_PS, ZANDREL_SM, ZANDREL_SS
                  the IDE devices: PATH[,OPTION...]; options chs=C/H/S,
                  current=H/S, nocurrent, lba=N, multiple=N, identify=FILE,
                  atapi, err=XX, short=N, hang=K, bad=A-B:C
  ZANDREL_IDE     emulated (the default), or host: the host's own IDE
                  controller at its real ports
  ZANDREL_DOS     the true DOS version, M.mm, or none (default 7.10; 5.50 is
                  Windows NT)
  ZANDREL_WINDOWS a running Windows, M.mm (default none)
  ZANDREL_TICK_MS the disk time-out's one-second tick, 1 to 60000 ms (default
                  1000)

Exit codes:
  0  the search was completed, whatever it found
  1  a refusal (its message says why), a report file that could not be opened
     or written to the end, or a screen that could not be written
  2  a wrong command line (the usage text)
  3  a disk that stayed busy ("Disk timeout.")

Disks are only ever opened read-only. The manual: man zandrel.
)";

const std::string kVersionScreen =
    "zandrel 1.0\n"
    "Copyright (C) 2026 The Zandrel team. BSD-2-Clause licence.\n";

// The report disk of the hardening tests, scanned over cylinders 0 to 5 for labels only.
const Lines kReportDiskLabelsOnly = Join({
    Opening(),
    ScanStart("Disk: 1   Cylinders: 20   Heads: 16   Sectors: 63   MB: 10",
              "Start cylinder: 0   End cylinder: 5   Disklabels only."),
    {
        "FAULT               63                            0   1  1",
        "1 07 BSDFFS         63        0    16000     7    0   1  1   15  14 61  ",
        "2 01 SWAP        16063    16000     4097     2   15  14 62   19  15 63  ",
        "",
    },
});

const Lines kInvalidDisk = Join({kBanner, {"Invalid disk number."}});

// Every run here fits a decoy as ZANDREL_DISK1; a run with a disk named by its path also names
// a missing ZANDREL_DISK2: the path must win over the one and never look at the other. The
// report disk lies beside the work folder (report.img) and in it (disk.img).
class LinuxWordsTest : public ZandrelTest {
 protected:
  void SetUp() override {
    ZandrelTest::SetUp();
    std::string why;
    ASSERT_TRUE(MakeDisk(ImagePath("decoy.img"), 100, {}, why)) << why;
    ASSERT_TRUE(hardening::MakeReportDisk(ImagePath("report.img"), why)) << why;
    fs::copy_file(ImagePath("report.img"), WorkFolder() / "disk.img");
  }
  Variable Decoy() const { return Disk1(ImagePath("decoy.img")); }
  std::vector<Variable> Decoys() const {
    return {Decoy(), {"ZANDREL_DISK2", ImagePath("missing.img").string()}};
  }
};

TEST_F(LinuxWordsTest, HelpAndVersionAloneOnTheLine) {
  struct Case {
    std::vector<std::string> args;
    std::string screen;
    int exit_code;
  };
  const Case cases[] = {
      {{"--help"}, kHelpScreen, 0},
      {{"-h"}, kHelpScreen, 0},
      {{"--version"}, kVersionScreen, 0},
      {{"-V"}, kVersionScreen, 0},
      // Not alone, or not in small letters: the words of the designed command line.
      {{"--help", "1"}, ScreenText(kUsage), 2},
      {{"1", "--version"}, ScreenText(kUsage), 2},
      {{"--HELP"}, ScreenText(kInvalidDisk), 1},
      {{"-v"}, ScreenText(kInvalidDisk), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult result = Run(c.args, {Decoy()});
    ExpectRunEnded(result, c.screen, c.exit_code);
    EXPECT_EQ(FolderNames(WorkFolder()), std::vector<std::string>{"disk.img"});
  }
}

// Each run with a path against the same run with ZANDREL_DISK1 set to that path and the disk
// word 1: the same screen, the same report file, byte for byte, and both against the report
// written by hand.
TEST_F(LinuxWordsTest, ADiskNamedByItsPathRunsAsDisk1) {
  fs::copy_file(ImagePath("report.img"), ImagePath("a,noext b.img"));
  struct Case {
    std::vector<std::string> args;  // {} marks where the path stands
    std::string path;
    std::string disk1;  // ZANDREL_DISK1 of the twin run
    std::string report_file;  // "" for none; an existing file for "+"
    Lines report;
    std::string closing;  // the screen's line about the report file
  };
  const std::string absolute = ImagePath("report.img").string();
  const Lines whole = hardening::kReportDiskRun;
  const Case cases[] = {
      {{""}, "./disk.img", "./disk.img", "", whole, ""},
      {{"", "0", "5", "-super", "scan.TXT"}, absolute, absolute, "SCAN.TXT", kReportDiskLabelsOnly,
       "Output logged to SCAN.TXT"},
      // The options first: the path stands where the disk word does once they are out.
      {{"+old.txt", "-SUPER", "", "0", "5"}, "../report.img", "../report.img", "old.txt",
       kReportDiskLabelsOnly, "Output appended to OLD.TXT"},
      // The path is taken whole: a comma is no option, a blank no word break.
      {{""}, "../a,noext b.img", "../a,,noext b.img", "", whole, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> with_path = c.args;
    std::vector<std::string> with_word = c.args;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      if (!c.args[i].empty()) continue;
      with_path[i] = c.path;
      with_word[i] = "1";
    }
    const std::string old_text = "OLD\r\n";
    const std::string file_before = c.args.front().starts_with("+") ? old_text : "";
    std::vector<std::vector<Variable>> environments = {Decoys(), {Disk1(c.disk1)}};
    const std::vector<std::string>* args[] = {&with_path, &with_word};
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "by its path" : "as ZANDREL_DISK1");
      if (!file_before.empty()) {
        ASSERT_TRUE(WriteWholeFile(WorkFolder() / c.report_file, file_before));
      }
      const RunResult result = Run(*args[run], environments[run]);
      // A file found whatever the case of its name lies elsewhere than the screen says.
      const std::string note =
          c.report_file == "old.txt"
              ? "zandrel: the report file OLD.TXT lies at " + (WorkFolder() / "old.txt").string() + "\n"
              : "";
      ExpectRunEnded(result, ScreenText(c.report) + (c.closing.empty() ? "" : c.closing + "\n"), 0,
                     note);
      if (!c.report_file.empty()) {
        EXPECT_EQ(ReadWholeFile(WorkFolder() / c.report_file), file_before + FileText(c.report));
        fs::remove(WorkFolder() / c.report_file);
      }
    }
  }
}

TEST_F(LinuxWordsTest, ADiskPathThatCannotBeOpened) {
  const Lines screen = Join({kBanner, {"Disk not found."}});
  RunResult result = Run({"./missing.img"}, Decoys());
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, ScreenText(screen));
  EXPECT_EQ(result.err,
            "zandrel: disk ./missing.img: cannot open \"./missing.img\": No such file or "
            "directory; disk left out\n");
  result = Run({"1"}, {Disk1("./missing.img")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, ScreenText(screen));
}

// The report file is never the disk named by its path, whatever name leads to it.
TEST_F(LinuxWordsTest, TheReportFileIsNeverTheDiskNamedByItsPath) {
  fs::create_symlink("disk.img", WorkFolder() / "link.txt");
  const std::string before = ReadWholeFile(WorkFolder() / "disk.img");
  const RunResult result = Run({"./disk.img", "+link.txt"}, Decoys());
  ExpectRunEnded(result, "Error opening LINK.TXT\n", 1);
  EXPECT_EQ(ReadWholeFile(WorkFolder() / "disk.img"), before);
}

// A disk word without "/" that names a file keeps the designed refusal, with a hint on
// standard error, into the report file too.
TEST_F(LinuxWordsTest, AFileNamedWithoutASlashGetsAHint) {
  ASSERT_TRUE(fs::create_directory(WorkFolder() / "folder"));
  ASSERT_TRUE(WriteWholeFile(WorkFolder() / "1", "a file named like a disk word"));
  const std::string hint = "zandrel: to scan the file disk.img, name it ./disk.img\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"disk.img"}, hint},
      {{"-super", "disk.img", "0", "5"}, hint},
      {{"disk.img", "r.txt"}, hint},
      {{"missing.img"}, ""},
      {{"folder"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult result = Run(c.args, {Decoy()});
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 1);
    const bool logged = c.args.back() == "r.txt";
    EXPECT_EQ(result.out, ScreenText(kInvalidDisk) + (logged ? "Output logged to R.TXT\n" : ""));
    EXPECT_EQ(result.err, c.err);
    if (logged) {
      EXPECT_EQ(ReadWholeFile(WorkFolder() / "R.TXT"), FileText(kInvalidDisk));
      fs::remove(WorkFolder() / "R.TXT");
    }
  }
  // A disk word is a disk word, whatever file has its name: the decoy is scanned.
  const RunResult result = Run({"1", "-super"}, {Decoy()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err,
            "zandrel: nothing was searched: the disk's 100 sectors are within the last 3000, "
            "which the scan never reads\n");
}

}  // namespace
}  // namespace zandrel::e2e
