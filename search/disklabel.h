// BSD disklabel recognition and its listing: a label line and a row per used partition.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "disk/disk_record.h"
#include "disk/disk_access.h"
#include "report/report_line.h"

namespace zandrel {

// The name of a partition's file-system type code; "" for codes without one.
std::string_view FsTypeName(std::int16_t code);

// When the sector at `lba` begins with the disk magic, prints its label block and adds 1
// to `labels_found`; otherwise prints nothing. Another label's magic there (the 64-bit
// label's, or the disk magic in big-endian order) goes to `notes`, when there are notes.
void CheckDisklabel(Report& report, std::span<const std::uint8_t> sector, std::int32_t lba,
                    const DiskRecord& disk, std::int32_t& labels_found,
                    ScanNotes* notes = nullptr);

}  // namespace zandrel
