// Zandrel's entry point on Linux: --help and --version, a disk named by its path, then the
// emulated PC hands over to the run sequence, and the run's exit code ends the process.
#include "program/linux/disk_path.h"
#include "program/linux/findings_fan_out.h"
#include "program/linux/help_screen.h"
#include "program/linux/scan_notes.h"
#include "program/run_sequence.h"
#include "machine/emulated_pc.h"

int main(int argc, char** argv) {
  zandrel::EmulatedPcHost host = zandrel::ProcessHost(argc, argv);
  if (const auto screen = zandrel::InformationScreen(host.arguments)) zandrel::ShowAndExit(*screen);
  host.disk1_path = zandrel::TakeDiskPath(host.arguments);
  host.note_on_refusal = zandrel::DiskFileHint(host.arguments, zandrel::NamesHostDiskFile);
  auto machine = zandrel::MakeEmulatedPc(host);
  zandrel::EmulatedMachine& pc = *machine;
  zandrel::ScanNotes notes(*machine->Channel(),
                           [&pc](std::int16_t drive) { return pc.DiskSectors(drive); });
  zandrel::FindingsFanOut others({&notes});
  machine->Exit(zandrel::RunZandrel(*machine, &others));
}
