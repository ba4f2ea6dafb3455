// Zandrel's entry point on Linux: --help and --version, a disk named by its path, --json, then
// the emulated PC hands over to the run sequence, with the notes beside the report (and the
// document), and the run's exit code ends the process.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "document/document_json.h"
#include "machine/emulated/emulated_pc.h"
#include "program/linux/disk_path.h"
#include "program/linux/disk_window.h"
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

// Writes `document` to standard output; a document that could not be written is a run whose
// screen lost text.
int WriteDocument(const zandrel::document::Report& document, int code) {
  StandardOutputSink sink;
  zandrel::document::WriteDocumentJson(document, sink);
  return sink.Failed() && code == zandrel::kSearchCompleted ? zandrel::kRunRefused : code;
}

// One run of the program on the emulated PC that `host` describes, the disk presented from
// LBA `window.from` on, its notes of what the windows before told up to `told_through` left
// out; the PC is returned so that its exit ends the process.
struct WindowRun {
  std::unique_ptr<zandrel::EmulatedMachine> machine;
  int code = 0;
  zandrel::document::Report document;
};

WindowRun RunWindow(zandrel::EmulatedPcHost host, bool json, const zandrel::Window& window,
                    std::uint64_t whole_sectors, std::int64_t told_through = 0) {
  host.window = {window.from, window.sectors};
  WindowRun run;
  run.machine = zandrel::MakeEmulatedPc(host);
  zandrel::EmulatedMachine& pc = *run.machine;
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
      *pc.Channel(), [&pc](std::int16_t drive) { return pc.DiskSectors(drive); },
      lies_elsewhere);
  zandrel::ScanDocument document(
      [&pc](std::int16_t drive) {
        const auto file = pc.DiskFile(drive);
        if (!file) return zandrel::HostDisk{};
        return zandrel::HostDisk{file->path, file->block_device, file->bytes, file->sectors};
      },
      host_path);
  const auto from = static_cast<std::int64_t>(window.from);
  notes.Window(from, whole_sectors, told_through);
  document.Window(from);
  if (from > 0 && whole_sectors == 0) {
    pc.Channel()->Line("zandrel: the disk is searched from LBA " + std::to_string(from) +
                       " on: the report's LBAs count from there" +
                       (json ? ", the document's from the disk's start" : ""));
  }
  zandrel::FindingsFanOut others(json ? std::vector<zandrel::Findings*>{&notes, &document}
                                      : std::vector<zandrel::Findings*>{&notes});
  run.code = zandrel::RunZandrel(pc, &others);
  run.document = document.Document();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  zandrel::EmulatedPcHost host = zandrel::ProcessHost(argc, argv);
  const bool json = zandrel::TakeJsonOption(host.arguments);
  if (const auto screen = zandrel::InformationScreen(host.arguments)) zandrel::ShowAndExit(*screen);
  const zandrel::WindowOptions windows = zandrel::TakeWindowOptions(host.arguments, json);
  if (!windows.error.empty()) {
    *host.errors << "zandrel: " << windows.error << std::endl;
    return zandrel::kWrongCommandLine;
  }
  host.disk1_path = zandrel::TakeDiskPath(host.arguments);
  host.note_on_refusal = zandrel::DiskFileHint(host.arguments, zandrel::NamesHostDiskFile);
  host.screen_hidden = json;
  if (!windows.whole_disk) {
    WindowRun run = RunWindow(host, json, {windows.from_lba.value_or(0), 0}, 0);
    if (json) run.code = WriteDocument(run.document, run.code);
    run.machine->Exit(run.code);
  }

  // The whole disk, a window at a time; the disk's size is learnt from the first.
  std::uint64_t window_sectors = zandrel::kWindowSectors;
  if (const char* test_size = std::getenv("ZANDREL_TEST_WINDOW_SECTORS")) {
    window_sectors = std::clamp<std::uint64_t>(std::strtoull(test_size, nullptr, 10), 8192,
                                               zandrel::kWindowSectors);
  }
  std::vector<zandrel::document::Report> documents;
  zandrel::Window window{0, window_sectors};
  std::uint64_t disk_sectors = 0;
  std::int64_t searched_before = 0;
  WindowRun run;
  for (;;) {
    run = RunWindow(host, json, window, disk_sectors, searched_before);
    documents.push_back(run.document);
    const auto& scan = run.document.scan;
    if (disk_sectors == 0 && scan && scan->disk_sectors) {
      disk_sectors = static_cast<std::uint64_t>(*scan->disk_sectors);
      window.sectors = std::min(window.sectors, disk_sectors);
    }
    if (run.code != zandrel::kSearchCompleted || !scan || !scan->searched || disk_sectors == 0) break;
    const auto next = zandrel::NextWindow(window, scan->searched->last, disk_sectors, window_sectors);
    if (!next) break;
    searched_before = scan->searched->last;
    window = *next;
    run.machine.reset();
  }
  run.machine->Exit(WriteDocument(zandrel::MergeWindows(std::move(documents), disk_sectors), run.code));
}
