// A proposal for sfdisk: the BSD slices of a report written back as MBR entries, each line
// with a comment saying where it comes from and what to check. Rules: man/zandrel-report.1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/report/report_reader.h"

namespace zandrel::readback {

// One entry of the MBR's partition table as it stands.
struct MbrEntry {
  int number = 0;          // 1 to 4 in the table; 5 on for logical partitions of a dump
  std::int64_t start = 0;  // LBA
  std::int64_t size = 0;   // sectors
  int type = 0;            // the partition type byte
  bool bootable = false;
  std::string source;      // where it was read: "sector 0, entry 1" or "dump line 8"
};

// The MBR still on the disk, taken from `sfdisk --dump` text or from the disk's first sector.
struct CurrentMbr {
  std::string label_id;    // "0x5a4e4452", or "" when the table names none
  std::vector<MbrEntry> entries;  // used entries only, in table order
  bool has_table = false;  // false: a first sector without the 55 AA signature, all zero
};

struct MbrReadResult {
  std::optional<CurrentMbr> mbr;
  std::string error;       // why the file could not be taken, when mbr is empty
};

// Whether `bytes` begin with a disk's first sector: 512 bytes or more, of which the first
// 512 end with the 55 AA signature or are all zero (a lost table). A dump's text never does.
bool IsFirstSector(std::string_view bytes);

// Reads `bytes`: the text of `sfdisk --dump` (label: dos), or a disk's first sector, alone
// or at the start of an image of the disk (IsFirstSector; only that sector is read).
MbrReadResult ReadCurrentMbr(std::string_view bytes);

struct ProposalOptions {
  std::string report_name;          // how the report is named in the script's first comment
  std::optional<CurrentMbr> mbr;    // --mbr
  std::optional<std::int64_t> disk_sectors;  // --sectors: the disk's true size
};

struct Proposal {
  std::string script;  // comment lines and sfdisk lines, each sfdisk line after its comment
  int entries = 0;     // MBR entries the script writes (kept ones included); 0: comments only
  int proposed = 0;    // of them, slices taken from labels
};

Proposal ProposeSfdisk(const Report& report, const ProposalOptions& options);

// `text` with its control characters and backslashes escaped (\n, \t, \x1b, \\), so that a
// file name or a text from a file stays on the one line of a comment or a message.
std::string PrintableText(std::string_view text);

}  // namespace zandrel::readback
