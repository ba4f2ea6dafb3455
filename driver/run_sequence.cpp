// The run sequence and its disk phase.
#include "driver/run_sequence.h"

#include <string>
#include <string_view>

#include "disk/disk_access.h"
#include "disk/disk_record.h"
#include "disk/geometry.h"
#include "driver/command_words.h"
#include "driver/operating_system.h"
#include "report/report_line.h"
#include "search/scan.h"

namespace zandrel {
namespace {

constexpr std::string_view kSuperOption = "-SUPER";
constexpr std::uint16_t kWindowsNtDosVersion = 0x3205;  // true DOS version 5.50
constexpr std::string_view kPortLevelOverride = "tundra";

// The state of one run, shared by its steps.
struct Run {
  Machine* machine = nullptr;
  Report report;
  CommandLine line;
  std::int16_t ExitCode = 0;
  std::int16_t SearchSuperblocks = -1;
  DiskAccess io;
  DiskRecord disk;
};

void Say(Run& run, std::string_view text) {
  ReportLine(run.report, std::string(text) + std::string(LineEnd));
}

[[noreturn]] void FinishRun(Run& run) {
  PrintReportFileLine(run.report);
  // A report that lost lines is not a completed run.
  if (run.report.WriteFailed && run.ExitCode == 0) run.ExitCode = 1;
  EndProcess(*run.machine, run.ExitCode);
}

[[noreturn]] void Refuse(Run& run, std::string_view message) {
  Say(run, message);
  run.ExitCode = 1;
  FinishRun(run);
}

void PrintBanner(Run& run) {
  ReportLine(run.report, LineEnd);
  Say(run, "Zandrel, version 1.0.");
  Say(run, "(C) 2026 The Zandrel team. It reads the disk and never writes to it.");
  ReportLine(run.report, LineEnd);
}

[[noreturn]] void ShowUsage(Run& run) {
  PrintBanner(run);
  for (std::string_view line : {
           "Searches for BSD disklabels. If the disk is larger than",
           "supported by BIOS, the supported part is examined.",
           "",
           "Usage: Zandrel <disknumber> [<start cylinder> <end cylinder>]",
           "",
           "<disknumber>   1, 2, 3 or 4.",
           "",
           "The report can be written to a file. Add the filename to the",
           "command line. File extension must be .txt. To append to current",
           "report file, use +<filename>.",
       }) {
    Say(run, line);
  }
  EndProcess(*run.machine, 2);
}

// The eleventh tick of a port-level operation that still waits ends the run.
void DiskTimeoutTick(Run& run) {
  if (!CountDiskTimeoutTick(run.io.timeout)) return;
  ReportLine(run.report, LineEnd);
  Say(run, "Disk timeout.");
  run.ExitCode = 3;
  FinishRun(run);
}

[[noreturn]] void RunDiskPhase(Run& run) {
  const OperatingSystem os = DetectOperatingSystem(*run.machine);

  const std::int16_t drive = SelectDrive(run.line.CommandWords[1]);
  if (drive == 0) Refuse(run, "Invalid disk number.");
  // The controller's ports are only safe to use when no Windows owns the disks.
  if (!IsBiosDisk(drive) && !os.WindowsText.empty() &&
      run.machine->Environment("TESSARIK") != kPortLevelOverride) {
    Refuse(run, "The option can be used in DOS mode.");
  }
  if (IsBiosDisk(drive) && LastBiosDrive(*run.machine) < drive) Refuse(run, "Disk not found.");

  for (std::string_view line : {
           "Searches for BSD disklabels. Use the results as hints.",
           "Partition entries (N) are numbered from 1. ID is hexadecimal.",
           "Also prints superblock information, but this can be difficult",
           "to interpret, since the number of the superblock is not shown.",
           "A superblock with mount point might be first superblock.",
       }) {
    Say(run, line);
  }
  ReportLine(run.report, LineEnd);
  Say(run, OperatingSystemLine(os));
  ReportLine(run.report, LineEnd);

  std::int32_t cylinders = 0;
  std::int32_t heads = 0;
  std::int32_t sectors = 0;
  DetectGeometry(run.io, drive, cylinders, heads, sectors, run.disk);
  if (cylinders == 0) Refuse(run, "The number of cylinders cannot be detected.");
  if (cylinders == -1) Refuse(run, "Disk not found.");

  CylinderRange range;
  if (!ReadCylinderRange(run.report, run.line, cylinders, heads, sectors, range)) {
    run.ExitCode = 1;
    FinishRun(run);
  }
  RunScan(run.report, run.io, run.disk,
          ScanRange{range.StartCylinder, range.EndCylinder, run.SearchSuperblocks});
  run.ExitCode = 0;
  FinishRun(run);
}

}  // namespace

void RunZandrel(Machine& machine) {
  Run run;
  run.machine = &machine;
  run.report.machine = &machine;
  run.io.machine = &machine;

  run.line.WordCount = SplitCommandWords(run.line, machine.CommandTail());
  machine.SetTimerHandler([&run] { DiskTimeoutTick(run); });

  run.report.ReportChannel = 0;
  TakeReportFileWord(run.line, run.report);
  run.SearchSuperblocks = RemoveOptionWord(run.line, kSuperOption) != 0 ? 0 : -1;
  if (run.line.WordCount != 1 && run.line.WordCount != 3) ShowUsage(run);

  OpenReportFile(run.report);
  PrintBanner(run);

  Registers regs;
  regs.ax = 0x3306;
  machine.Interrupt(kDosInterrupt, regs);
  if (regs.bx == kWindowsNtDosVersion) Refuse(run, "The program cannot be run in Windows NT.");

  RunDiskPhase(run);
}

}  // namespace zandrel
