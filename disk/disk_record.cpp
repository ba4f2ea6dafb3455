// Drive selection and the IDE port mapping.
#include "disk/disk_record.h"

#include <array>

#include "base/int32.h"
#include "hw/ata.h"

namespace zandrel {

namespace {

// The disk words and their drive codes, the one table for both directions.
struct Choice {
  std::string_view word;
  std::int16_t drive_code;
};
constexpr std::array<Choice, 8> kChoices = {{
    {"1", 128}, {"2", 129}, {"3", 130}, {"4", 131},
    {"PM", 1}, {"PS", 2}, {"SM", 3}, {"SS", 4},
}};

}  // namespace

std::int16_t SelectDrive(std::string_view word) {
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  for (const Choice& choice : kChoices) {
    if (word == choice.word) return choice.drive_code;
  }
  return 0;
}

std::string_view IdePositionWord(std::int16_t drive_code) {
  if (!IsIdePosition(drive_code)) return "";
  for (const Choice& choice : kChoices) {
    if (choice.drive_code == drive_code) return choice.word;
  }
  return "";
}

std::int32_t GeometrySectors(const DiskRecord& disk) {
  return Mul32(Mul32(disk.Cylinders, disk.Heads), disk.Sectors);
}

std::uint16_t PortBase(std::int16_t drive_code) {
  // Any code but 1 and 2 lands on the secondary channel, so callers check the range first.
  return (drive_code == 1 || drive_code == 2) ? ata::kPrimaryBase : ata::kSecondaryBase;
}

std::uint8_t DeviceBit(std::int16_t drive_code) {
  // Odd positions are the masters: 3 (SM) gives 0x00, 4 (SS) the slave bit.
  return (drive_code == 1 || drive_code == 3) ? 0x00 : ata::kDeviceHeadSlave;
}

}  // namespace zandrel
