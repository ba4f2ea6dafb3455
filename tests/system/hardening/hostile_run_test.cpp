// What a hostile or unlucky user can do around a run: close its standard descriptors, stop
// and continue it, starve it of threads and memory, name the disk as the report file, and
// append to one report from many runs at once.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

class HostileRunTest : public e2e::ZandrelTest {
 protected:
  void SetUp() override {
    ZandrelTest::SetUp();
    std::string why;
    ASSERT_TRUE(MakeReportDisk(ImagePath("report.img"), why)) << why;
  }
  Variable ReportDisk() const { return e2e::Disk1(ImagePath("report.img")); }
};

const Lines kMissingDiskRun = Join({e2e::kBanner, {"Disk not found."}});

// Standard descriptors that are closed when the program starts must not be handed to the
// files it opens: the screen (or standard error) would then write into the report file. A
// closed screen is still one that cannot be written: exit code 1 and a line that says so.
TEST_F(HostileRunTest, ClosedStandardDescriptorsAreNotReused) {
  struct Case {
    std::string name;
    bool close_input, close_output, close_errors;
    std::string image;  // in the test's folder
    Lines file;         // what the report file R.TXT must hold
    int exit_code;
  };
  const Case cases[] = {
      {"input and output closed", true, true, false, "report.img", kReportDiskRun, 1},
      {"output closed, disk missing", false, true, false, "missing.img", kMissingDiskRun, 1},
      {"errors closed, disk missing", false, false, true, "missing.img", kMissingDiskRun, 1},
      {"all three closed", true, true, true, "report.img", kReportDiskRun, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch launch{ZandrelCommand({"1", "R.TXT"}), {e2e::Disk1(ImagePath(c.image))}, WorkFolder(),
                  c.close_output ? Screen::kClosed : Screen::kPipe};
    launch.close_input = c.close_input;
    launch.close_errors = c.close_errors;
    const RunResult result = RunToEnd(launch, 60s);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(e2e::ReadWholeFile(WorkFolder() / "R.TXT"), FileText(c.file));
    if (c.close_output && !c.close_errors) {
      const std::string write_error = "zandrel: write error: Bad file descriptor\n";
      EXPECT_TRUE(result.err.ends_with(write_error)) << result.err;
    }
    if (!c.close_output) {
      EXPECT_EQ(result.out, ScreenText(Join({c.file, {"Output logged to R.TXT"}})));
    }
    fs::remove(WorkFolder() / "R.TXT");
  }
}

// A port-level scan stopped (Ctrl-Z, a stalled virtual machine) for longer than ten ticks and
// then continued has not waited on its disk for that time: it goes on. The sparse disk keeps
// the scan running for longer than the test watches it.
TEST_F(HostileRunTest, StoppedPortLevelScanDoesNotTimeOut) {
  const fs::path path = ImagePath("large.img");
  std::string why;
  if (!e2e::MakeDisk(path, 32ULL << 21, {}, why)) {  // 32 GiB, sparse
    ZANDREL_SKIP_UNLESS_REQUIRED("the temporary folder cannot hold a sparse image: " << why);
  }
  ChildProcess child({ZandrelCommand({"PM"}),
                      {{"ZANDREL_PM", path.string()}, ReportDisk(), {"ZANDREL_TICK_MS", "100"}},
                      WorkFolder(),
                      Screen::kPipe});
  ASSERT_TRUE(child.Started()) << child.Why();
  ASSERT_TRUE(child.WaitForScreen(e2e::kTableHeader + "\n", 30s));
  for (int stop = 0; stop < 4; ++stop) {
    std::this_thread::sleep_for(300ms);
    child.Signal(SIGSTOP);
    std::this_thread::sleep_for(1500ms);  // fifteen ticks
    child.Signal(SIGCONT);
  }
  // Still scanning: a time-out would have ended the run within a tick of the last resume.
  EXPECT_FALSE(child.WaitForScreen("Disk timeout.", 1s));
  child.Signal(SIGTERM);
  const RunResult result = child.Finish(30s);
  EXPECT_EQ(result.out.find("Disk timeout."), std::string::npos) << result.out;
  EXPECT_EQ(result.why, "ended by signal " + std::to_string(SIGTERM));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// The report disk's run at the primary master: the same disk, named as an IDE position.
Lines ReportDiskRunAtPm() {
  Lines lines = kReportDiskRun;
  for (std::string& line : lines) {
    if (line.starts_with("Disk: 1")) line.replace(0, 7, "Disk: PM");
  }
  return lines;
}

// In an address space too small for another thread's stack (the disk time-out's timer of the
// IDE run), the run goes on without it and the report is the same.
TEST_F(HostileRunTest, NoThreadsAndLittleMemoryGiveTheSameReport) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs a large address space";
  constexpr rlim_t kSmallAddressSpace = 8000 * 1024;
  struct Case {
    std::string disk_word;
    std::vector<Variable> environment;
    Lines report;
  };
  const std::string image = ImagePath("report.img").string();
  const Case cases[] = {
      {"1", {ReportDisk()}, kReportDiskRun},
      {"PM", {ReportDisk(), {"ZANDREL_PM", image}}, ReportDiskRunAtPm()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk_word);
    Launch launch{ZandrelCommand({c.disk_word, "R.TXT"}), c.environment, WorkFolder(),
                  Screen::kPipe};
    launch.address_space_limit = kSmallAddressSpace;
    const RunResult result = RunToEnd(launch, 60s);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0) << testing::PrintToString(result);
    EXPECT_EQ(result.out, ScreenText(Join({c.report, {"Output logged to R.TXT"}})));
    EXPECT_EQ(e2e::ReadWholeFile(WorkFolder() / "R.TXT"), FileText(c.report));
    EXPECT_EQ(result.err, "");
    fs::remove(WorkFolder() / "R.TXT");
  }
}

