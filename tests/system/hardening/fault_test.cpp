// Faults from outside the program: a report file that stops growing, a screen nobody takes,
// an image that shrinks during the scan, images of odd and enormous sizes, and signals.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"
#include "tests/support/child_process.h"
#include "tests/support/hardening_disks.h"
#include "tests/support/required.h"

namespace zandrel::hardening {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::FileText;
using e2e::ScreenText;

class FaultTest : public e2e::ZandrelTest {
 protected:
  void MakeReportDiskOrFail() {
    std::string why;
    ASSERT_TRUE(MakeReportDisk(ImagePath("report.img"), why)) << why;
  }
  Variable ReportDisk() const { return e2e::Disk1(ImagePath("report.img")); }
};

// The number of whole lines at the start of `text` (each ending in `line_end`) that equal
// the first lines of `expected`; a failure when a whole line differs, or when what follows
// the last whole line is not the start of the next expected line.
std::size_t ExpectFinishedLines(const std::string& text, const std::string& line_end,
                                const Lines& expected) {
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(line_end, start)) != std::string::npos;
       start = end + line_end.size(), ++count) {
    const std::string line = text.substr(start, end - start);
    if (count >= expected.size() || line != expected[count]) {
      ADD_FAILURE() << "line " << count << " is \"" << line << "\"";
      return count;
    }
  }
  const std::string rest = text.substr(start);
  const std::string next = count < expected.size() ? expected[count] : "";
  EXPECT_EQ(rest, next.substr(0, rest.size())) << "after line " << count;
  return count;
}

// ends[i]: the size of a report file holding the lines up to line i.
std::vector<std::size_t> LineEnds(const Lines& lines) {
  std::vector<std::size_t> ends;
  for (const std::string& line : lines)
    ends.push_back((ends.empty() ? 0 : ends.back()) + line.size() + 2);
  return ends;
}

// A file-size limit that the report meets in the middle of a line, at a line's end, in the
// last line end, or not at all. The file keeps every line before the one whose write failed
// and nothing of that one, whether the run started with SIGXFSZ ignored or not: the signal
// never ends the run.
TEST_F(FaultTest, ReportFileThatStopsGrowing) {
  MakeReportDiskOrFail();
  const Lines& lines = kReportDiskRun;
  const std::vector<std::size_t> ends = LineEnds(lines);
  const std::size_t first_row = 18;   // the label's first partition row
  const std::size_t write_time = 28;  // the superblock's write time line
  const std::size_t limits[] = {
      ends[first_row - 1] + 30,  // in the middle of a line
      ends[write_time - 1],      // at the end of a line
      ends.back() - 1,           // in the last line end
      ends.back(),               // the whole report fits
  };
  for (const bool ignored : {false, true}) {
    for (const std::size_t limit : limits) {
      SCOPED_TRACE(std::to_string(limit) + (ignored ? ", SIGXFSZ ignored" : ""));
      std::size_t failing = 0;  // the line whose writing fails; lines.size(): none
      while (failing < lines.size() && ends[failing] <= limit) ++failing;
      Lines screen = lines;
      if (failing < lines.size()) {
        screen.insert(screen.begin() + static_cast<std::ptrdiff_t>(failing) + 1,
                      "Error writing R.TXT");
      } else {
        screen.push_back("Output logged to R.TXT");
      }
      Launch launch{ZandrelCommand({"1", "R.TXT"}), {ReportDisk()}, WorkFolder()};
      launch.file_size_limit = limit;
      launch.file_size_signal_ignored = ignored;
      const RunResult result = RunToEnd(launch, 60s);
      ASSERT_TRUE(result.ran) << testing::PrintToString(result);
      EXPECT_EQ(result.exit_code, failing < lines.size() ? 1 : 0);
      EXPECT_EQ(result.out, ScreenText(screen));
      EXPECT_EQ(result.err, "");
      const std::size_t kept = failing == 0 ? 0 : ends[failing - 1];
      EXPECT_EQ(e2e::ReadWholeFile(WorkFolder() / "R.TXT"), FileText(lines).substr(0, kept));
      fs::remove(WorkFolder() / "R.TXT");
    }
  }
}

