// The run sequence and its disk phase.
#include "program/run_sequence.h"

#include <string>
#include <string_view>

#include "disk/disk_access.h"
#include "disk/disk_record.h"
#include "disk/geometry.h"
#include "program/command_words.h"
#include "program/operating_system.h"
#include "program/screen_texts.h"
#include "hw/dos.h"
#include "report/report_line.h"
#include "report_texts/lines.h"
#include "search/scan.h"

namespace zandrel {
namespace {

namespace texts = report_texts;

constexpr std::string_view kSuperOption = "-SUPER";
constexpr std::uint16_t kWindowsNtDosVersion = 0x3205;  // true DOS version 5.50
constexpr std::string_view kPortLevelOverride = "tundra";

// The users of the run's findings that are not the report: none on DOS.
class NoOthers final : public Findings {};

// The state of one run, shared by its steps.
struct Run {
  Machine* machine = nullptr;
  Findings* others = nullptr;  // never null: NoOthers where none were given
  Report report;
  CommandLine line;
  std::int16_t ExitCode = kSearchCompleted;
  bool SearchSuperblocks = true;
  DiskAccess io;
  DiskRecord disk;
};

void Say(Run& run, std::string_view text) {
  ReportLine(run.report, std::string(text) + std::string(LineEnd));
}

// Every run that gets past the command line ends here: the line about the report file, and
// the exit code.
int FinishRun(Run& run) {
  PrintReportFileLine(run.report);
  // A report that lost lines is not a completed run.
  if (run.report.WriteFailed && run.ExitCode == kSearchCompleted) run.ExitCode = kRunRefused;
  run.others->Finished(run.report, run.ExitCode);
  return run.ExitCode;
}

int Refuse(Run& run, std::string_view message) {
  run.others->Refused(message);
  Say(run, message);
  run.ExitCode = kRunRefused;
  return FinishRun(run);
}

// A port-level operation waited on the controller past the time-out: it was given up, and
// nothing of it is done again.
int TimeOut(Run& run) {
  run.others->TimedOut();
  ReportLine(run.report, LineEnd);
  Say(run, texts::kDiskTimeout);
  run.ExitCode = kDiskStayedBusy;
  return FinishRun(run);
}

void PrintBanner(Run& run) {
  run.others->Banner();
  for (const std::string& line : BannerLines()) Say(run, line);
}

int ShowUsage(Run& run) {
  PrintBanner(run);
  run.others->Usage();
  for (std::string_view line : texts::kUsageLines) Say(run, line);
  run.others->Finished(run.report, kWrongCommandLine);
  return kWrongCommandLine;
}

void PrintIntroduction(Run& run, const OperatingSystem& os) {
  for (std::string_view line : texts::kIntroductionLines) Say(run, line);
  ReportLine(run.report, LineEnd);
  const std::string os_line = OperatingSystemLine(os);
  run.others->OperatingSystem(os_line);
  Say(run, os_line);
  ReportLine(run.report, LineEnd);
}

// The geometry, the range and the scan, once the disk is accepted.
int SearchDisk(Run& run, std::int16_t drive) {
  switch (DetectGeometry(run.io, drive, run.disk)) {
    case GeometryStatus::kTimedOut:
      return TimeOut(run);
    case GeometryStatus::kCylindersUnknown:
      return Refuse(run, texts::kCylindersUnknown);
    case GeometryStatus::kDiskNotFound:
      return Refuse(run, texts::kDiskNotFound);
    case GeometryStatus::kDetected:
      break;
  }
  CylinderRange range;
  if (!ReadCylinderRange(run.report, run.line, run.disk.Cylinders, run.disk.Heads,
                         run.disk.Sectors, range, run.others)) {
    run.ExitCode = kRunRefused;
    return FinishRun(run);
  }
  const ScanRange scan{range.StartCylinder, range.EndCylinder, run.SearchSuperblocks};
  if (RunScan(run.report, run.io, run.disk, scan, *run.others) == ScanEnd::kTimedOut) {
    return TimeOut(run);
  }
  run.ExitCode = kSearchCompleted;
  return FinishRun(run);
}

int RunDiskPhase(Run& run) {
  const OperatingSystem os = DetectOperatingSystem(*run.machine);

  const std::int16_t drive = SelectDrive(run.line.CommandWords[1]);
  if (drive == 0) return Refuse(run, texts::kInvalidDiskNumber);
  // The controller's ports are only safe to use when no Windows owns the disks.
  if (!IsBiosDisk(drive) && !os.WindowsText.empty() &&
      run.machine->Environment("TESSARIK") != kPortLevelOverride) {
    return Refuse(run, texts::kDosModeOnly);
  }
  if (IsBiosDisk(drive) && LastBiosDrive(*run.machine) < drive) {
    return Refuse(run, texts::kDiskNotFound);
  }
  PrintIntroduction(run, os);
  return SearchDisk(run, drive);
}

}  // namespace

int RunZandrel(Machine& machine, Findings* others) {
  NoOthers none;
  Run run;
  run.machine = &machine;
  run.others = others != nullptr ? others : &none;
  run.report.machine = &machine;
  run.io.machine = &machine;
  run.others->Started(run.report);

  run.line.WordCount = SplitCommandWords(run.line, machine.CommandTail());
  machine.SetTimerHandler([&run] { DiskTimeoutTick(run.io.timeout); });

  run.report.ReportChannel = false;
  TakeReportFileWord(run.line, run.report);
  run.SearchSuperblocks = !RemoveOptionWord(run.line, kSuperOption);
  if (run.line.WordCount != 1 && run.line.WordCount != 3) return ShowUsage(run);

  if (!OpenReportFile(run.report)) {
    run.others->Refused(run.report.OpeningRefusal);
    run.others->Finished(run.report, kRunRefused);
    return kRunRefused;
  }
  PrintBanner(run);

  // The true version is asked again by DetectOperatingSystem in the disk phase: this test
  // comes first, before the disk phase begins.
  Registers regs;
  regs.ax = dos::kGetTrueVersion;
  machine.Interrupt(kDosInterrupt, regs);
  if (regs.bx == kWindowsNtDosVersion) return Refuse(run, texts::kWindowsNt);

  return RunDiskPhase(run);
}

}  // namespace zandrel
