// Fuzz target: any sector at any LBA, on a disk of any geometry, through the disklabel check.
//
// Input: the LBA, then the disk's cylinders, heads and sectors per track (32-bit
// little-endian values each, zeros and negatives included), then the sector (padded with
// zeros or cut to 512 bytes).
#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_access.h"
#include "fuzz/fuzz_input.h"
#include "search/disklabel.h"
#include "search/text_listing.h"
#include "tests/support/scripted_machine.h"

namespace {

using zandrel::fuzz::Fault;

// The lengths that the layout gives the lines of a label block.
constexpr std::size_t kLabelLine = 58;
constexpr std::size_t kPartitionRow = 72;
constexpr std::size_t kPartitionEntries = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zandrel::fuzz::FuzzInput input(data, size);
  const std::int32_t lba = input.Int32();
  zandrel::DiskRecord disk;
  disk.DriveCode = 128;
  disk.Cylinders = input.Int32();
  disk.Heads = input.Int32();
  disk.Sectors = input.Int32();
  const std::vector<std::uint8_t> sector = input.Bytes(zandrel::kSectorSize);

  zandrel::testing::ScriptedMachine machine;
  zandrel::Report report;
  report.machine = &machine;
  std::int32_t labels_found = 0;
  zandrel::TextListing text(report, disk);
  zandrel::CheckDisklabel(sector, lba, text, labels_found);

  const std::string& console = machine.console;
  zandrel::fuzz::Show("label block", console);
  const bool magic = sector[0] == 0x57 && sector[1] == 0x45 && sector[2] == 0x56 && sector[3] == 0x82;
  if (!magic) {
    if (!console.empty() || labels_found != 0) Fault("no magic, no output and no count", console);
    return 0;
  }
  if (labels_found != 1) Fault("a label adds one to the count", std::to_string(labels_found));
  if (console.back() != '\n') Fault("every line is ended", console);
  const std::vector<std::string> lines = zandrel::fuzz::ConsoleLines(console);
  if (lines.size() < 2 || lines.size() > kPartitionEntries + 2) {
    Fault("a label line, up to 8 rows and an empty line", console);
  }
  if (lines.front().size() != kLabelLine) Fault("the label line is 58 characters", lines.front());
  if (!lines.back().empty()) Fault("the block ends with an empty line", lines.back());
  char last_entry = '0';
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& row = lines[i];
    if (row.size() != kPartitionRow) Fault("a partition row is 72 characters", row);
    if (row[0] <= last_entry || row[0] > '8' || row[1] != ' ') {
      Fault("rows are numbered 1 to 8, rising", row);
    }
    last_entry = row[0];
  }
  return 0;
}
