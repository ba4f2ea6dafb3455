// The disk summary line.
#include "report/disk_summary.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

using testing::ScriptedMachine;

TEST(DiskSummary, LineAndMegabytes) {
  struct Case {
    DiskRecord disk;
    const char* line;
  };
  const Case cases[] = {
      {{128, 4865, 255, 63}, "Disk: 1   Cylinders: 4865   Heads: 255   Sectors: 63   MB: 38162\n"},
      {{1, 1027, 255, 63}, "Disk: PM   Cylinders: 1027   Heads: 255   Sectors: 63   MB: 8056\n"},
      {{131, 1, 1, 3}, "Disk: 4   Cylinders: 1   Heads: 1   Sectors: 3   MB: 0\n"},
      {{4, 1024, 1, 3}, "Disk: SS   Cylinders: 1024   Heads: 1   Sectors: 3   MB: 2\n"},
      {{130, 1024, 1, 5}, "Disk: 3   Cylinders: 1024   Heads: 1   Sectors: 5   MB: 2\n"},
  };
  for (const Case& c : cases) {
    ScriptedMachine machine;
    Report report;
    report.machine = &machine;
    PrintDiskSummary(report, c.disk);
    EXPECT_EQ(machine.console, c.line);
  }
}

}  // namespace
}  // namespace zandrel
