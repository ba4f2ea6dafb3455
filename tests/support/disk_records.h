// Disk records for tests, built by name rather than from ten values in a row:
//   BiosDisk(130, 16, 63).WithExtensions()
//   IdeDisk(1, 1000, 16, 63).Total(1008000).Lba().Ata(16, 63).Multiple(8)
#pragma once

#include <cstdint>

#include "disk/disk_record.h"

namespace zandrel::testing {

class DiskRecordBuilder {
 public:
  DiskRecordBuilder(std::int16_t drive_code, std::int32_t cylinders, std::int32_t heads,
                    std::int32_t sectors) {
    disk_.DriveCode = drive_code;
    disk_.Cylinders = cylinders;
    disk_.Heads = heads;
    disk_.Sectors = sectors;
  }
  DiskRecordBuilder& Total(std::int32_t sectors) { disk_.TotalSectors = sectors; return *this; }
  DiskRecordBuilder& Lba() { disk_.LbaMode = true; return *this; }
  DiskRecordBuilder& Ata(std::int16_t heads, std::int16_t sectors) {
    disk_.AtaHeads = heads;
    disk_.AtaSectors = sectors;
    return *this;
  }
  DiskRecordBuilder& WithExtensions() { disk_.HasExtensions = true; return *this; }
  DiskRecordBuilder& Multiple(std::int16_t count) { disk_.MultipleCount = count; return *this; }
  operator DiskRecord() const { return disk_; }

 private:
  DiskRecord disk_;
};

// BIOS disk 1 (drive code 128) of the logical geometry, without the INT 13h extensions.
inline DiskRecordBuilder BiosDisk(std::int32_t cylinders, std::int32_t heads,
                                  std::int32_t sectors) {
  return DiskRecordBuilder(128, cylinders, heads, sectors);
}

// The IDE device at `position` (1..4: PM, PS, SM, SS) of the logical geometry.
inline DiskRecordBuilder IdeDisk(std::int16_t position, std::int32_t cylinders,
                                 std::int32_t heads, std::int32_t sectors) {
  return DiskRecordBuilder(position, cylinders, heads, sectors);
}

}  // namespace zandrel::testing
