// FFS superblock recognition and its listing: a block of main fields, or a copy line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "disk/disk_access.h"
#include "disk/disk_record.h"
#include "report/report_line.h"

namespace zandrel {

// The three sectors of the last candidate that was read and was not a copy of the one
// before it; empty at the start of the run.
struct PreviousSuperblock {
  std::vector<std::uint8_t> bytes;
};

// When the sector at `lba` is the third sector of an FFS superblock (the magic at byte 348,
// `lba` at least 18), reads the superblock's three sectors and prints its block, or the copy
// line when they equal the previous superblock. Prints nothing for a candidate that cannot
// be read or whose fs_sbsize lies outside 1 to 32767. Returns the result of that read
// (kDone when the sector is no candidate): on kTimedOut the run ends. Another superblock's
// magic there (UFS2's, or either in big-endian order) goes to `notes`, when there are notes.
DiskResult CheckSuperblock(Report& report, DiskAccess& io, const DiskRecord& disk,
                           PreviousSuperblock& previous, std::span<const std::uint8_t> sector,
                           std::int32_t lba, ScanNotes* notes = nullptr);

}  // namespace zandrel
