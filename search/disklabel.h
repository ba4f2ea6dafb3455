// BSD disklabel recognition and its listing: a label line and a row per used partition.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "disk/disk_record.h"
#include "report/report_line.h"

namespace zandrel {

// The name of a partition's file-system type code; "" for codes without one.
std::string_view FsTypeName(std::int16_t code);

// When the sector at `lba` begins with the disk magic, prints its label block and adds 1
// to `labels_found`; otherwise does nothing.
void CheckDisklabel(Report& report, std::span<const std::uint8_t> sector, std::int32_t lba,
                    const DiskRecord& disk, std::int32_t& labels_found);

}  // namespace zandrel