// Without the timer's thread the run looks at the clock itself, and a device that stays busy
// still ends it with the time-out, exactly as with the thread.
TEST_F(HostileRunTest, NoThreadsStillEndAHungDeviceWithTheTimeOut) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs a large address space";
  const std::vector<Variable> environment = {
      ReportDisk(),
      {"ZANDREL_PM", ImagePath("report.img").string() + ",hang=3"},
      {"ZANDREL_TICK_MS", "20"}};
  Launch with_thread{ZandrelCommand({"PM", "0", "0"}), environment, WorkFolder(), Screen::kPipe};
  Launch without_thread = with_thread;
  without_thread.address_space_limit = 8000 * 1024;
  const RunResult expected = RunToEnd(with_thread, 60s);
  const RunResult result = RunToEnd(without_thread, 60s);
  ASSERT_TRUE(expected.ran && result.ran) << testing::PrintToString(result);
  EXPECT_EQ(expected.exit_code, 3);
  EXPECT_TRUE(expected.out.ends_with(ScreenText({"", "Disk timeout."}))) << expected.out;
  EXPECT_EQ(result.exit_code, expected.exit_code);
  EXPECT_EQ(result.out, expected.out);
  EXPECT_EQ(result.err, "");
}

// A report file that is the disk being read, under its own name or through a link, is
// refused before anything is written: the disk keeps every byte.
TEST_F(HostileRunTest, ReportFileThatIsTheDiskIsRefused) {
  const fs::path disk = WorkFolder() / "DISK.TXT";
  fs::copy_file(ImagePath("report.img"), disk);
  fs::create_symlink(disk, WorkFolder() / "LINK.TXT");
  fs::create_hard_link(disk, WorkFolder() / "HARD.TXT");
  const std::string before = FileFingerprint(disk);
  const Variable other_disk = ReportDisk();
  struct Case {
    std::string report_word;
    std::string disk_word;
    std::vector<Variable> environment;
  };
  const Case cases[] = {
      {"+DISK.TXT", "1", {e2e::Disk1(disk)}},
      {"+LINK.TXT", "1", {e2e::Disk1(disk)}},
      {"+HARD.TXT", "1", {e2e::Disk1(disk)}},
      {"+disk.txt", "1", {e2e::Disk1(disk, "noext")}},
      {"+DISK.TXT", "PM", {other_disk, {"ZANDREL_PM", disk.string()}}},
      // Not the disk read, but a disk of the machine all the same.
      {"+DISK.TXT", "PM", {other_disk, {"ZANDREL_PS", disk.string()}}},
      {"+DISK.TXT", "1", {other_disk, {"ZANDREL_DISK2", disk.string()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report_word + " " + c.disk_word);
    const RunResult result = Run({c.disk_word, c.report_word}, c.environment);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 1);
    const std::string name = c.report_word.substr(1);
    std::string shown = name;
    for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(result.out, "Error opening " + shown + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FileFingerprint(disk), before);
  }
}

// A loop device attached read-only to `file` while it lives, and with `partitions` the
// partitions the kernel finds in the file's MBR; Device() is "" when it could not be attached.
class LoopDevice {
 public:
  LoopDevice(const fs::path& file, bool partitions) {
    FILE* pipe = popen(("losetup -r -f --show '" + file.string() + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return;
    char line[256] = {};
    const bool got = fgets(line, sizeof line, pipe) != nullptr;
    if (pclose(pipe) != 0 || !got) return;
    device_ = line;
    while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' ')) {
      device_.pop_back();
    }
    if (partitions && std::system(("partx -a '" + device_ + "' 2>/dev/null").c_str()) != 0) {
      partitions_failed_ = true;
    }
  }
  ~LoopDevice() {
    if (!device_.empty()) {
      EXPECT_EQ(std::system(("losetup -d '" + device_ + "'").c_str()), 0) << device_;
    }
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& Device() const { return device_; }
  // The first partition's device, "" when the kernel made none.
  std::string FirstPartition() const {
    const std::string partition = device_ + "p1";
    return !device_.empty() && !partitions_failed_ && fs::exists(partition) ? partition : "";
  }

 private:
  std::string device_;
  bool partitions_failed_ = false;
};

// A copy of the report disk as DISK.TXT in the work folder, with one MBR entry (type A5, LBA
// 63 on, 16000 sectors, no CHS, so that it guides no geometry) for a partition to be made of.
fs::path ReportDiskAsDiskTxt(const fs::path& image, const fs::path& folder) {
  const fs::path disk = folder / "DISK.TXT";
  fs::copy_file(image, disk);
  std::array<std::uint8_t, 512> mbr{};
  mbr[0x1BE + 4] = 0xA5;
  mbr[0x1BE + 8] = 63;
  mbr[0x1BE + 12] = 16000 & 0xFF;
  mbr[0x1BE + 13] = 16000 >> 8;
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
  out.write(reinterpret_cast<const char*>(mbr.data()), mbr.size());
  return disk;
}

// The disk behind a loop device is the disk all the same: a report file that is the loop
// device's file is refused before anything is written, whether the loop device is BIOS disk 1
// (by its variable or its path, as `zandrel /dev/loopN 0 0 -SUPER +DISK.TXT`), another BIOS
// disk or an IDE device, and so is one behind a partition of it.
TEST_F(HostileRunTest, ReportFileBehindALoopDeviceIsRefused) {
  if (geteuid() != 0) ZANDREL_SKIP_UNLESS_REQUIRED("attaching a loop device needs root");
  const fs::path disk = ReportDiskAsDiskTxt(ImagePath("report.img"), WorkFolder());
  const std::string before = FileFingerprint(disk);
  const LoopDevice loop(disk, true);
  if (loop.Device().empty()) ZANDREL_SKIP_UNLESS_REQUIRED("losetup cannot attach an image here");
  const std::string loop_device = loop.Device();
  struct Case {
    std::vector<std::string> args;
    std::vector<Variable> environment;
  };
  std::vector<Case> cases = {
      {{"1", "+DISK.TXT"}, {e2e::Disk1(loop_device)}},
      {{loop_device, "0", "0", "-SUPER", "+DISK.TXT"}, {ReportDisk()}},
      {{"1", "+DISK.TXT"}, {ReportDisk(), {"ZANDREL_DISK2", loop_device}}},
      {{"PM", "+DISK.TXT"}, {ReportDisk(), {"ZANDREL_PM", loop_device}}},
  };
  const std::string partition = loop.FirstPartition();
  if (!partition.empty()) cases.push_back({{"1", "+DISK.TXT"}, {e2e::Disk1(partition)}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.environment.back().first + "=" + c.environment.back().second);
    const RunResult result = Run(c.args, c.environment);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "Error opening DISK.TXT\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FileFingerprint(disk), before);
  }
  if (partition.empty()) ZANDREL_SKIP_UNLESS_REQUIRED("the kernel made no partition of " << loop_device);
}

// Twenty runs appending to one report file at once: every line of every run stands whole.
TEST_F(HostileRunTest, ConcurrentAppendsKeepEveryLineWhole) {
  constexpr int kRuns = 20;
  ASSERT_TRUE(e2e::WriteWholeFile(WorkFolder() / "C.TXT", ""));
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < kRuns; ++i) {
    children.push_back(std::make_unique<ChildProcess>(
        Launch{ZandrelCommand({"1", "+C.TXT"}), {ReportDisk()}, WorkFolder(), Screen::kPipe}));
    ASSERT_TRUE(children.back()->Started()) << children.back()->Why();
  }
  for (const std::unique_ptr<ChildProcess>& child : children) {
    const RunResult result = child->Finish(120s);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, ScreenText(Join({kReportDiskRun, {"Output appended to C.TXT"}})));
  }
  std::map<std::string, int> expected;
  for (const std::string& line : kReportDiskRun) expected[line] += kRuns;
  std::map<std::string, int> found;
  const std::string file = e2e::ReadWholeFile(WorkFolder() / "C.TXT");
  std::size_t start = 0;
  for (std::size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
    ++found[file.substr(start, end - start)];
  }
  EXPECT_EQ(start, file.size()) << "the file does not end with a whole line";
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace zandrel::hardening
