// From the banner to the scan, end to end: the Windows NT refusal, the operating-system line,
// the disk word, the port-level restriction, and the geometry and range refusals.
#include <string>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"

namespace zandrel::e2e {
namespace {

// BIOS disk 1 is a blank disk of 20160 sectors: 20 cylinders of 16 heads and 63 sectors.
class DiskPhaseTest : public ZandrelTest {
 protected:
  void SetUp() override {
    ZandrelTest::SetUp();
    std::string why;
    ASSERT_TRUE(MakeDisk(ImagePath("blank.img"), 20160, {}, why)) << why;
  }
  Variable Disk(const std::string& options = "") const {
    return Disk1(ImagePath("blank.img"), options);
  }
};

struct Refusal {
  std::vector<std::string> args;
  std::vector<Variable> environment;  // besides ZANDREL_DISK1
  std::string message;
};

TEST_F(DiskPhaseTest, RefusalsBeforeTheIntroduction) {
  const Variable windows{"ZANDREL_WINDOWS", "4.10"};
  const Variable nt{"ZANDREL_DOS", "5.50"};
  const Refusal cases[] = {
      {{"1"}, {nt}, "The program cannot be run in Windows NT."},
      {{"9"}, {nt}, "The program cannot be run in Windows NT."},  // before the disk word
      {{"0"}, {}, "Invalid disk number."},
      {{"01"}, {}, "Invalid disk number."},
      {{"PX"}, {}, "Invalid disk number."},
      {{"2"}, {}, "Disk not found."},  // one BIOS disk only
      {{"PM"}, {windows}, "The option can be used in DOS mode."},
      {{"ss"}, {windows, {"TESSARIK", "Tundra"}}, "The option can be used in DOS mode."},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.message);
    std::vector<Variable> environment = c.environment;
    environment.push_back(Disk());
    const RunResult result = Run(c.args, environment);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, ScreenText(Join({kBanner, {c.message}})));
    EXPECT_EQ(result.err, "");
  }
}

struct LateRefusal {
  std::vector<std::string> args;
  std::vector<Variable> environment;  // besides ZANDREL_DISK1
  std::string disk_options;
  std::string os_line;
  Lines messages;
};

TEST_F(DiskPhaseTest, RefusalsAfterTheIntroduction) {
  const Variable windows{"ZANDREL_WINDOWS", "4.10"};
  const std::string with_windows = "OS:  DOS 7.10  WINDOWS 4.10";
  const std::string heads256 = "chs=1024/256/63";
  const LateRefusal cases[] = {
      // Port-level positions pass the restriction but find the bus empty.
      {{"pm"}, {}, "", kDefaultOsLine, {"Disk not found."}},
      {{"PS"}, {windows, {"TESSARIK", "tundra"}}, "", with_windows, {"Disk not found."}},
      // A BIOS reporting 0 sectors per track, with and without the extensions.
      {{"1"}, {}, "chs=10/4/0", kDefaultOsLine, {"The number of cylinders cannot be detected."}},
      {{"1"},
       {},
       "noext,chs=10/4/0",
       kDefaultOsLine,
       {"The number of cylinders cannot be detected."}},
      {{"1", "10", "5"}, {}, "", kDefaultOsLine, {"Start cylinder > end cylinder."}},
      {{"1", "-1", "5"}, {}, "", kDefaultOsLine, {"Start cylinder out of range."}},
      {{"1", "0", "20"}, {}, "", kDefaultOsLine, {"End cylinder out of range."}},
      {{"1", "0", "19.5"}, {}, "", kDefaultOsLine, {"End cylinder out of range."}},  // to 20
      {{"1", "20", "25"},
       {},
       "",
       kDefaultOsLine,
       {"Start cylinder out of range.", "End cylinder out of range."}},
      {{"1", "0", "99999999999"}, {}, "", kDefaultOsLine, {"End cylinder out of range."}},
      {{"1", "-99999999999", "0"}, {}, "", kDefaultOsLine, {"Start cylinder out of range."}},
      {{"1", "99999999999", "-99999999999"},
       {},
       "",
       kDefaultOsLine,
       {"Start cylinder > end cylinder.", "Start cylinder out of range.",
        "End cylinder out of range."}},
      {{"1"}, {}, heads256, kDefaultOsLine, {"Max 255 heads."}},
      {{"1", "2000", "1500"},
       {},
       heads256,
       kDefaultOsLine,
       {"Start cylinder > end cylinder.", "Start cylinder out of range.",
        "End cylinder out of range.", "Max 255 heads."}},
  };
  for (const LateRefusal& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.disk_options);
    std::vector<Variable> environment = c.environment;
    environment.push_back(Disk(c.disk_options));
    const RunResult result = Run(c.args, environment);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, ScreenText(Join({Opening(c.os_line), c.messages})));
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(DiskPhaseTest, RefusalsGoIntoTheReportFile) {
  struct Case {
    std::vector<std::string> args;
    std::vector<Variable> environment;
    Lines report;
  };
  const Case cases[] = {
      {{"1", "NT.TXT"},
       {{"ZANDREL_DOS", "5.50"}},
       Join({kBanner, {"The program cannot be run in Windows NT."}})},
      {{"1", "20", "25", "+RANGE.TXT"},
       {},
       Join({Opening(), {"Start cylinder out of range.", "End cylinder out of range."}})},
  };
  ASSERT_TRUE(WriteWholeFile(WorkFolder() / "RANGE.TXT", ""));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<Variable> environment = c.environment;
    environment.push_back(Disk());
    const RunResult result = Run(c.args, environment);
    const bool append = c.args.back().front() == '+';
    const std::string name = append ? c.args.back().substr(1) : c.args.back();
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, ScreenText(c.report) +
                              (append ? "Output appended to " : "Output logged to ") + name + "\n");
    EXPECT_EQ(ReadWholeFile(WorkFolder() / name), FileText(c.report));
  }
}

TEST_F(DiskPhaseTest, OperatingSystemLine) {
  const std::pair<std::vector<Variable>, std::string> cases[] = {
      {{}, "OS:  DOS 7.10"},
      {{{"ZANDREL_DOS", "6.22"}}, "OS:  DOS 6.22"},
      {{{"ZANDREL_DOS", "none"}}, "OS:  DOS 0.00"},
      {{{"ZANDREL_WINDOWS", "4.10"}}, "OS:  DOS 7.10  WINDOWS 4.10"},
      {{{"ZANDREL_DOS", "5.00"}, {"ZANDREL_WINDOWS", "3.10"}}, "OS:  DOS 5.00  WINDOWS 3.10"},
  };
  for (const auto& [variables, os_line] : cases) {
    SCOPED_TRACE(os_line);
    std::vector<Variable> environment = variables;
    environment.push_back(Disk());
    // Cylinder 0 of 20 ends long before the end guard: the run reads its 1007 sectors.
    const RunResult result = Run({"1", "0", "0"}, environment);
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(
        result.out,
        ScreenText(Join({Opening(os_line),
                         ScanStart("Disk: 1   Cylinders: 20   Heads: 16   Sectors: 63   MB: 10",
                                   "Start cylinder: 0   End cylinder: 0"),
                         {kNoLabels}})));
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace zandrel::e2e
