// The report line and the report file: what reaches the screen and the file, and the refusals.
#include "report/report_line.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

using testing::ScriptedMachine;

struct ReportFixture : ::testing::Test {
  ScriptedMachine machine;
  Report report;
  void SetUp() override { report.machine = &machine; }

  // Opens the report file: false on a refusal, after which the run ends (with exit code 1,
  // which tests/unit/program checks).
  bool Open(const std::string& name, bool append) {
    report.ReportFileName = name;
    report.ReportAppend = append;
    return OpenReportFile(report);
  }
};

TEST_F(ReportFixture, PiecesEndTheLineOnlyWithLineEnd) {
  ASSERT_TRUE(Open("R.TXT", false));
  // Each line reaches the file whole, when it ends; the open line does at the run's end.
  ReportLine(report, LineEnd);
  EXPECT_EQ(machine.files["R.TXT"], "\r\n");
  ReportLine(report, "A");
  EXPECT_EQ(machine.files["R.TXT"], "\r\n");
  ReportLine(report, "A\r\n");
  EXPECT_EQ(machine.files["R.TXT"], "\r\nAA\r\n");
  ReportLine(report, "\n");
  EXPECT_EQ(machine.files["R.TXT"], "\r\nAA\r\n");
  ReportLine(report, "x\r\ny");
  EXPECT_EQ(machine.files["R.TXT"], "\r\nAA\r\n");
  EXPECT_EQ(machine.console, "\nAA\n\nx\r\ny");
  PrintReportFileLine(report);
  EXPECT_EQ(machine.files["R.TXT"], "\r\nAA\r\n\nx\r\ny");
}

TEST_F(ReportFixture, NoFileNamedMeansScreenOnly) {
  ASSERT_TRUE(Open("", false));
  EXPECT_FALSE(report.ReportChannel);
  ReportLine(report, "X\r\n");
  EXPECT_EQ(machine.console, "X\n");
  EXPECT_TRUE(machine.files.empty());
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "X\n");
}

TEST_F(ReportFixture, AppendKeepsTheOldContents) {
  machine.files["OLD.TXT"] = "old\r\n";
  ASSERT_TRUE(Open("OLD.TXT", true));
  ReportLine(report, "new\r\n");
  EXPECT_EQ(machine.files["OLD.TXT"], "old\r\nnew\r\n");
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "new\nOutput appended to OLD.TXT\n");
}

TEST_F(ReportFixture, NewFileClosingLine) {
  ASSERT_TRUE(Open("NEW.TXT", false));
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "Output logged to NEW.TXT\n");
}

TEST_F(ReportFixture, RefusalsEndTheRunWithAScreenMessage) {
  machine.files["HAVE.TXT"] = "x";
  EXPECT_FALSE(Open("HAVE.TXT", false));
  EXPECT_EQ(machine.console, "The file HAVE.TXT already exists.\n");
  EXPECT_EQ(machine.files["HAVE.TXT"], "x");

  machine.console.clear();
  EXPECT_FALSE(Open("NONE.TXT", true));
  EXPECT_EQ(machine.console, "The file NONE.TXT not found.\n");

  machine.console.clear();
  machine.open_fails = true;
  EXPECT_FALSE(Open("NEW.TXT", false));
  EXPECT_EQ(machine.console, "Error opening NEW.TXT\n");

  machine.console.clear();
  machine.open_fails = false;
  machine.search_fails = true;
  EXPECT_FALSE(Open("ANY.TXT", true));
  EXPECT_EQ(machine.console, "Error opening ANY.TXT\n");
}

TEST_F(ReportFixture, AFailedWriteIsToldOnceAndStopsTheFile) {
  ASSERT_TRUE(Open("FULL.TXT", false));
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
  ASSERT_TRUE(Open("FULL.TXT", false));
  machine.fail_writes_of = {"FULL.TXT"};
  ReportLine(report, "open");
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "open\nError writing FULL.TXT\n");
}

TEST_F(ReportFixture, TheFileIsClosedBeforeTheClosingLine) {
  machine.files["OLD.TXT"] = "old\r\n";
  ASSERT_TRUE(Open("OLD.TXT", true));
  ReportLine(report, "new\r\n");
  EXPECT_TRUE(machine.closed.empty());
  PrintReportFileLine(report);
  EXPECT_EQ(machine.closed, std::vector<std::string>{"OLD.TXT"});
  EXPECT_FALSE(report.WriteFailed);
}

// DOS may take every write into its buffers and fail only when the file is closed (a
// write-protected floppy): the report is lost, so the run says so and claims no file.
TEST_F(ReportFixture, AFailedCloseIsAFailedWrite) {
  struct Case {
    const char* name;
    bool append;
    const char* last_text;  // the last text of the run
    const char* console;    // the whole screen
  };
  for (const Case& c : {
           Case{"OLD.TXT", true, "line\r\n", "line\nError writing OLD.TXT\n"},
           Case{"NEW.TXT", false, "line\r\n", "line\nError writing NEW.TXT\n"},
           Case{"OLD.TXT", true, "open", "open\nError writing OLD.TXT\n"},
       }) {
    SCOPED_TRACE(c.name);
    machine = ScriptedMachine();
    report = Report();
    report.machine = &machine;
    machine.files["OLD.TXT"] = "old\r\n";
    machine.fail_closes_of = {c.name};
    ASSERT_TRUE(Open(c.name, c.append));
    ReportLine(report, c.last_text);
    PrintReportFileLine(report);
    EXPECT_TRUE(report.WriteFailed);
    EXPECT_EQ(machine.console, c.console);
    EXPECT_EQ(machine.closed, std::vector<std::string>{c.name});
  }
}

TEST_F(ReportFixture, AFileThatFailedAWriteIsStillClosedAndToldOnce) {
  ASSERT_TRUE(Open("FULL.TXT", false));
  machine.fail_writes_of = {"FULL.TXT"};
  machine.fail_closes_of = {"FULL.TXT"};
  ReportLine(report, "lost\r\n");
  PrintReportFileLine(report);
  EXPECT_EQ(machine.console, "lost\nError writing FULL.TXT\n");
  EXPECT_EQ(machine.closed, std::vector<std::string>{"FULL.TXT"});
}

}  // namespace
}  // namespace zandrel