// A file system of its own in the work folder, FULL, one page in size (root only), holding
// R.TXT: old contents that leave room for the report's first lines and 30 bytes of the
// next one, the label's first row.
class FullFileSystemTest : public FaultTest {
 protected:
  static constexpr std::size_t kFailing = 18;  // the line whose write meets the full page
  static constexpr std::size_t kPartLine = 30;

  void SetUp() override {
    FaultTest::SetUp();
    if (geteuid() != 0) ZANDREL_SKIP_UNLESS_REQUIRED("mounting a tmpfs needs root");
    mount_ = WorkFolder() / "FULL";
    fs::create_directory(mount_);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::string options = "size=" + std::to_string(page);
    if (mount("zandrel-test", mount_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      ZANDREL_SKIP_UNLESS_REQUIRED("cannot mount a tmpfs: " << std::strerror(errno));
    }
    mounted_ = true;
    MakeReportDiskOrFail();
    kept_ = LineEnds(kReportDiskRun)[kFailing - 1];
    old_ = std::string(page - kept_ - kPartLine, 'o');
    ASSERT_TRUE(e2e::WriteWholeFile(mount_ / "R.TXT", old_));
  }
  void TearDown() override {
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    FaultTest::TearDown();
  }

  // Sets or clears the append-only attribute of R.TXT; the reason when it cannot.
  std::string MakeAppendOnly(bool append_only) const {
    const int fd = open((mount_ / "R.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = append_only ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const int error = errno;
    if (fd >= 0) close(fd);
    return set ? "" : std::strerror(error);
  }

  // The screen of a run whose write of line `failing` fails.
  static std::string ScreenFailingAt(std::size_t failing, const std::string& name) {
    Lines screen = kReportDiskRun;
    screen.insert(screen.begin() + static_cast<std::ptrdiff_t>(failing) + 1,
                  "Error writing " + name);
    return ScreenText(screen);
  }

  fs::path mount_;
  bool mounted_ = false;
  std::size_t kept_ = 0;  // the size of the report's lines before line kFailing
  std::string old_;
};

// The file system fills in the middle of a line the run appends: that line is taken back,
// and the file's old contents stay as they were. A new file on the full file system gets
// nothing at all.
TEST_F(FullFileSystemTest, ReportFileKeepsWholeLines) {
  const RunResult result = RunToEnd(
      {ZandrelCommand({"1", "+FULL/R.TXT"}), {ReportDisk()}, WorkFolder()}, 60s);
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, ScreenFailingAt(kFailing, "FULL/R.TXT"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(e2e::ReadWholeFile(mount_ / "R.TXT"),
            old_ + FileText(kReportDiskRun).substr(0, kept_));

  const RunResult full = RunToEnd(
      {ZandrelCommand({"1", "FULL/NEW.TXT"}), {ReportDisk()}, WorkFolder()}, 60s);
  ASSERT_TRUE(full.ran) << testing::PrintToString(full);
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.out, ScreenFailingAt(0, "FULL/NEW.TXT"));
  EXPECT_EQ(full.err, "");
  EXPECT_EQ(e2e::ReadWholeFile(mount_ / "NEW.TXT"), "");
}

// An append-only file takes the bytes but will not give them back: one line on standard
// error says so, besides the screen's "Error writing".
TEST_F(FullFileSystemTest, PartLineThatCannotBeTakenBackIsTold) {
  const std::string why = MakeAppendOnly(true);
  if (!why.empty()) ZANDREL_SKIP_UNLESS_REQUIRED("no append-only attribute here: " << why);
  const RunResult result = RunToEnd(
      {ZandrelCommand({"1", "+FULL/R.TXT"}), {ReportDisk()}, WorkFolder()}, 60s);
  MakeAppendOnly(false);
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, ScreenFailingAt(kFailing, "FULL/R.TXT"));
  EXPECT_EQ(result.err,
            "zandrel: FULL/R.TXT: a write failed (No space left on device) and the 30 bytes of it "
            "that reached the file could not be taken back: Operation not permitted\n");
  EXPECT_EQ(e2e::ReadWholeFile(mount_ / "R.TXT"),
            old_ + FileText(kReportDiskRun).substr(0, kept_ + kPartLine));
}

// The screen is only a copy of the report: when the host refuses it, the report file still
// gets every line and the search still completes. A screen that cannot be written is told
// once on standard error and makes the run end with 1; a closed pipe (nobody wants the
// screen any more) is no fault of the run's.
TEST_F(FaultTest, ScreenRefusedReportFileComplete) {
  MakeReportDiskOrFail();
  struct Case {
    Screen screen;
    std::string name;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {Screen::kFull, "/dev/full", 1, "zandrel: write error: No space left on device\n"},
      {Screen::kBrokenPipe, "broken pipe", 0, ""},
      {Screen::kClosed, "closed", 1, "zandrel: write error: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result =
        RunToEnd({ZandrelCommand({"1", "R.TXT"}), {ReportDisk()}, WorkFolder(), c.screen}, 60s);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, c.exit_code) << testing::PrintToString(result);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(e2e::ReadWholeFile(WorkFolder() / "R.TXT"), FileText(kReportDiskRun));
    fs::remove(WorkFolder() / "R.TXT");
  }
}

// Standard error on a pipe that nobody reads is no fault either, from the first line written
// to it on: the settings' lines come before the screen is opened, and the run still ends as
// it would have, with the whole report on the screen and in the file.
TEST_F(FaultTest, StandardErrorThatNobodyReads) {
  MakeReportDiskOrFail();
  const std::string missing = ImagePath("missing.img").string();
  const Variable settings[] = {
      {"ZANDREL_DOS", "bogus"},
      {"ZANDREL_TICK_MS", "0"},
      {"ZANDREL_DISK2", missing},
      {"ZANDREL_PM", missing},
  };
  for (const Variable& setting : settings) {
    SCOPED_TRACE(setting.first + "=" + setting.second);
    Launch launch{ZandrelCommand({"1", "R.TXT"}), {setting, ReportDisk()}, WorkFolder(),
                  Screen::kPipe};
    launch.errors_unread = true;
    const RunResult result = RunToEnd(launch, 60s);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0) << testing::PrintToString(result);
    EXPECT_EQ(result.out, ScreenText(Join({kReportDiskRun, {"Output logged to R.TXT"}})));
    EXPECT_EQ(e2e::ReadWholeFile(WorkFolder() / "R.TXT"), FileText(kReportDiskRun));
    fs::remove(WorkFolder() / "R.TXT");
  }
}

// --help and --version meet a refused screen as a run does: one line, exit code 1; a closed
// pipe is no fault; standard output not open at all is a screen that cannot be written.
TEST_F(FaultTest, ScreenRefusedForHelpAndVersion) {
  MakeReportDiskOrFail();
  struct Case {
    Screen screen;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {Screen::kFull, 1, "zandrel: write error: No space left on device\n"},
      {Screen::kBrokenPipe, 0, ""},
      {Screen::kClosed, 1, "zandrel: write error: Bad file descriptor\n"},
  };
  for (const char* word : {"--help", "--version"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(word) + " " + std::to_string(static_cast<int>(c.screen)));
      const RunResult result =
          RunToEnd({ZandrelCommand({word}), {ReportDisk()}, WorkFolder(), c.screen}, 60s);
      ASSERT_TRUE(result.ran) << testing::PrintToString(result);
      EXPECT_EQ(result.exit_code, c.exit_code) << testing::PrintToString(result);
      EXPECT_EQ(result.err, c.err);
      EXPECT_TRUE(e2e::FolderNames(WorkFolder()).empty());
    }
  }
}

