// The run sequence: from the command tail to the exit code.
#pragma once

#include "machine/machine.h"
#include "search/findings.h"

namespace zandrel {

// The exit codes, written here once: the help screen, the README, doc/usage.md, the installed
// README and the manual state them again, and tests/system/docs checks them against this list, each
// code by the words its comment begins with (up to the first comma or parenthesis).
enum ExitCode : int {
  kSearchCompleted = 0,   // the search was completed, whatever it found
  kRunRefused = 1,        // a refusal, a report file that could not be opened or written to the
                          // end, or a screen that lost text
  kWrongCommandLine = 2,  // a wrong command line (the usage text)
  kDiskStayedBusy = 3,    // a disk that stayed busy (the disk time-out)
};

// Runs Zandrel once on `machine`; returns the exit code, for the machine's Exit. `others`,
// when given, are told all the run meets, each finding before the report prints it.
int RunZandrel(Machine& machine, Findings* others = nullptr);

}  // namespace zandrel
