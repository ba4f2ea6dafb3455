// An emulated ATA disk at register level: task file, status, IDENTIFY DEVICE and READ SECTORS.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/device_settings.h"

namespace zandrel {

// Reads `count` sectors from `lba` on into `out` (count * 512 bytes). Returns false when the
// source cannot give all of them; `out` may then hold some of the bytes.
using SectorReader =
    std::function<bool(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out)>;

// The 256 words that IDENTIFY DEVICE returns, word n as the data register gives it.
inline constexpr std::size_t kIdentifyWordCount = 256;
using IdentifyWords = std::array<std::uint16_t, kIdentifyWordCount>;

// The command block registers, as offsets from the channel's first port (ATA/ATAPI-4 7.2).
// Offset 1 is the features register when written; offset 7 the command register.
enum class AtaRegister : std::uint8_t {
  kData = 0,
  kError = 1,
  kSectorCount = 2,
  kSectorNumber = 3,
  kCylinderLow = 4,
  kCylinderHigh = 5,
  kDeviceHead = 6,
  kStatus = 7,
};

// The IDENTIFY words of a plain disk of `sectors` sectors: QEMU 7.2's IDE disk, with the
// default geometry of cylinders sectors / (16 x 63) clamped to 2..16383, 16 heads, 63
// sectors, and the model "ZANDREL EMULATED DISK".
IdentifyWords PlainDiskIdentify(std::uint64_t sectors);

// One change that an option makes to the IDENTIFY words: the bits of `mask` in word
// `word` take those of `bits`.
struct IdentifyEdit {
  std::size_t word = 0;
  std::uint16_t mask = 0xFFFF;
  std::uint16_t bits = 0;
};

// How a device departs from a plain, healthy disk.
struct AtaFaults {
  // A packet device: it aborts IDENTIFY DEVICE and READ SECTORS.
  bool atapi = false;
  // IDENTIFY sets ERR with this error value, then still offers its data.
  std::optional<std::uint8_t> identify_error;
  // The words IDENTIFY offers, at most 256.
  std::size_t identify_offers = kIdentifyWordCount;
  // From this command on (the first is 1) BSY stays set for ever; 0: never.
  std::uint64_t hang_at = 0;
  // Sectors that cannot be read.
  SectorRanges bad;
};

// What an IDE device's value `PATH[,OPTION...]` asks for. Opens nothing.
struct AtaDeviceSetting {
  std::string path;
  std::optional<std::string> identify_file;  // the last identify=FILE
  std::vector<IdentifyEdit> edits;           // of the other word options, in the order written
  AtaFaults faults;
};

// Parses the options chs=C/H/S, current=H/S (each 0..65535), nocurrent, lba=N
// (0..4294967295), multiple=N (0..255), identify=FILE, atapi, err=XX (hex, 00..FF),
// short=N, hang=K (1..4294967295) and bad=RANGES. A later err=, short= or hang= replaces an
// earlier one; bad= ranges add up.
Parsed<AtaDeviceSetting> ParseAtaDeviceSetting(std::string_view value);

// A single ATA disk, as the devices of one IDE channel are: it latches the task file,
// runs the commands IDENTIFY DEVICE (ECh) and READ SECTORS (20h, 21h), and aborts every
// other command (ABRT). It answers at once: after a command BSY is clear and DRQ set while
// data remain, one 256-word block per sector. A read whose address is outside the device
// fails with IDNF before any data; at a bad sector it stops with UNC, the sectors before
// it delivered. A command that fails shows DRDY and ERR (41h) without DRQ. After power-on
// the status is DRDY and DSC (50h), the error register holds diagnostic code 01h and the
// task file the device's signature. It never writes to its source.
class AtaDevice {
 public:
  // Status register bits (ATA/ATAPI-4 7.15.6).
  static constexpr std::uint8_t kStatusBsy = 0x80;
  static constexpr std::uint8_t kStatusDrdy = 0x40;
  static constexpr std::uint8_t kStatusDsc = 0x10;
  static constexpr std::uint8_t kStatusDrq = 0x08;
  static constexpr std::uint8_t kStatusErr = 0x01;
  // Error register bits.
  static constexpr std::uint8_t kErrorUnc = 0x40;
  static constexpr std::uint8_t kErrorIdnf = 0x10;
  static constexpr std::uint8_t kErrorAbrt = 0x04;
  // Commands.
  static constexpr std::uint8_t kReadSectors = 0x20;
  static constexpr std::uint8_t kReadSectorsNoRetry = 0x21;
  static constexpr std::uint8_t kIdentifyDevice = 0xEC;

  static constexpr std::size_t kSectorWords = 256;
  static constexpr std::uint32_t kMaxSectorsPerCommand = 256;  // a sector count of 0

  // A device of `sectors` sectors (N) read through `reader`. The IDENTIFY words are given
  // whole; they also fix the geometry of CHS addressing.
  AtaDevice(std::uint64_t sectors, SectorReader reader, const IdentifyWords& identify,
            AtaFaults faults = {});

