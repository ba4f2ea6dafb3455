// The emulated PC: DOS, the BIOS disks, the IDE ports, the timer and the console on the host.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/emulated/bios/bios_disks.h"
#include "machine/machine.h"
#include "machine/emulated/settings/settings.h"

namespace zandrel {

// What the PC is made of: where its settings, command line and console come from.
struct EmulatedPcHost {
  EnvironmentLookup environment;
  std::vector<std::string> arguments;  // the command line after the program name
  std::ostream* errors = nullptr;      // one line per setting that cannot be used; required
  int console_fd = 1;                  // the screen; written, never closed
  bool screen_hidden = false;          // the screen's text goes nowhere (zandrel --json)
  // `errors` is standard error, and a terminal: the scan's progress is drawn there, fitted to
  // its width, and erased when SIGINT or SIGTERM ends the run.
  bool errors_terminal = false;
  // A disk named on the command line by its path: BIOS disk 1 and the only BIOS disk, so
  // that ZANDREL_DISK1..4 and the host's own disks are not used.
  std::optional<std::string> disk1_path;
  // One line told on `errors` when the run ends with exit code 1; "" for none.
  std::string note_on_refusal;
  BiosDisks::HostFolders host_folders;  // where the host's own disks are listed
  // What every disk, BIOS disk or IDE device, presents of its file (zandrel --from-lba).
  DiskWindow window;
};

// The host of this process: its environment, argv[1..], standard error and output. Any of
// descriptors 0, 1 and 2 that is closed is first opened on /dev/null (1 for reading only, so
// that a closed screen still refuses what is written to it), and SIGPIPE is ignored for the
// process, so that a pipe nobody reads ends no write to standard error or the screen.
EmulatedPcHost ProcessHost(int argc, char** argv);

// Whether `path` names an existing regular file or block device of the host (links followed).
bool NamesHostDiskFile(const std::string& path);

// Writes `text` to standard output and ends the process: exit code 0, or 1 when the screen
// refused it (told on standard error in one line, a closed pipe excepted).
[[noreturn]] void ShowAndExit(std::string_view text);

// The emulated PC as the Linux program's entry point sees it: a Machine, and what the host
// knows of its disks.
class EmulatedMachine : public Machine {
 public:
  // A disk's own size by its drive code: a BIOS disk's, or an emulated IDE device's (1 to 4
  // for PM, PS, SM, SS); 0 when none is fitted, or the host's controller answers there.
  virtual std::uint64_t DiskSectors(std::int16_t drive) = 0;
  // The file behind a drive code, or nothing where none is known (no disk fitted, or the
  // host's own controller answers there).
  virtual std::optional<DiskImageFacts> DiskFile(std::int16_t drive) = 0;
  // Where the report file the program named `name` lies on the host, as an absolute path;
  // "" when it opened none of that name.
  virtual std::string HostPathOf(std::string_view name) const = 0;
};

// Writes `text` to standard output whole: false when it was refused, told on standard error
// in one line (a closed pipe excepted).
bool WriteStandardOutput(std::string_view text);

// Builds the PC, reading every ZANDREL_* setting once, now. A malformed ZANDREL_DOS,
// ZANDREL_WINDOWS or ZANDREL_TICK_MS is reported on `errors` (variable, value, reason) and
// its default holds. Interrupt answers:
// - 13h: the BIOS hard disks of ZANDREL_DISK1..4, the disk of `disk1_path`, or the host's
//   disks; the host's are opened at the first 13h call, and until then every later line on
//   `errors` (the IDE devices', the console's) is held back, to follow theirs.
// - 21h AX=3306h: BL = major and BH = minor of ZANDREL_DOS (M.mm, default 7.10); with
//   ZANDREL_DOS=none BX is left as it was.
// - 2Fh AX=160Ah: with ZANDREL_WINDOWS=M.mm, AX = 0, BH = major, BL = minor, CX = 3.
// Every other interrupt or function leaves the registers as they were. The IDE ports
// (1F0h-1F7h, 170h-177h) reach the devices of ZANDREL_PM/PS/SM/SS, or with ZANDREL_IDE=host
// the host's own controller; a channel without a device, like every other port, reads FFh
// (words FFFFh) and ignores writes. The first write
// to the console that the host refuses (a closed pipe excepted) is told on `errors` in one
// line. The host's channel (Channel) is `errors`, where a progress is drawn on a terminal at
// most once a quarter of the timer's second. Exit flushes the console, closes the files, writes what `errors` holds back (and
// `note_on_refusal` for an exit code of 1) and ends the process without running
// destructors; an exit code of 0 becomes 1 when the console lost text. The first port write
// also ends the holding back.
std::unique_ptr<EmulatedMachine> MakeEmulatedPc(const EmulatedPcHost& host);

}  // namespace zandrel