// The number of calls of `call` in a tracer's log (one call a line).
std::size_t TracedCalls(const std::string& log, const std::string& call) {
  std::size_t count = 0;
  for (std::size_t at = log.find(" " + call + "("); at != std::string::npos;
       at = log.find(" " + call + "(", at + 1)) {
    ++count;
  }
  return count;
}

// 252000 sectors: 250 cylinders of 16 heads and 63 sectors, a progress line at LBA 100800.
// The screen pipe is kept too narrow for that line, so the scan stops there until the test
// reads; meanwhile the image is cut to 110000 sectors and 100 bytes. The label at LBA 105000
// is still read, the one at 200000 is gone, and every read past the new end is counted. The
// end of the file is remembered once it is met: under the tracer, the whole scan reads the
// image in far fewer calls than the 142000 sectors past the new end (one call per 256 KiB
// block up to it, 215, and a few around it).
TEST_F(FaultTest, ImageShrinksDuringTheScan) {
  const fs::path path = ImagePath("shrink.img");
  const std::string tracer = Tracer();
  // Without the tracer the screen and the file are still checked; the count of reads is not.
  if (tracer.empty() && test::ChecksRequired()) {
    FAIL() << "strace is not installed or cannot trace here, and ZANDREL_TESTS_REQUIRED=1";
  }
  for (const std::string disk_word : {"1", "PM"}) {
    SCOPED_TRACE(disk_word);
    std::string why;
    ASSERT_TRUE(e2e::MakeDisk(path, 252000,
                              {{50, e2e::LabelSector("BEFORE")},
                               {105000, e2e::LabelSector("AFTER")},
                               {200000, e2e::LabelSector("GONE")}},
                              why))
        << why;
    const Lines before_progress = Join(
        {e2e::Opening(),
         e2e::ScanStart("Disk: " + disk_word + "   Cylinders: 250   Heads: 16   Sectors: 63   MB: 123",
                        "Start cylinder: 0   End cylinder: 249"),
         {"BEFORE              49                            0   0 50", ""}});
    const std::size_t held_at = ScreenText(before_progress).size();
    const fs::path log = ImagePath("trace.log");
    std::vector<std::string> argv = ZandrelCommand({disk_word});
    if (!tracer.empty()) {
      argv.insert(argv.begin(), {tracer, "-f", "-qq", "-e", "trace=pread64", "-o", log.string()});
    }
    const std::vector<Variable> environment =
        disk_word == "1" ? std::vector<Variable>{e2e::Disk1(path)}
                         : std::vector<Variable>{e2e::Disk1(path), {"ZANDREL_PM", path.string()}};
    ChildProcess child(
        {argv, environment, WorkFolder(), Screen::kPipe, held_at + SearchedLine(100).size() / 2});
    ASSERT_TRUE(child.Started()) << child.Why();
    ASSERT_TRUE(child.WaitForUnreadScreen(held_at, 30s));
    fs::resize_file(path, 110000ULL * 512 + 100);
    const RunResult result = child.Finish(120s);

    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out,
              ScreenText(Join({before_progress,
                               {SearchedLine(100),
                                "AFTER           104999                          104   2 42", ""},
                               e2e::kUnreadableClosing})));
    EXPECT_EQ(result.err, "");
    if (!tracer.empty()) {
      EXPECT_LT(TracedCalls(e2e::ReadWholeFile(log), "pread64"), 400u);
    }
    fs::remove(path);
  }
}