  // A register read (the data register's bytes are not a transfer: FFh). No side effects.
  std::uint8_t ReadPort(AtaRegister reg) const {
    switch (reg) {
      case AtaRegister::kStatus:
        return status_;
      case AtaRegister::kError:
        return error_;
      case AtaRegister::kData:
        return 0xFF;
      default:
        return task_file_[static_cast<std::size_t>(reg)];
    }
  }

  // The status register, as ReadPort(kStatus) reads it.
  std::uint8_t Status() const { return status_; }

  // The little-endian words that the data register offers next without anything else about
  // the device changing: the rest of the current block (empty while DRQ is clear). Reading
  // them and then calling ConsumeWords with their number is the same as that many ReadData
  // calls; nothing else may happen to the device in between.
  std::span<const std::uint8_t> DataWindow() const {
    if ((status_ & kStatusDrq) == 0) return {};
    return {data_.data() + 2 * cursor_, 2 * (block_end_ - cursor_)};
  }
  void ConsumeWords(std::size_t words) {
    if (words == 0) return;
    cursor_ += words;
    if (cursor_ == block_end_) BlockRunOut();
  }

  // A register write: task file values are latched, a command value runs the command.
  // Ignored while BSY is set; writes to the data register are ignored.
  void WritePort(AtaRegister reg, std::uint8_t value);

  // One 16-bit read of the data register: the next word of the transfer, or 0000h when
  // DRQ is clear.
  std::uint16_t ReadData() {
    if ((status_ & kStatusDrq) == 0) return 0;
    // One 16-bit load of the little-endian word (byte-swapped on a big-endian host).
    std::uint16_t word;
    std::memcpy(&word, data_.data() + 2 * cursor_, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
      word = static_cast<std::uint16_t>((word >> 8) | (word << 8));
    }
    if (++cursor_ == block_end_) BlockRunOut();
    return word;
  }

  bool Busy() const { return (status_ & kStatusBsy) != 0; }

 private:
  // The command handlers.
  void Execute(std::uint8_t command);
  void IdentifyDevice();
  void ReadSectors();
  // Ends a command in error: DRDY and ERR, `error` in the error register, no data.
  void Fail(std::uint8_t error);
  void AbortPacketCommand();

  // The first sector that the task file addresses, or nullopt for a CHS address outside
  // the device's geometry.
  std::optional<std::uint64_t> TaskFileLba() const;
  // Reads up to `count` sectors from `lba` on into data_, stopping before the first bad
  // sector and before the first that the source cannot give; returns the sectors read.
  std::uint32_t Fetch(std::uint64_t lba, std::uint32_t count);
  // Offers data_'s first `words` words (DRQ), one 256-word block at a time; when they run
  // out, the command ends with `end_error` in the error register (0: it completes).
  void StartTransfer(std::size_t words, std::uint8_t end_error);
  // What happens when the current block runs out: the next block follows at once, or the
  // data run out and the command ends. Inline, so the transfer loop has no call per sector.
  void BlockRunOut() {
    if (block_end_ < data_end_) {
      block_end_ = std::min(block_end_ + kSectorWords, data_end_);
      return;
    }
    status_ &= static_cast<std::uint8_t>(~kStatusDrq);
    if (end_error_ != 0) Fail(end_error_);
  }

  const std::uint64_t sectors_;  // N: sectors 0 .. N - 1 exist
  SectorReader reader_;
  const IdentifyWords identify_;
  const AtaFaults faults_;
  std::uint32_t chs_cylinders_;  // the device's own geometry for CHS addressing
  std::uint32_t chs_heads_;
  std::uint32_t chs_sectors_;

  std::array<std::uint8_t, 8> task_file_{};  // as last written, indexed by AtaRegister
  std::uint8_t status_ = kStatusDrdy | kStatusDsc;
  std::uint8_t error_ = 0;
  std::uint64_t commands_ = 0;  // commands received so far

  // The transfer: while DRQ is set, words cursor_ .. block_end_ - 1 of data_ are offered.
  std::vector<std::uint8_t> data_;  // room for the largest command, little-endian words
  std::size_t cursor_ = 0;
  std::size_t block_end_ = 0;   // where the current block runs out
  std::size_t data_end_ = 0;    // where the data run out
  std::uint8_t end_error_ = 0;  // error value when the data run out; 0: the command completes
};

// Builds the device that `setting` describes over `sectors` sectors of `reader`. The
// IDENTIFY words are the 512-byte block of identify=FILE (word n at bytes 2n, 2n + 1, low
// byte first), read now, or else a plain disk's; then the edits in order. Fails when the
// identify file cannot be read or is not 512 bytes long.
Parsed<std::unique_ptr<AtaDevice>> MakeAtaDevice(const AtaDeviceSetting& setting,
                                                 std::uint64_t sectors, SectorReader reader);

}  // namespace zandrel
