// The read-only promise, proved from outside: the images' bytes do not change, and every open
// of an image that the system call tracer sees asks for reading only.
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

// One call of open, openat, openat2 or creat as the tracer logged it.
struct OpenCall {
  std::string name;   // the system call
  std::string path;   // as passed, possibly relative to the working folder
  std::string flags;  // e.g. "O_RDONLY|O_CLOEXEC"; "" for creat
};

// The open calls of a tracer log (lines "PID NAME(ARGS) = RESULT"; a call cut by another
// thread's shows its arguments in its "<unfinished ...>" line, which is all that is read).
std::vector<OpenCall> OpenCalls(const std::string& log) {
  std::vector<OpenCall> calls;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    // The PID is padded with blanks to a fixed width.
    const std::size_t paren = line.find('(');
    const std::size_t blank = paren == std::string::npos ? paren : line.rfind(' ', paren);
    if (blank == std::string::npos) continue;
    OpenCall call;
    call.name = line.substr(blank + 1, paren - blank - 1);
    if (call.name != "open" && call.name != "openat" && call.name != "openat2" &&
        call.name != "creat") {
      continue;
    }
    const std::size_t quote = line.find('"', paren);
    std::size_t close = quote == std::string::npos ? quote : quote + 1;
    while (close != std::string::npos && close < line.size() && line[close] != '"') {
      close += line[close] == '\\' ? 2 : 1;
    }
    if (quote == std::string::npos || close >= line.size()) continue;
    call.path = line.substr(quote + 1, close - quote - 1);
    std::size_t flags = close + 1;
    while (flags < line.size() && (line[flags] == ',' || line[flags] == ' ')) ++flags;
    if (line.compare(flags, 7, "{flags=") == 0) flags += 7;
    const std::size_t flags_end = line.find_first_of(",)} ", flags);
    if (call.name != "creat") call.flags = line.substr(flags, flags_end - flags);
    calls.push_back(call);
  }
  return calls;
}

bool AsksToWrite(const OpenCall& call) {
  if (call.name == "creat") return true;
  for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"}) {
    if (call.flags.find(flag) != std::string::npos) return true;
  }
  return false;
}

bool IsReadOnly(const OpenCall& call) {
  return !AsksToWrite(call) && call.flags.find("O_RDONLY") != std::string::npos;
}

// Whether the traced path names `file` (the path may be relative to `folder`).
bool Names(const OpenCall& call, const fs::path& folder, const fs::path& file) {
  const fs::path path =
      fs::path(call.path).is_absolute() ? fs::path(call.path) : folder / call.path;
  std::error_code error;
  return fs::equivalent(path, file, error);
}

// The report file's name in every run here.
constexpr const char* kReportName = "R.TXT";

class ReadOnlyTest : public e2e::ZandrelTest {
 protected:
  void SetUp() override {
    ZandrelTest::SetUp();
    std::string why;
    ASSERT_TRUE(MakeReportDisk(ImagePath("report.img"), why)) << why;
    ASSERT_EQ(image::WriteSampleImage(ImagePath("sample.img").string(), {}),
              image::ImageError::kNone);
  }

  // Runs zandrel under the tracer and checks that the images are opened, only ever for
  // reading, that nothing but the report file is opened for writing, and that the images
  // keep their bytes. Returns the run.
  RunResult TraceRun(const std::string& strace, const std::vector<std::string>& args,
                     const std::vector<Variable>& environment,
                     const std::vector<fs::path>& images) {
    std::vector<std::string> fingerprints;
    for (const fs::path& image : images) fingerprints.push_back(FileFingerprint(image));
    std::string log_text;
    const RunResult result = Traced(strace, args, environment, log_text);
    const std::vector<OpenCall> calls = OpenCalls(log_text);
    for (std::size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE(images[i].string());
      EXPECT_EQ(FileFingerprint(images[i]), fingerprints[i]);
      int opens = 0;
      for (const OpenCall& call : calls) {
        if (!Names(call, WorkFolder(), images[i])) continue;
        ++opens;
        EXPECT_TRUE(IsReadOnly(call)) << call.name << " " << call.path << " " << call.flags;
      }
      EXPECT_GT(opens, 0) << "the image was never opened; the trace:\n" << log_text;
    }
    for (const OpenCall& call : calls) {
      if (AsksToWrite(call)) {
        EXPECT_TRUE(Names(call, WorkFolder(), WorkFolder() / kReportName))
            << call.name << " " << call.path << " " << call.flags;
      }
    }
    return result;
  }

  // Runs zandrel under the tracer; `log_text` gets the tracer's log.
  RunResult Traced(const std::string& strace, const std::vector<std::string>& args,
                   const std::vector<Variable>& environment, std::string& log_text) {
    const fs::path log = ImagePath("trace.log");
    std::vector<std::string> argv = {
        strace, "-f",        "-qq", "-s", "4096", "-e", "trace=open,openat,openat2,creat",
        "-o",   log.string()};
    const std::vector<std::string> command = ZandrelCommand(args);
    argv.insert(argv.end(), command.begin(), command.end());
    const RunResult result = RunToEnd({argv, environment, WorkFolder(), Screen::kPipe}, 120s);
    log_text = e2e::ReadWholeFile(log);
    return result;
  }
};

