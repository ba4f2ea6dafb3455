// Zandrel's entry point on Linux: --help and --version, a disk named by its path, --json, then
// the emulated PC hands over to the run sequence, with the notes beside the report (and the
// document), and the run's exit code ends the process.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "document/document_json.h"
#include "machine/emulated/emulated_pc.h"
#include "program/linux/disk_path.h"
#include "program/linux/findings_fan_out.h"
#include "program/linux/help_screen.h"
#include "program/linux/scan_document.h"
#include "program/linux/scan_notes.h"
#include "program/run_sequence.h"

namespace {

// The document on standard output as it is made, a block at a time, so that no copy of it is
// held; after a refused write nothing more is tried, so the refusal is told once.
class StandardOutputSink final : public zandrel::document::JsonSink {
 public:
  void Put(std::string_view text) override {
    if (!failed_) failed_ = !zandrel::WriteStandardOutput(text);
  }
  bool Failed() const { return failed_; }

 private:
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  zandrel::EmulatedPcHost host = zandrel::ProcessHost(argc, argv);
  const bool json = zandrel::TakeJsonOption(host.arguments);
  if (const auto screen = zandrel::InformationScreen(host.arguments)) zandrel::ShowAndExit(*screen);
  host.disk1_path = zandrel::TakeDiskPath(host.arguments);
  host.note_on_refusal = zandrel::DiskFileHint(host.arguments, zandrel::NamesHostDiskFile);
  host.screen_hidden = json;
  auto machine = zandrel::MakeEmulatedPc(host);
  zandrel::EmulatedMachine& pc = *machine;
  const auto host_path = [&pc](std::string_view name) { return pc.HostPathOf(name); };
  // Where a name leads from the working folder, its folders separated by "\" or "/".
  const auto lies_elsewhere = [&pc](std::string_view name) {
    const std::string host = pc.HostPathOf(name);
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code error;
    const std::filesystem::path led = std::filesystem::absolute(path, error).lexically_normal();
    return error || led == std::filesystem::path(host) ? std::string() : host;
  };
  zandrel::ScanNotes notes(
      *machine->Channel(), [&pc](std::int16_t drive) { return pc.DiskSectors(drive); },
      lies_elsewhere);
  zandrel::ScanDocument document(
      [&pc](std::int16_t drive) {
        const auto file = pc.DiskFile(drive);
        if (!file) return zandrel::HostDisk{};
        return zandrel::HostDisk{file->path, file->block_device, file->bytes, file->sectors};
      },
      host_path);
  zandrel::FindingsFanOut others(json ? std::vector<zandrel::Findings*>{&notes, &document}
                                      : std::vector<zandrel::Findings*>{&notes});
  int code = zandrel::RunZandrel(*machine, &others);
  // A document that could not be written is a run whose screen lost text.
  if (json) {
    StandardOutputSink sink;
    zandrel::document::WriteDocumentJson(document.Document(), sink);
    if (sink.Failed() && code == zandrel::kSearchCompleted) code = zandrel::kRunRefused;
  }
  machine->Exit(code);
}
