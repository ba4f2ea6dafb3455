// The run sequence on a scripted machine: the NT refusal, the operating-system line, the report
// file refusals and the disk time-out's end of a run.
#include "program/run_sequence.h"

#include <gtest/gtest.h>

#include "tests/support/fake_bios.h"
#include "tests/support/scripted_ata.h"
#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

using testing::FakeBios;
using testing::ScriptedAta;
using testing::ScriptedMachine;

constexpr const char* kBanner =
    "\n"
    "Zandrel, version 1.0.\n"
    "(C) 2026 The Zandrel team. It reads the disk and never writes to it.\n"
    "\n";
constexpr const char* kIntroduction =
    "Searches for BSD disklabels. Use the results as hints.\n"
    "Partition entries (N) are numbered from 1. ID is hexadecimal.\n"
    "Also prints superblock information, but this can be difficult\n"
    "to interpret, since the number of the superblock is not shown.\n"
    "A superblock with mount point might be first superblock.\n"
    "\n";

// DOS answers its true version; Windows answers only when a version is given.
void Answer(ScriptedMachine& machine, std::uint16_t dos_bx, std::uint16_t windows_bx) {
  machine.on_interrupt = [=](std::uint8_t number, Registers& regs, MemoryMap&) {
    if (number == kDosInterrupt && regs.ax == 0x3306) regs.bx = dos_bx;
    if (number == kMultiplexInterrupt && regs.ax == 0x160A && windows_bx != 0) {
      regs.ax = 0;
      regs.bx = windows_bx;
    }
    if (number == kDiskInterrupt) regs.set_carry(true);
  };
}

std::string InFile(std::string screen) {
  std::string file;
  for (char c : screen) file += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return file;
}

TEST(RunSequence, WindowsNtIsRefusedAfterTheBanner) {
  ScriptedMachine machine;
  Answer(machine, 0x3205, 0);
  machine.command_tail = "1 NT.TXT";
  EXPECT_EQ(RunZandrel(machine), 1);
  const std::string report = std::string(kBanner) + "The program cannot be run in Windows NT.\n";
  EXPECT_EQ(machine.console, report + "Output logged to NT.TXT\n");
  EXPECT_EQ(machine.files["NT.TXT"], InFile(report));
}

TEST(RunSequence, OperatingSystemLines) {
  struct Case {
    std::uint16_t dos_bx, windows_bx;
    const char* line;
  };
  for (const Case& c : {Case{0x1606, 0, "OS:  DOS 6.22\n"}, Case{0x0A07, 0x040A, "OS:  DOS 7.10  WINDOWS 4.10\n"},
                        Case{0x0005, 0, "OS:  DOS 5.00\n"}, Case{0x0000, 0, "OS:  DOS 0.00\n"},
                        Case{0x0A07, 0x0005, "OS:  DOS 7.10\n"}, Case{0x0A07, 0x0305, "OS:  DOS 7.10  WINDOWS 3.05\n"}}) {
    ScriptedMachine machine;
    Answer(machine, c.dos_bx, c.windows_bx);
    machine.command_tail = "1";
    EXPECT_EQ(RunZandrel(machine), 1);
    EXPECT_EQ(machine.console, std::string(kBanner) + "Disk not found.\n") << c.line;
    machine.command_tail = "SS";
    machine.console.clear();
    machine.environment["TESSARIK"] = "tundra";
    EXPECT_EQ(RunZandrel(machine), 1);
    EXPECT_EQ(machine.console, std::string(kBanner) + kIntroduction + c.line + "\nDisk not found.\n");
  }
}

// A report file that cannot be opened ends the run before the banner, with code 1 and the
// message alone.
TEST(RunSequence, AReportFileRefusalEndsTheRunWithCodeOne) {
  struct Case {
    const char* tail;
    bool exists, open_fails, search_fails;
    const char* console;
  };
  const Case cases[] = {
      {"1 HAVE.TXT", true, false, false, "The file HAVE.TXT already exists.\n"},
      {"1 +HAVE.TXT", false, false, false, "The file HAVE.TXT not found.\n"},
      {"1 HAVE.TXT", false, true, false, "Error opening HAVE.TXT\n"},
      {"1 +HAVE.TXT", true, false, true, "Error opening HAVE.TXT\n"},
  };
  for (const Case& c : cases) {
    ScriptedMachine machine;
    Answer(machine, 0x0A07, 0);
    if (c.exists) machine.files["HAVE.TXT"] = "x";
    machine.open_fails = c.open_fails;
    machine.search_fails = c.search_fails;
    machine.command_tail = c.tail;
    EXPECT_EQ(RunZandrel(machine), 1) << c.console;
    EXPECT_EQ(machine.console, c.console);
  }
}

TEST(RunSequence, ADeviceThatStaysBusyEndsTheRunWithCodeThree) {
  ScriptedMachine machine;
  ScriptedAta ata;
  ata.Attach(machine);
  ata.busy_forever = true;
  machine.due_ticks = 11;
  Answer(machine, 0x0A07, 0);
  machine.command_tail = "PM BUSY.TXT";
  EXPECT_EQ(RunZandrel(machine), 3);
  const std::string report =
      std::string(kBanner) + kIntroduction + "OS:  DOS 7.10\n\n" + "\nDisk timeout.\n";
  EXPECT_EQ(machine.console, report + "Output logged to BUSY.TXT\n");
  EXPECT_EQ(machine.files["BUSY.TXT"], InFile(report));
  EXPECT_FALSE(ata.status_reads == 0);
}

// A completed scan whose report file fails at its close (DOS had taken the writes into its
// buffers) is not a completed run: exit code 1, the error, and no line naming the file.
TEST(RunSequence, AReportFileThatFailsAtItsCloseEndsTheRunWithCodeOne) {
  for (const bool close_fails : {false, true}) {
    ScriptedMachine machine;
    FakeBios bios;
    bios.ch = 9;   // 10 cylinders
    bios.cl = 10;  // of 10 sectors
    bios.dh = 1;   // and 2 heads
    bios.sectors = 200;
    bios.extensions = false;
    machine.on_interrupt = [&bios](std::uint8_t number, Registers& regs, MemoryMap& memory) {
      if (number == kDosInterrupt && regs.ax == 0x3306) regs.bx = 0x0A07;
      bios(number, regs, memory);
    };
    machine.files["OLD.TXT"] = "old\r\n";
    if (close_fails) machine.fail_closes_of = {"OLD.TXT"};
    machine.command_tail = "1 -SUPER 0 9 +OLD.TXT";
    EXPECT_EQ(RunZandrel(machine), close_fails ? 1 : 0);
    const std::string ending =
        close_fails ? "\nError writing OLD.TXT\n" : "\nOutput appended to OLD.TXT\n";
    ASSERT_GT(machine.console.size(), ending.size());
    EXPECT_EQ(machine.console.substr(machine.console.size() - ending.size()), ending);
    EXPECT_EQ(machine.console.find("Output appended") == std::string::npos, close_fails);
    EXPECT_EQ(machine.closed, std::vector<std::string>{"OLD.TXT"});
  }
}

}  // namespace
}  // namespace zandrel