TEST_F(FaultTest, ImagesOfOddSizes) {
  // A geometry larger than the image: LBA 1, the partial last sector, is read and lists the
  // label magic at its start (a label of no type name and no entries, its slice at LBA 0);
  // LBA 2 onward cannot be read.
  const Lines partial_sector_read =
      Join({e2e::ScanStart("Disk: 1   Cylinders: 1024   Heads: 16   Sectors: 63   MB: 504",
                           "Start cylinder: 0   End cylinder: 0"),
            {"                     0                            0   0  1", ""},
            e2e::kUnreadableClosing});
  // Too small for the end guard to let the scan read anything.
  const auto nothing_read = [](const std::string& disk_word) {
    return Join({e2e::ScanStart("Disk: " + disk_word +
                                    "   Cylinders: 2   Heads: 16   Sectors: 63   MB: 1",
                                "Start cylinder: 0   End cylinder: 1"),
                 {e2e::kNoLabels}});
  };
  // The disk's own size, as the extensions tell it, is what the note of a small disk counts;
  // without them, the geometry's; at an IDE position, the device's own, not its geometry's
  // 2016 sectors. A partial last sector counts.
  const auto small_disk = [](const std::string& sectors) {
    return "zandrel: nothing was searched: the disk's " + sectors +
           " within the last 3000, which the scan never reads\n";
  };
  // 2064383 bytes, 4032 sectors with the last one short of a byte: 4 cylinders of 16 x 63
  // (4032 / 2048 is nearest 2 MB), read from LBA 1 to 1031, where the magic at LBA 1000 is
  // listed (CHS 0/15/55 of LBA 999).
  // Counted by whole sectors, 3 cylinders would end the scan at LBA 23.
  const auto four_cylinders = [](const std::string& disk_word) {
    return Join({e2e::ScanStart("Disk: " + disk_word +
                                    "   Cylinders: 4   Heads: 16   Sectors: 63   MB: 2",
                                "Start cylinder: 0   End cylinder: 3"),
                 {"                   999                            0  15 55", ""}});
  };
  struct Case {
    std::uint64_t bytes;
    std::string options;  // for ZANDREL_DISK1, and ZANDREL_PM for the disk word PM
    std::vector<std::string> args;
    Lines after_opening;
    std::string errors;
    std::uint64_t magic_at = 1;  // the LBA whose sector begins with the disk magic
  };
  const Case cases[] = {
      {512, "", {"1"}, nothing_read("1"), small_disk("1 sector is")},
      {1000, "", {"1"}, nothing_read("1"), small_disk("2 sectors are")},
      {1000, "", {"PM"}, nothing_read("PM"), small_disk("2 sectors are")},
      {3001 * 512, "", {"1"}, nothing_read("1"),
       "zandrel: nothing was searched: the disk's geometry holds 2016 sectors, and the scan "
       "reads neither LBA 0 nor the last 3000\n"},
      {3001 * 512, "", {"PM"}, nothing_read("PM"),
       "zandrel: nothing was searched: the disk's geometry holds 2016 sectors, and the scan "
       "reads neither LBA 0 nor the last 3000\n"},
      {1000, "chs=1024/16/63", {"1", "0", "0"}, partial_sector_read, ""},
      {1000, "noext,chs=1024/16/63", {"1", "0", "0"}, partial_sector_read, ""},
      {2064383, "", {"1"}, four_cylinders("1"), "", 1000},
      {2064383, "", {"PM"}, four_cylinders("PM"), "", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + c.options + " " + c.args[0]);
    const fs::path path = ImagePath("odd.img");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      ASSERT_TRUE(out);
    }
    fs::resize_file(path, c.bytes);
    if (c.bytes >= c.magic_at * 512 + 4) {
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(static_cast<std::streamoff>(c.magic_at * 512));
      out.write("\x57\x45\x56\x82", 4);
      ASSERT_TRUE(out.flush());
    }
    std::vector<Variable> environment = {e2e::Disk1(path, c.options)};
    if (c.args[0] == "PM") environment.push_back({"ZANDREL_PM", path.string()});
    const RunResult result = Run(c.args, environment);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, ScreenText(Join({e2e::Opening(), c.after_opening})));
    EXPECT_EQ(result.err, c.errors);
  }
}

