// Zandrel's entry point: the emulated PC hands over to the run sequence, and the run's exit
// code ends the process.
#include "driver/run_sequence.h"
#include "machine/emulated_pc.h"

int main(int argc, char** argv) {
  auto machine = zandrel::MakeEmulatedPc(argc, argv);
  machine->Exit(zandrel::RunZandrel(*machine));
}
