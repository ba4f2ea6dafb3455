// Geometry of an IDE position, from IDENTIFY DEVICE, with the head translation.
#include "disk/ide_geometry.h"

#include <string>

#include "base/characters.h"
#include "base/decimal_number.h"
#include "base/int32.h"
#include "base/little_endian.h"
#include "disk/ata_identify.h"
#include "hw/ata.h"

namespace zandrel {
namespace {

namespace identify = ata::identify;

// Only a device past this many cylinders has its LBA capacity adopted.
constexpr std::int32_t kLbaAdoptionCylinders = 16000;
constexpr std::int32_t kTranslateAbove = 1024;
constexpr std::int32_t kMaxTranslatedCylinder = 1023;
constexpr std::int32_t kMostHeads = 255;

std::int32_t Word(const IdentifyData& data, std::size_t n) {
  return static_cast<std::int16_t>(Load16(data, 2 * n));
}

// TKHEADS: "ORIGINAL" keeps the device's heads, a number above 0 fixes them, else automatic.
std::int32_t HeadsOverride(Machine& machine, std::int32_t device_heads) {
  const std::string value = machine.Environment("TKHEADS");
  if (Capitals(value) == "ORIGINAL") return device_heads;
  const std::int32_t number = ReadDecimalNumber(value);
  return number > 0 ? number : 0;
}

// The fields that only the port-level read needs.
void TakeDeviceGeometry(const IdentifyData& data, DiskRecord& disk) {
  disk.MultipleCount =
      static_cast<std::int16_t>(Word(data, identify::kMultiple) & identify::kMultipleMask);
  const bool current = (Word(data, identify::kValidity) & identify::kValidityCurrent) != 0;
  disk.AtaHeads = static_cast<std::int16_t>(
      Word(data, current ? identify::kCurrentHeads : identify::kHeads));
  disk.AtaSectors = static_cast<std::int16_t>(
      Word(data, current ? identify::kCurrentSectors : identify::kSectorsPerTrack));
}

// The cylinder count that the LBA capacity gives, when it is adopted, and TotalSectors and
// LbaMode to match.
std::int32_t AdoptCapacity(const IdentifyData& data, std::int32_t cyl, std::int32_t hds,
                           std::int32_t spt, DiskRecord& disk) {
  const std::int32_t capacity = LoadSigned32(data, 2 * identify::kLbaCapacity);
  const std::int32_t lba_cylinders = Div32(Div32(capacity, hds), spt);
  if (lba_cylinders > cyl && cyl > kLbaAdoptionCylinders) {
    disk.TotalSectors = capacity;
    disk.LbaMode = true;
    return lba_cylinders;
  }
  disk.TotalSectors = Mul32(Mul32(cyl, hds), spt);
  disk.LbaMode = false;
  return cyl;
}

// The head translation to at most 1023 cylinders where it can, or as TKHEADS says.
void Translate(std::int32_t cyl, std::int32_t hds, std::int32_t override_heads,
               std::int32_t& cylinders, std::int32_t& heads) {
  const std::int32_t product = Mul32(cyl, hds);
  if (cyl > kTranslateAbove && override_heads == 0) {
    heads = kMostHeads;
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

}  // namespace

GeometryStatus DetectIdeGeometry(DiskAccess& io, std::int16_t drive, DiskRecord& disk) {
  IdentifyData data{};
  const DiskResult identified = AtaIdentify(io, drive, data);
  if (identified == DiskResult::kTimedOut) return GeometryStatus::kTimedOut;
  std::int32_t cylinders = 0;
  std::int32_t heads = 0;
  std::int32_t sectors = 0;
  if (identified == DiskResult::kFailed) {
    cylinders = -1;
  } else {
    const std::int32_t hds = Word(data, identify::kHeads);
    const std::int32_t spt = Word(data, identify::kSectorsPerTrack);
    TakeDeviceGeometry(data, disk);
    sectors = spt;
    if (hds == 0 || spt == 0) {
      // Nothing to divide by: a disk whose cylinders cannot be detected.
      heads = hds;
    } else {
      const std::int32_t cyl = AdoptCapacity(data, Word(data, identify::kCylinders), hds, spt, disk);
      Translate(cyl, hds, HeadsOverride(*io.machine, hds), cylinders, heads);
    }
  }
  disk.Cylinders = cylinders;
  disk.Heads = heads;
  disk.Sectors = sectors;
  disk.DriveCode = drive;
  return StatusOfCylinders(cylinders);
}

}  // namespace zandrel
