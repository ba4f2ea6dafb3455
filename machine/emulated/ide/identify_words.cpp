// The IDENTIFY DEVICE words of an emulated disk.
#include "machine/emulated/ide/identify_words.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/characters.h"
#include "base/little_endian.h"
#include "machine/emulated/image/disk_file.h"
#include "machine/emulated/image/file_reading.h"

namespace zandrel {
namespace {

namespace id = ata::identify;

constexpr std::uint16_t kFixedDevice = 0x0040;
constexpr std::uint16_t kMultipleWord = 0x8010;  // READ MULTIPLE up to 16 sectors
constexpr std::uint16_t kCapabilities = 0x0B00;  // LBA, DMA, IORDY
constexpr std::uint16_t kValidWords = 0x0007;    // words 54-58, 64-70 and 88 valid

constexpr std::uint64_t kMaxLba28 = 0x0FFFFFFF;

constexpr std::string_view kSerial = "ZD00001";
constexpr std::string_view kFirmware = "1.0";
constexpr std::string_view kModel = "ZANDREL EMULATED DISK";

// An ATA text field: two characters per word, the first in the high byte, blank padded.
void PutText(IdentifyWords& words, std::size_t first, std::size_t count, std::string_view text) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto high = static_cast<std::uint8_t>(2 * i < text.size() ? text[2 * i] : ' ');
    const auto low = static_cast<std::uint8_t>(2 * i + 1 < text.size() ? text[2 * i + 1] : ' ');
    words[first + i] = static_cast<std::uint16_t>((high << 8) | low);
  }
}

void PutDouble(IdentifyWords& words, std::size_t first, std::uint32_t value) {
  words[first] = static_cast<std::uint16_t>(value);
  words[first + 1] = static_cast<std::uint16_t>(value >> 16);
}

// The words of the 512-byte IDENTIFY block at `path`, or the reason they cannot be read.
Parsed<IdentifyWords> ReadIdentifyBlock(const std::string& path) {
  const std::string what = "identify file " + Quoted(path) + ": ";
  const Parsed<int> opened = OpenForReading(path, false);
  if (!opened) return SettingError{what + opened.error};
  const int fd = *opened.value;
  std::array<std::uint8_t, 2 * ata::kIdentifyWords + 1> bytes{};
  // One byte more than a block is asked for, so that a longer file shows itself.
  const FileRead got = ReadAt(fd, 0, bytes);
  ::close(fd);
  if (got.error != 0) return SettingError{what + std::strerror(got.error)};
  if (got.bytes != 2 * ata::kIdentifyWords) return SettingError{what + "not 512 bytes long"};
  IdentifyWords words{};
  for (std::size_t i = 0; i < ata::kIdentifyWords; ++i) {
    words[i] = Load16(bytes, 2 * i);
  }
  return words;
}

}  // namespace

IdentifyWords PlainDiskIdentify(std::uint64_t sectors, const ChsGeometry& geometry) {
  const auto cylinders = static_cast<std::uint16_t>(geometry.cylinders);
  const auto heads = static_cast<std::uint16_t>(geometry.heads);
  const auto per_track = static_cast<std::uint16_t>(geometry.sectors);
  IdentifyWords words{};
  words[id::kConfiguration] = kFixedDevice;
  words[id::kCylinders] = cylinders;
  words[id::kHeads] = heads;
  words[id::kSectorsPerTrack] = per_track;
  PutText(words, id::kSerial, 10, kSerial);
  PutText(words, id::kFirmware, 4, kFirmware);
  PutText(words, id::kModel, 20, kModel);
  words[id::kMultiple] = kMultipleWord;
  words[id::kCapabilities] = kCapabilities;
  words[id::kValidity] = kValidWords;
  words[id::kCurrentCylinders] = cylinders;
  words[id::kCurrentHeads] = heads;
  words[id::kCurrentSectors] = per_track;
  PutDouble(words, id::kCurrentCapacity,
            geometry.cylinders * geometry.heads * geometry.sectors);
  PutDouble(words, id::kLbaCapacity, static_cast<std::uint32_t>(std::min(sectors, kMaxLba28)));
  return words;
}

Parsed<IdentifyWords> IdentifyWordsFor(const AtaDeviceSetting& setting, std::uint64_t sectors,
                                       const ChsGeometry& physical) {
  IdentifyWords words = PlainDiskIdentify(sectors, physical);
  if (setting.identify_file) {
    const Parsed<IdentifyWords> read = ReadIdentifyBlock(*setting.identify_file);
    if (!read) return read;
    words = *read.value;
  }
  for (const IdentifyEdit& edit : setting.edits) {
    words[edit.word] =
        static_cast<std::uint16_t>((words[edit.word] & ~edit.mask) | (edit.bits & edit.mask));
  }
  return words;
}

}  // namespace zandrel
