// Settings of the emulated PC that cannot be used: each is told in one line of standard error
// that names its variable, its device is left out or its default holds, and standard output
// is exactly that of the run without it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"

namespace zandrel::hardening {
namespace {

namespace fs = std::filesystem;
using e2e::Disk1;
using e2e::Join;
using e2e::RunResult;
using e2e::Variable;

// A value with its placeholders replaced: {img} a usable image, {missing} a file that does
// not exist, {dir} a folder, {fifo} a named pipe, {short} a file of 100 bytes, {locked} a
// file nobody may read.
struct Placeholders {
  fs::path root;
  std::string Fill(std::string value) const {
    const std::pair<std::string, std::string> names[] = {
        {"{img}", (root / "tiny.img").string()},    {"{missing}", (root / "missing.img").string()},
        {"{dir}", (root / "folder").string()},      {"{fifo}", (root / "fifo").string()},
        {"{short}", (root / "short.bin").string()}, {"{locked}", (root / "locked.img").string()}};
    for (const auto& [name, text] : names) {
      for (std::size_t at; (at = value.find(name)) != std::string::npos;)
        value.replace(at, name.size(), text);
    }
    return value;
  }
};

class SettingsTest : public e2e::ZandrelTest {
 protected:
  void SetUp() override {
    ZandrelTest::SetUp();
    std::string why;
    ASSERT_TRUE(e2e::MakeDisk(ImagePath("tiny.img"), 100, {}, why)) << why;
    ASSERT_TRUE(e2e::MakeDisk(ImagePath("locked.img"), 100, {}, why)) << why;
    ASSERT_EQ(chmod(ImagePath("locked.img").c_str(), 0), 0);
    ASSERT_TRUE(e2e::WriteWholeFile(ImagePath("short.bin"), std::string(100, '\0')));
    ASSERT_TRUE(fs::create_directory(ImagePath("folder")));
    ASSERT_EQ(mkfifo(ImagePath("fifo").c_str(), 0600), 0);
    placeholders_.root = ImagePath("");
  }

  // A run in the work folder that may not take long: a program that waits for ever on what
  // it was handed is a fault here.
  RunResult QuickRun(std::vector<std::string> args, std::vector<Variable> environment) const {
    e2e::RunRequest request;
    request.args = std::move(args);
    request.environment = std::move(environment);
    request.folder = WorkFolder();
    request.timeout_seconds = 5;
    return e2e::RunZandrel(request);
  }

  // Runs with `bad` added to `environment` and expects what the run without it printed,
  // exit code and standard error included, and one line more before that naming the
  // variable. (The run's own notes, such as the tiny disk's that nothing was searched,
  // follow the settings' lines.)
  void ExpectToldAndIgnored(const std::vector<std::string>& args,
                            const std::vector<Variable>& environment, const Variable& bad) {
    const RunResult without = QuickRun(args, environment);
    ASSERT_TRUE(without.ran) << testing::PrintToString(without);
    std::vector<Variable> with = environment;
    with.push_back({bad.first, placeholders_.Fill(bad.second)});
    SCOPED_TRACE(bad.first + "=" + with.back().second);
    const RunResult result = QuickRun(args, with);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, without.exit_code);
    EXPECT_EQ(result.out, without.out);
    ASSERT_TRUE(result.err.ends_with(without.err)) << result.err;
    const std::string told = result.err.substr(0, result.err.size() - without.err.size());
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(told.ends_with("\n")) << result.err;
    EXPECT_NE(told.find(bad.first), std::string::npos) << result.err;
  }

