// The real PC under a real DOS: the Machine of the .COM, handing every call to DOS, the BIOS
// and the ports.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace zandrel {

// The one machine of the process. The first call installs the INT 23h (Ctrl-C, Ctrl-Break:
// the run ends with exit code 1 once DOS is back from the call it saw the key in; after a
// file write or close that failed, once the screen's next line is out) and INT 24h (critical
// error: the call fails) handlers; Exit, also at a Ctrl-C, closes the files and gives INT 1Ch
// back to its old handler, and says "Error writing NAME" for a file whose close there fails
// and that had lost no write before. Its INT 13h calls and the commands it writes to the IDE
// ports ask DOS for the input status at most every 4 BIOS ticks, so that DOS sees a Ctrl-C
// during a scan too.
Machine& TheDosPc();

// Ends the run with `line` on the screen and exit code 1, through the machine's Exit.
[[noreturn]] void DosFatal(const char* line);

// BIOS timer ticks (18.2065 Hz) counted by the INT 1Ch hook while it is installed.
std::uint32_t DosTimerTicks();

// The BIOS's own tick count since midnight (0040:006Ch).
std::uint32_t BiosTickCount();

}  // namespace zandrel
