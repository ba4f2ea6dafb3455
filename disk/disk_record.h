// The selected disk: its record, the disk word that selects it, and its IDE ports.
#pragma once

#include <cstdint>
#include <string_view>

namespace zandrel {

// Everything the program knows about the selected disk. DetectGeometry fills it once;
// fields that do not apply to the kind of disk stay 0 (false).
struct DiskRecord {
  std::int16_t DriveCode = 0;     // 128..131 BIOS disks 1..4; 1..4 for PM, PS, SM, SS
  std::int32_t Cylinders = 0;     // logical geometry: every range, conversion and display
  std::int32_t Heads = 0;
  std::int32_t Sectors = 0;
  std::int32_t TotalSectors = 0;  // a port-level read at or beyond it is refused
  bool LbaMode = false;           // port-level reads by 28-bit LBA, else by CHS
  std::int16_t AtaHeads = 0;      // the device's own CHS geometry
  std::int16_t AtaSectors = 0;
  bool HasExtensions = false;     // the BIOS offers the INT 13h extensions for this disk
  std::int16_t MultipleCount = 0; // most sectors one port-level read may ask for
};

// DriveCode's two meanings: above 127 a BIOS disk (128..131 for the words "1".."4"); 1..4 an
// IDE position (the words "PM", "PS", "SM", "SS").
inline bool IsBiosDisk(std::int16_t drive_code) { return drive_code > 127; }
inline bool IsIdePosition(std::int16_t drive_code) { return drive_code >= 1 && drive_code <= 4; }

// The disk word of an IDE position ("PM", "PS", "SM", "SS"); "" for any other drive code.
std::string_view IdePositionWord(std::int16_t drive_code);

// Cylinders x Heads x Sectors in wrapping 32-bit arithmetic: the sectors of the logical
// geometry, which bound every read through the BIOS and the scan.
std::int32_t GeometrySectors(const DiskRecord& disk);

// "1".."4" give 128..131, "PM", "PS", "SM", "SS" give 1..4, after blanks are trimmed;
// anything else gives 0.
std::int16_t SelectDrive(std::string_view word);

// The first port of the channel's command block and the device-select bit of an IDE
// position (DriveCode 1 to 4).
std::uint16_t PortBase(std::int16_t drive_code);
std::uint8_t DeviceBit(std::int16_t drive_code);

}  // namespace zandrel
