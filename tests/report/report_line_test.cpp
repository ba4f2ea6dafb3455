// The report line and the report file: what reaches the screen and the file, and the refusals.
#include "report/report_line.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

using testing::ProcessEnded;
using testing::ScriptedMachine;

struct ReportFixture : ::testing::Test {
  ScriptedMachine machine;
  Report report;
  void SetUp() override { report.machine = &machine; }

  // Opens the report file and returns the exit code when that ended the process, else -1.
  int Open(const std::string& name, std::int16_t append) {
    report.ReportFileName = name;
    report.ReportAppend = append;
    try {
      OpenReportFile(report);
    } catch (const ProcessEnded& ended) {
      return ended.code;
    }
    return -1;
  }
};

TEST_F(ReportFixture, PiecesEndTheLineOnlyWithLineEnd) {
  ASSERT_EQ(Open("R.TXT", 0), -1);
  EXPECT_EQ(ReportLine(report, LineEnd), -1);
  EXPECT_EQ(ReportLine(report, "A"), 0);
  EXPECT_EQ(ReportLine(report, "A\r\n"), -1);
  EXPECT_EQ(ReportLine(report, "\n"), 0);
  EXPECT_EQ(ReportLine(report, "x\r\ny"), 0);
  EXPECT_EQ(machine.console, "\nAA\n\nx\r\ny");
  // Each line reaches the file whole, when it ends; the open line does at the run's end.
  EXPECT_EQ(machine.files["R.TXT"], "\r\nAA\r\n");
  PrintReportFileLine(report);
  EXPECT_EQ(machine.files["R.TXT"], "\r\nAA\r\n\nx\r\ny");
}

TEST_F(ReportFixture, NoFileNamedMeansScreenOnly) {
  ASSERT_EQ(Open("", 0), -1);
  EXPECT_EQ(report.ReportChannel, 0);
  ReportLine(report, "X\r\n");
  EXPECT_EQ(machine.console, "X\n");
  EXPECT_TRUE(machine.files.empty());
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "X\n");
}

TEST_F(ReportFixture, AppendKeepsTheOldContents) {
  machine.files["OLD.TXT"] = "old\r\n";
  ASSERT_EQ(Open("OLD.TXT", -1), -1);
  ReportLine(report, "new\r\n");
  EXPECT_EQ(machine.files["OLD.TXT"], "old\r\nnew\r\n");
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "new\nOutput appended to OLD.TXT\n");
}

TEST_F(ReportFixture, NewFileClosingLine) {
  ASSERT_EQ(Open("NEW.TXT", 0), -1);
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "Output logged to NEW.TXT\n");
}

TEST_F(ReportFixture, RefusalsEndWithCodeOneAndAScreenMessage) {
  machine.files["HAVE.TXT"] = "x";
  EXPECT_EQ(Open("HAVE.TXT", 0), 1);
  EXPECT_EQ(machine.console, "The file HAVE.TXT already exists.\n");
  EXPECT_EQ(machine.files["HAVE.TXT"], "x");

  machine.console.clear();
  EXPECT_EQ(Open("NONE.TXT", -1), 1);
  EXPECT_EQ(machine.console, "The file NONE.TXT not found.\n");

  machine.console.clear();
  machine.open_fails = true;
  EXPECT_EQ(Open("NEW.TXT", 0), 1);
  EXPECT_EQ(machine.console, "Error opening NEW.TXT\n");

  machine.console.clear();
  machine.open_fails = false;
  machine.search_fails = true;
  EXPECT_EQ(Open("ANY.TXT", -1), 1);
  EXPECT_EQ(machine.console, "Error opening ANY.TXT\n");
}

TEST_F(ReportFixture, AFailedWriteIsToldOnceAndStopsTheFile) {
  ASSERT_EQ(Open("FULL.TXT", 0), -1);
  ReportLine(report, "kept\r\n");
  machine.fail_writes_of = {"FULL.TXT"};
  ReportLine(report, "lost\r\n");
  machine.fail_writes_of.clear();
  ReportLine(report, "also lost\r\n");
  EXPECT_TRUE(report.WriteFailed);
  EXPECT_EQ(machine.files["FULL.TXT"], "kept\r\n");
  EXPECT_EQ(machine.console, "kept\nlost\nError writing FULL.TXT\nalso lost\n");
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "kept\nlost\nError writing FULL.TXT\nalso lost\n");
}

TEST_F(ReportFixture, AWriteErrorInAnOpenLineIsToldAtTheEnd) {
  ASSERT_EQ(Open("FULL.TXT", 0), -1);
  machine.fail_writes_of = {"FULL.TXT"};
  ReportLine(report, "open");
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "open\nError writing FULL.TXT\n");
}

}  // namespace
}  // namespace zandrel