TEST_F(ReadOnlyTest, DisksAreOnlyRead) {
  const std::string strace = Tracer();
  if (strace.empty()) ZANDREL_SKIP_UNLESS_REQUIRED("strace is not installed or cannot trace here");
  struct Case {
    std::vector<std::string> args;
    std::vector<Variable> environment;
    std::string disk_line;  // the beginning of the disk line the run must print
  };
  const Case cases[] = {
      // The sample through the extended read, the report disk fitted beside it.
      {{"1", kReportName},
       {e2e::Disk1(ImagePath("sample.img")), {"ZANDREL_DISK2", ImagePath("report.img").string()}},
       "Disk: 1 "},
      // The report disk through the CHS read, with sectors it cannot read.
      {{"2", kReportName},
       {e2e::Disk1(ImagePath("sample.img")),
        {"ZANDREL_DISK2", ImagePath("report.img").string() + ",noext,bad=70-90:999"}},
       "Disk: 2 "},
      // The report disk at the IDE ports, the sample as the BIOS disk beside it.
      {{"PM", kReportName},
       {e2e::Disk1(ImagePath("sample.img")), {"ZANDREL_PM", ImagePath("report.img").string()}},
       "Disk: PM "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult result =
        TraceRun(strace, c.args, c.environment, {ImagePath("sample.img"), ImagePath("report.img")});
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0) << testing::PrintToString(result);
    // A disk that is no longer found is a fault too, not a reason to pass.
    EXPECT_NE(result.out.find("\n" + c.disk_line), std::string::npos)
        << testing::PrintToString(result);
    fs::remove(WorkFolder() / kReportName);
  }
}

// --help and --version open no disk at all, not even the one ZANDREL_DISK1 names; a disk named
// by its path is opened, read-only, instead of ZANDREL_DISK1's, and neither the host's disks
// nor their list are looked at.
TEST_F(ReadOnlyTest, OnlyTheDisksARunNeedsAreOpened) {
  const std::string strace = Tracer();
  if (strace.empty()) ZANDREL_SKIP_UNLESS_REQUIRED("strace is not installed or cannot trace here");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    bool opens_report_disk;
  };
  const std::string report_disk = ImagePath("report.img").string();
  const Case cases[] = {
      {{"--help"}, 0, false},
      {{"--version"}, 0, false},
      {{report_disk, kReportName}, 0, true},
      {{"-SUPER", report_disk, "0", "5"}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const std::string before = FileFingerprint(ImagePath("report.img"));
    std::string log_text;
    const RunResult result =
        Traced(strace, c.args, {e2e::Disk1(ImagePath("sample.img"))}, log_text);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, c.exit_code) << testing::PrintToString(result);
    EXPECT_EQ(result.err, "");
    int report_disk_opens = 0;
    for (const OpenCall& call : OpenCalls(log_text)) {
      EXPECT_FALSE(Names(call, WorkFolder(), ImagePath("sample.img"))) << call.path;
      EXPECT_FALSE(call.path.starts_with("/dev/") && call.path != "/dev/null") << call.path;
      EXPECT_FALSE(call.path.starts_with("/sys/")) << call.path;
      if (Names(call, WorkFolder(), ImagePath("report.img"))) {
        ++report_disk_opens;
        EXPECT_TRUE(IsReadOnly(call)) << call.path << " " << call.flags;
      }
      if (AsksToWrite(call)) {
        EXPECT_TRUE(Names(call, WorkFolder(), WorkFolder() / kReportName)) << call.path;
      }
    }
    EXPECT_EQ(report_disk_opens > 0, c.opens_report_disk) << log_text;
    EXPECT_EQ(FileFingerprint(ImagePath("report.img")), before);
    fs::remove(WorkFolder() / kReportName);
  }
}

// With standard output not open, a file opened later could get descriptor 1,
// where the screen's bytes go: they must not reach the image.
TEST_F(ReadOnlyTest, ScreenDescriptorTakenByTheImage) {
  const std::string before = FileFingerprint(ImagePath("report.img"));
  const RunResult result = RunToEnd({ZandrelCommand({"1", kReportName}),
                                     {e2e::Disk1(ImagePath("report.img"))},
                                     WorkFolder(),
                                     Screen::kClosed},
                                    60s);
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  // The screen that is not open is one that cannot be written.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "zandrel: write error: Bad file descriptor\n");
  EXPECT_EQ(FileFingerprint(ImagePath("report.img")), before);
  EXPECT_EQ(e2e::ReadWholeFile(WorkFolder() / kReportName), e2e::FileText(kReportDiskRun));
}

}  // namespace
}  // namespace zandrel::hardening
