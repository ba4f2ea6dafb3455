// FFS superblock recognition and its listing: a block of main fields, or a copy line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/disk_access.h"
#include "disk/disk_record.h"
#include "report/report_line.h"
#include "search/findings.h"

namespace zandrel {

// The three sectors of the last candidate that was read and was not a copy of the one
// before it; empty at the start of the run.
struct PreviousSuperblock {
  std::vector<std::uint8_t> bytes;
};

// When the sector at `lba` is the third sector of an FFS superblock (the magic at byte 348,
// `lba` at least 18), reads the superblock's three sectors and hands them to `findings`: to
// be shown as a copy line when they equal the previous superblock, as a block when its
// fs_sbsize lies within 1 to 32767, else not at all (so too a candidate that cannot be read).
// Returns the result of that read (kDone when the sector is no candidate): on kTimedOut the
// run ends. Another superblock's magic there (UFS2's, or either in big-endian order) goes to
// `findings` as unlisted, when it wants those.
DiskResult CheckSuperblock(DiskAccess& io, const DiskRecord& disk, PreviousSuperblock& previous,
                           std::span<const std::uint8_t> sector, std::int32_t lba,
                           Findings& findings);

// The mount point as the superblock block shows it: the first 60 bytes of fs_fsmnt, control
// characters as blanks, the blanks after it removed.
std::string MountPoint(std::span<const std::uint8_t> superblock);

// A superblock block of the superblock `bytes` whose file system would begin at `location`,
// and the copy line of one at `location`; each ends with its empty line.
void PrintSuperblockBlock(Report& report, std::span<const std::uint8_t> bytes,
                          std::int32_t location, const DiskRecord& disk);
void PrintCopyLine(Report& report, std::int32_t location, const DiskRecord& disk);

}  // namespace zandrel
