// Fuzz target: a run of superblock candidates through the superblock check, one previous
// superblock kept across them, the sectors served by a fake BIOS disk.
//
// Input, all integers little-endian:
//   the disk record's cylinders, heads, sectors per track (32 bits each); a flags byte
//   (bit 0: the BIOS offers the extensions); the BIOS's AH=08h answer CH, CL, DH; the
//   number of sectors the BIOS disk holds (32 bits);
//   then candidates, each: the LBA L of the sector in hand (32 bits); a kind byte (bit 0:
//   the same three sectors as the candidate before, nothing more follows; bit 1: the magic
//   is written at byte 1372; bit 2: sector L - 1 cannot be read); a length (16 bits) and
//   that many bytes of the superblock, padded with zeros to 1536 and planted from L - 2.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/little_endian.h"
#include "disk/sector_reading.h"
#include "fuzz/fuzz_input.h"
#include "hw/ufs_superblock.h"
#include "search/text_listing.h"
#include "search/superblock.h"
#include "tests/support/fake_bios.h"
#include "tests/support/scripted_machine.h"

namespace {

using zandrel::fuzz::Fault;

constexpr int kMaxCandidates = 64;

constexpr std::string_view kLocation = "Superblock location minus 16: ";
constexpr std::string_view kSimilar = "Location of similar minus 16: ";
constexpr std::size_t kLocationLine = 58;
constexpr std::size_t kFieldLine = 48;
constexpr std::string_view kSizeTwice = "size * 2                              ";
constexpr std::array<std::string_view, 4> kFields = {
    "size:   number of blocks in fs        ", "bsize:  size of basic blocks in fs    ",
    "sblkno: addr of super-block in filesys", "sbsize: actual size of super block    "};
constexpr std::string_view kMount = "mount: ";
constexpr std::size_t kMountShown = 60;
constexpr std::string_view kWriteTime = "write time: ";

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2026.10.14  09:30:00", or a number behind its sign place (" 0", "-5").
bool IsWriteTime(std::string_view text) {
  if (text.size() >= 2 && (text[0] == ' ' || text[0] == '-')) return IsDigits(text.substr(1));
  return text.size() == 20 && IsDigits(text.substr(0, 4)) && text[4] == '.' &&
         IsDigits(text.substr(5, 2)) && text[7] == '.' && IsDigits(text.substr(8, 2)) &&
         text.substr(10, 2) == "  " && IsDigits(text.substr(12, 2)) && text[14] == ':' &&
         IsDigits(text.substr(15, 2)) && text[17] == ':' && IsDigits(text.substr(18, 2));
}

// What one candidate printed: nothing, a copy line and an empty line, or a whole block.
void CheckCandidateOutput(const std::string& printed) {
  if (printed.empty()) return;
  if (printed.back() != '\n') Fault("every line is ended", printed);
  const std::vector<std::string> lines = zandrel::fuzz::ConsoleLines(printed);
  const std::string& first = lines.front();
  if (first.size() != kLocationLine) Fault("location and copy lines are 58 characters", first);
  if (!lines.back().empty()) Fault("the block ends with an empty line", printed);
  if (first.starts_with(kSimilar)) {
    if (lines.size() != 2) Fault("a copy line stands alone", printed);
    return;
  }
  if (!first.starts_with(kLocation)) Fault("a block begins with its location", first);
  std::size_t at = 1;
  if (at < lines.size() && lines[at].starts_with(kSizeTwice)) {
    if (lines[at].size() != kFieldLine) Fault("field lines are 48 characters", lines[at]);
    ++at;
  }
  for (const std::string_view field : kFields) {
    if (at >= lines.size() || !lines[at].starts_with(field) || lines[at].size() != kFieldLine) {
      Fault("the four field lines, 48 characters each", printed);
    }
    ++at;
  }
  if (at + 3 != lines.size()) Fault("mount, write time and an empty line end the block", printed);
  const std::string& mount = lines[at];
  if (!mount.starts_with(kMount) || mount.size() > kMount.size() + kMountShown ||
      (mount.size() > kMount.size() && mount.back() == ' ')) {
    Fault("the mount line: at most 60 characters, no trailing blank", mount);
  }
  const std::string& time = lines[at + 1];
  if (!time.starts_with(kWriteTime) || !IsWriteTime(std::string_view(time).substr(kWriteTime.size()))) {
    Fault("the write time line", time);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zandrel::fuzz::FuzzInput input(data, size);
  zandrel::DiskRecord disk;
  disk.DriveCode = 128;
  disk.Cylinders = input.Int32();
  disk.Heads = input.Int32();
  disk.Sectors = input.Int32();
  disk.HasExtensions = (input.Byte() & 1) != 0;

  zandrel::testing::ScriptedMachine machine;
  zandrel::testing::FakeBios bios;
  bios.ch = input.Byte();
  bios.cl = input.Byte();
  bios.dh = input.Byte();
  bios.sectors = input.Uint32();
  machine.on_interrupt = [&bios](std::uint8_t n, zandrel::Registers& r, zandrel::MemoryMap& m) {
    bios(n, r, m);
  };
  zandrel::Report report;
  report.machine = &machine;
  zandrel::DiskAccess io;
  io.machine = &machine;
  zandrel::PreviousSuperblock previous;
  zandrel::TextListing text(report, disk);

  std::vector<std::uint8_t> contents(zandrel::ufs::kSuperblockBytes, 0);
  for (int candidate = 0; candidate < kMaxCandidates && !input.Empty(); ++candidate) {
    const std::int32_t lba = input.Int32();
    const std::uint8_t kind = input.Byte();
    if ((kind & 1) == 0) {
      const std::size_t length =
          std::min<std::size_t>(input.Uint16(), zandrel::ufs::kSuperblockBytes);
      contents = input.Bytes(length);
      contents.resize(zandrel::ufs::kSuperblockBytes, 0);
    }
    if ((kind & 2) != 0) {
      zandrel::Store32(contents, zandrel::ufs::fs_magic, zandrel::ufs::kFsMagic);
    }
    if (lba >= 2) bios.Plant(static_cast<std::uint32_t>(lba - 2), contents);
    bios.bad.clear();
    if ((kind & 4) != 0 && lba >= 1) bios.bad.insert(static_cast<std::uint32_t>(lba - 1));
    // The disk has just changed under the cache: what it held is no longer there.
    io.cache = {};

    std::array<std::uint8_t, zandrel::kSectorSize> sector{};
    if (zandrel::ReadSector(io, sector, lba, disk) != zandrel::DiskResult::kDone) continue;
    machine.console.clear();
    // A BIOS disk has no time-out: its reads are done or failed.
    if (zandrel::CheckSuperblock(io, disk, previous, sector, lba, text) ==
        zandrel::DiskResult::kTimedOut) {
      Fault("a BIOS disk read never times out", machine.console);
    }
    zandrel::fuzz::Show("candidate at " + std::to_string(lba), machine.console);
    CheckCandidateOutput(machine.console);
  }
  return 0;
}
