// The run sequence: from the command tail to the exit code.
//
// Exit codes: 0 the search was completed (whatever it found); 1 a refusal, a report file that
// cannot be opened, a report file that could not be written to the end, or a screen that lost
// text; 2 a wrong command line (the usage text); 3 a disk that stayed busy (the disk time-out).
#pragma once

#include "machine/machine.h"
#include "search/findings.h"

namespace zandrel {

// Runs Zandrel once on `machine`; returns the exit code, for the machine's Exit. `others`,
// when given, are told all the run meets, each finding before the report prints it.
int RunZandrel(Machine& machine, Findings* others = nullptr);

}  // namespace zandrel