// An image of less than one sector is no disk, whatever its options: it is left out as a
// missing file is, and the run finds no disk. So is one named by its path.
TEST_F(FaultTest, ImageSmallerThanOneSectorIsLeftOut) {
  const fs::path path = ImagePath("small.img");
  for (const std::uint64_t bytes : {0, 1, 511}) {
    for (const std::string options : {"", ",noext,chs=1024/16/63"}) {
      SCOPED_TRACE(std::to_string(bytes) + " bytes" + options);
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(out);
      }
      fs::resize_file(path, bytes);
      const RunResult result = Run({"1"}, {{"ZANDREL_DISK1", path.string() + options}});
      ASSERT_TRUE(result.ran) << testing::PrintToString(result);
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.out, ScreenText(Join({e2e::kBanner, {"Disk not found."}})));
      EXPECT_EQ(result.err, "zandrel: ZANDREL_DISK1=" + path.string() + options +
                                ": cannot open \"" + path.string() + "\": it holds " +
                                std::to_string(bytes) +
                                " bytes, less than one sector; disk left out\n");
    }
  }
  const RunResult named = Run({path.string()}, {e2e::Disk1(ImagePath("missing.img"))});
  ASSERT_TRUE(named.ran) << testing::PrintToString(named);
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_EQ(named.out, ScreenText(Join({e2e::kBanner, {"Disk not found."}})));
  EXPECT_EQ(named.err, "zandrel: disk " + path.string() + ": cannot open \"" + path.string() +
                           "\": it holds 511 bytes, less than one sector; disk left out\n");
}

