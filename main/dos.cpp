// The DOS program's entry point: the real PC hands over to the run sequence, and the run's
// exit code ends the process.
#include "program/run_sequence.h"
#include "machine/dos/dos_pc.h"

int main() {
  zandrel::Machine& machine = zandrel::TheDosPc();
  machine.Exit(zandrel::RunZandrel(machine));
  __builtin_unreachable();  // Exit is a virtual call, which GCC does not take as noreturn
}