  Placeholders placeholders_;
};

const std::vector<std::string> kDeviceValues = {
    "",
    ",noext",
    "{img},",
    "{img},,noext",  // a path that ends in ",noext"
    "{missing}",
    "{dir}",
    "/dev/null",
    "{fifo}",
};

TEST_F(SettingsTest, BiosDiskValuesThatCannotBeUsed) {
  std::vector<std::string> values = kDeviceValues;
  const std::vector<std::string> options = {
      // Unknown, or with a value where none belongs and without one where one does.
      "turbo", "noext=1", "chs", "chs=",
      // Numbers out of range, of another form, or too many or too few of them.
      "chs=0/16/63", "chs=1025/16/63", "chs=10/0/63", "chs=10/257/63", "chs=10/16/64", "chs=10/16",
      "chs=10/16/63/1", "chs=-1/16/63", "chs=+5/16/63", "chs= 5/16/63", "chs=0x10/16/63",
      "chs=99999999999999999999/16/63", "chs=10/16/63\n", "edd=4294967296/16/63", "edd=1/2",
      // Sector ranges that are none.
      "bad=", "bad=9-3", "bad=x", "bad=3-", "bad=-3", "bad=1::2", "bad=18446744073709551616"};
  for (const std::string& option : options) values.push_back("{img}," + option);
  if (geteuid() != 0) values.push_back("{locked}");  // root reads any file

  // Disk 2 left out: its disk word finds no disk, as when the variable is unset.
  const RunResult unset = QuickRun({"2"}, {Disk1(ImagePath("tiny.img"))});
  ASSERT_TRUE(unset.ran) << testing::PrintToString(unset);
  EXPECT_EQ(unset.out, e2e::ScreenText(Join({e2e::kBanner, {"Disk not found."}})));
  for (const std::string& value : values) {
    ExpectToldAndIgnored({"2"}, {Disk1(ImagePath("tiny.img"))}, {"ZANDREL_DISK2", value});
  }
}

TEST_F(SettingsTest, MachineValuesThatCannotBeUsed) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"ZANDREL_DOS",
       {"", "7", "7.1", "7.100", "x.10", "256.00", "7,10", " 7.10", "7.10 ", "-7.10", "7.1\n"}},
      {"ZANDREL_WINDOWS", {"", "4", "4.1", "4.100", "a.bc", "300.00", "none"}},
      {"ZANDREL_TICK_MS",
       {"", "0", "60001", "-1", "1.5", "10ms", " 5", "0x10", "99999999999999999999"}},
      // Never "host" itself here: that would reach this machine's own ports.
      {"ZANDREL_IDE", {"", "HOST", "Host", "host ", " host", "emulate", "real"}},
  };
  for (const auto& [name, values] : cases) {
    for (const std::string& value : values) {
      ExpectToldAndIgnored({"1"}, {Disk1(ImagePath("tiny.img"))}, {name, value});
    }
  }
}

// The host's own controller is not used while an emulated device is set: one line, and the
// emulated device answers. (Only these runs of ZANDREL_IDE=host may happen on a host.)
TEST_F(SettingsTest, HostControllerWithEmulatedDevicesIsRefused) {
  for (const char* device : {"ZANDREL_PM", "ZANDREL_PS", "ZANDREL_SM", "ZANDREL_SS"}) {
    const std::vector<Variable> environment = {Disk1(ImagePath("tiny.img")),
                                               {device, ImagePath("tiny.img").string()}};
    ExpectToldAndIgnored({"PM"}, environment, {"ZANDREL_IDE", "host"});
    const RunResult emulated =
        QuickRun({"PM"}, {environment[0], environment[1], {"ZANDREL_IDE", "emulated"}});
    // At PM, the device's default geometry, 2 cylinders of 16 heads and 63 sectors, is too
    // small for the scan to read any of its 100 sectors; elsewhere PM is absent.
    EXPECT_EQ(emulated.err, std::string(device) != "ZANDREL_PM"
                                ? ""
                                : "zandrel: nothing was searched: the disk's 100 sectors are "
                                  "within the last 3000, which the scan never reads\n");
  }
}

TEST_F(SettingsTest, IdeDeviceValuesThatCannotBeUsed) {
  // The environment of every run: a BIOS disk, so the host's are never used. An empty position
  // answers at once, so the default tick holds: a short one would let a busy host stall the
  // first status read past the time-out.
  const std::vector<Variable> environment = {Disk1(ImagePath("tiny.img"))};
  std::vector<Variable> fitted = environment;
  fitted.push_back({"ZANDREL_PM", ImagePath("tiny.img").string()});
  const RunResult probe = QuickRun({"PM"}, fitted);
  ASSERT_NE(probe.out.find("Disk: PM"), std::string::npos)
      << "no IDE device answers at the primary master\n" << testing::PrintToString(probe);
  std::vector<std::string> values = kDeviceValues;
  const std::vector<std::string> options = {
      // Unknown, or with a value where none belongs and without one where one does.
      "turbo", "atapi=1", "nocurrent=1", "chs",
      // Numbers out of range, of another form, or too many or too few of them.
      "chs=65536/16/63", "chs=100/16", "current=16", "current=16/64/1", "lba=4294967296", "lba=x",
      "lba=5\n", "multiple=256", "err=GG", "err=100", "short=x", "hang=0", "hang=x", "bad=9-3",
      // IDENTIFY blocks that cannot be read, or are not one.
      "identify={missing}", "identify={dir}", "identify={short}", "identify={fifo}"};
  for (const std::string& option : options) values.push_back("{img}," + option);
  for (const std::string& value : values) {
    ExpectToldAndIgnored({"PM"}, environment, {"ZANDREL_PM", value});
  }
}

}  // namespace
}  // namespace zandrel::hardening
