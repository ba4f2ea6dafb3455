// A proposal for sfdisk: the BSD slices of a report written back as MBR entries (the slice
// plan's, slice_plan.h), each line with a comment saying where it comes from and what to
// check; and the MBR still on the disk that it keeps. Rules: man/zandrel-report.1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/report/report_reader.h"
#include "tools/report/slice_plan.h"

namespace zandrel::readback {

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

struct Proposal {
  std::string script;  // comment lines and sfdisk lines, each sfdisk line after its comment
  int entries = 0;     // MBR entries the script writes (kept ones included); 0: comments only
  int proposed = 0;    // of them, slices taken from labels
};

Proposal ProposeSfdisk(const Report& report, const ProposalOptions& options);

}  // namespace zandrel::readback
