// BSD disklabel recognition and its listing: a label line and a row per used partition.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "disk/disk_record.h"
#include "report/report_line.h"
#include "search/findings.h"

namespace zandrel {

// The name of a partition's file-system type code; "" for codes without one.
std::string_view FsTypeName(std::int16_t code);

// When the sector at `lba` begins with the disk magic, hands it to `findings` as a label and
// adds 1 to `labels_found`. Another label's magic there (the 64-bit label's, or the disk
// magic in big-endian order) goes to `findings` as unlisted, when it wants those.
void CheckDisklabel(std::span<const std::uint8_t> sector, std::int32_t lba, Findings& findings,
                    std::int32_t& labels_found);

// The label block of the disklabel in the sector at `lba`: its label line, a row for each
// used partition entry, and an empty line.
void PrintLabelBlock(Report& report, std::span<const std::uint8_t> sector, std::int32_t lba,
                     const DiskRecord& disk);

}  // namespace zandrel