// Sparse images beyond 2^31 and 2^32 sectors. The BIOS shows 1023 cylinders of 255 heads;
// the extensions' total fits no signed 32-bit count, so it raises nothing. A label in
// cylinder 1000 (LBA 16065005) is found through either read.
TEST_F(FaultTest, ImagesBeyond2To31And2To32Sectors) {
  const std::uint64_t label_lba = 1000ULL * 255 * 63 + 5;
  struct Case {
    std::uint64_t sectors;
    std::string options;
  };
  const Case cases[] = {
      {(1ULL << 31) + (1ULL << 20), ""},
      {(1ULL << 31) + (1ULL << 20), "noext"},
      // The low 32 bits alone, 20000000, would make 1244 cylinders.
      {(1ULL << 32) + 20000000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + " sectors, " + c.options);
    const fs::path path = ImagePath("huge" + std::to_string(c.sectors) + ".img");
    std::string why;
    if (!fs::exists(path) &&
        !e2e::MakeDisk(path, c.sectors, {{label_lba, e2e::LabelSector("HUGE")}}, why)) {
      ZANDREL_SKIP_UNLESS_REQUIRED("the temporary folder cannot hold a sparse image: " << why);
    }
    const RunResult result = Run({"1", "1000", "1000"}, {e2e::Disk1(path, c.options)});
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out,
              ScreenText(Join(
                  {e2e::Opening(),
                   e2e::ScanStart("Disk: 1   Cylinders: 1023   Heads: 255   Sectors: 63   MB: 8025",
                                  "Start cylinder: 1000   End cylinder: 1000"),
                   {"HUGE          16065004                         1000   0  5", ""}})));
    EXPECT_EQ(result.err, "");
  }
}

// 16777216 sectors with the BIOS geometry 1024/16/63: 16644 cylinders, a progress line every
// 100800 sectors, several seconds of scanning. A signal after the third progress line ends
// the process within a second; the screen and the report file hold the finished lines, and
// at most the last one is cut.
TEST_F(FaultTest, SignalsDuringALongScan) {
  const fs::path path = ImagePath("long.img");
  std::string why;
  ASSERT_TRUE(e2e::MakeDisk(path, 16777216, {}, why)) << why;
  Lines expected =
      Join({e2e::Opening(),
            e2e::ScanStart("Disk: 1   Cylinders: 16644   Heads: 16   Sectors: 63   MB: 8192",
                           "Start cylinder: 0   End cylinder: 16643")});
  const std::size_t before_progress = expected.size();
  for (int cylinder = 100; cylinder <= 16500; cylinder += 100)
    expected.push_back(SearchedLine(cylinder));
  expected.push_back(e2e::kNoLabels);

  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ChildProcess child({ZandrelCommand({"1", "R.TXT"}),
                        {e2e::Disk1(path, "chs=1024/16/63")},
                        WorkFolder(),
                        Screen::kPipe});
    ASSERT_TRUE(child.Started()) << child.Why();
    ASSERT_TRUE(child.WaitForScreen(SearchedLine(300) + "\n", 30s));
    const auto sent = std::chrono::steady_clock::now();
    child.Signal(signal);
    const RunResult result = child.Finish(10s);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_LT(took, 1s);

    const std::size_t on_screen = ExpectFinishedLines(result.out, "\n", expected);
    const std::size_t in_file =
        ExpectFinishedLines(e2e::ReadWholeFile(WorkFolder() / "R.TXT"), "\r\n", expected);
    EXPECT_GE(on_screen, before_progress + 3);
    EXPECT_GE(in_file + 1, on_screen) << "a line finished on the screen is missing in the file";
    fs::remove(WorkFolder() / "R.TXT");
  }
}

}  // namespace
}  // namespace zandrel::hardening
