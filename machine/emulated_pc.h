// The emulated PC: DOS, the BIOS disks, the IDE ports, the timer and the console on the host.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/settings/settings.h"

namespace zandrel {

// What the PC is made of: where its settings, command line and console come from.
struct EmulatedPcHost {
  EnvironmentLookup environment;
  std::vector<std::string> arguments;  // the command line after the program name
  std::ostream* errors = nullptr;      // one line per setting that cannot be used; required
  int console_fd = 1;                  // the screen; written, never closed
};

// The PC of this process: the host environment, argv[1..], standard error and output. Any of
// descriptors 0, 1 and 2 that is closed is first opened on /dev/null.
std::unique_ptr<Machine> MakeEmulatedPc(int argc, char** argv);

// Builds the PC, reading every ZANDREL_* setting once, now. A malformed ZANDREL_DOS,
// ZANDREL_WINDOWS or ZANDREL_TICK_MS is reported on `errors` (variable, value, reason) and
// its default holds. Interrupt answers:
// - 13h: the BIOS hard disks of ZANDREL_DISK1..4 (or the host's disks).
// - 21h AX=3306h: BL = major and BH = minor of ZANDREL_DOS (M.mm, default 7.10); with
//   ZANDREL_DOS=none BX is left as it was.
// - 2Fh AX=160Ah: with ZANDREL_WINDOWS=M.mm, AX = 0, BH = major, BL = minor, CX = 3.
// Every other interrupt or function leaves the registers as they were. The IDE ports
// (1F0h-1F7h, 170h-177h) reach the devices of ZANDREL_PM/PS/SM/SS, or with ZANDREL_IDE=host
// the host's own controller; a channel without a device, like every other port, reads FFh
// (words FFFFh) and ignores writes. The first write
// to the console that the host refuses (a closed pipe excepted) is told on `errors` in one
// line. Exit flushes the console, closes the files and ends the process without running
// destructors; an exit code of 0 becomes 1 when the console lost text.
std::unique_ptr<Machine> MakeEmulatedPc(const EmulatedPcHost& host);

}  // namespace zandrel
