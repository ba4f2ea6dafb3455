// Geometry of an IDE position, from IDENTIFY DEVICE, with the head translation.
#include "disk/ide_geometry.h"

#include <array>
#include <string>

#include "disk/ata_identify.h"
#include "disk/decimal_number.h"
#include "disk/int32.h"
#include "disk/little_endian.h"

namespace zandrel {
namespace {

// IDENTIFY DEVICE words used (ATA/ATAPI-4).
constexpr std::size_t kWordCylinders = 1;
constexpr std::size_t kWordHeads = 3;
constexpr std::size_t kWordSectors = 6;
constexpr std::size_t kWordMultiple = 47;
constexpr std::size_t kWordValidity = 53;  // bit 0: words 54-58 valid
constexpr std::size_t kWordCurrentHeads = 55;
constexpr std::size_t kWordCurrentSectors = 56;
constexpr std::size_t kWordLbaCapacity = 60;  // and 61, low word first

// Only a device past this many cylinders has its LBA capacity adopted.
constexpr std::int32_t kLbaAdoptionCylinders = 16000;
constexpr std::int32_t kTranslateAbove = 1024;
constexpr std::int32_t kMaxTranslatedCylinder = 1023;

std::int32_t Word(const IdentifyData& data, std::size_t n) {
  return static_cast<std::int16_t>(Load16(data, 2 * n));
}

std::string Capitals(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// TKHEADS: "ORIGINAL" keeps the device's heads, a number above 0 fixes them, else automatic.
std::int32_t HeadsOverride(Machine& machine, std::int32_t device_heads) {
  const std::string value = machine.Environment("TKHEADS");
  if (Capitals(value) == "ORIGINAL") return device_heads;
  const double number = ReadDecimalValue(value);
  return number > 0 ? RoundToInt32(number) : 0;
}

}  // namespace

void DetectIdeGeometry(DiskAccess& io, std::int16_t drive, std::int32_t& cylinders,
                       std::int32_t& heads, std::int32_t& sectors, DiskRecord& disk) {
  IdentifyData data{};
  if (AtaIdentify(io, drive, data) == 0) {
    cylinders = -1;
  } else {
    std::int32_t cyl = Word(data, kWordCylinders);
    const std::int32_t hds = Word(data, kWordHeads);
    const std::int32_t spt = Word(data, kWordSectors);
    const std::int32_t capacity = LoadSigned32(data, 2 * kWordLbaCapacity);
    disk.MultipleCount = static_cast<std::int16_t>(Word(data, kWordMultiple) & 0xFF);
    const bool current_valid = (Word(data, kWordValidity) & 1) != 0;
    disk.AtaHeads = static_cast<std::int16_t>(Word(data, current_valid ? kWordCurrentHeads : kWordHeads));
    disk.AtaSectors =
        static_cast<std::int16_t>(Word(data, current_valid ? kWordCurrentSectors : kWordSectors));
    sectors = spt;
    if (hds == 0 || spt == 0) {
      // Nothing to divide by: a disk whose cylinders cannot be detected.
      cylinders = 0;
      heads = hds;
    } else {
      const std::int32_t lba_cylinders = Div32(Div32(capacity, hds), spt);
      if (lba_cylinders > cyl && cyl > kLbaAdoptionCylinders) {
        cyl = lba_cylinders;
        disk.TotalSectors = capacity;
        disk.LbaMode = -1;
      } else {
        disk.TotalSectors = Mul32(Mul32(cyl, hds), spt);
        disk.LbaMode = 0;
      }
      const std::int32_t override_heads = HeadsOverride(*io.machine, hds);
      const std::int32_t product = Mul32(cyl, hds);
      if (cyl > kTranslateAbove && override_heads == 0) {
        heads = 255;
        for (std::int32_t n : {32, 64, 128}) {
          if (product / n <= kMaxTranslatedCylinder) {
            heads = n;
            break;
          }
        }
        cylinders = product / heads;
      } else if (override_heads != 0) {
        cylinders = Div32(product, override_heads);
        heads = override_heads;
      } else {
        cylinders = cyl;
        heads = hds;
      }
    }
  }
  disk.Cylinders = cylinders;
  disk.Heads = heads;
  disk.Sectors = sectors;
  disk.DriveCode = drive;
}

}  // namespace zandrel
