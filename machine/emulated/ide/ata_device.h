// An emulated ATA disk at register level: task file, status, IDENTIFY DEVICE and READ SECTORS.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/little_endian.h"
#include "hw/ata.h"
#include "hw/sector.h"
#include "machine/emulated/image/sector_reads.h"
#include "machine/emulated/ide/identify_words.h"
#include "machine/emulated/settings/settings.h"

namespace zandrel {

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
  static constexpr std::uint32_t kMaxSectorsPerCommand = 256;  // a sector count of 0

  // A device of `sectors` sectors (N) read through `reader`. The IDENTIFY words are given
  // whole; they also fix the geometry of CHS addressing.
  AtaDevice(std::uint64_t sectors, SectorReader reader, const IdentifyWords& identify,
            AtaFaults faults = {});

  // A register read (the data register's bytes are not a transfer: FFh). No side effects.
  std::uint8_t ReadPort(ata::Register reg) const {
    switch (reg) {
      case ata::Register::kStatus:
        return status_;
      case ata::Register::kError:
        return error_;
      case ata::Register::kData:
        return 0xFF;
      default:
        return task_file_[static_cast<std::size_t>(reg)];
    }
  }

  // A register write: task file values are latched, a command value runs the command.
  // Ignored while BSY is set; writes to the data register are ignored.
  void WritePort(ata::Register reg, std::uint8_t value);

  // One 16-bit read of the data register: the next word of the transfer, or 0000h when
  // DRQ is clear.
  std::uint16_t ReadData() {
    if ((status_ & ata::kStatusDrq) == 0) [[unlikely]] return 0;
    const std::uint16_t word = Load16(data_, 2 * cursor_);
    if (++cursor_ == block_end_) [[unlikely]] BlockRunOut();
    return word;
  }

  bool Busy() const { return (status_ & ata::kStatusBsy) != 0; }

  // Reads data words into `out` two bytes at a time, as that many ReadData calls would, each
  // after `ready(status)` has been told the status a read of it would give now: where that
  // returns false (the reader gave up waiting), the reading stops before the word. Returns the
  // bytes filled. Over a block the words wait only for `ready` and are moved in one copy when
  // the block ends or the reading stops: the same bytes, where a word through the
  // controller's ports cost over thirty instructions.
  template <typename Ready>
  std::size_t ReadDataRun(std::span<std::uint8_t> out, Ready&& ready) {
    std::size_t at = 0;
    while (at + 1 < out.size()) {
      if ((status_ & ata::kStatusDrq) == 0) [[unlikely]] {
        if (!ready(status_)) return at;
        out[at++] = 0;
        out[at++] = 0;
        continue;
      }
      const std::uint8_t status = status_;
      const std::size_t first = cursor_;
      const std::size_t end = std::min(block_end_, first + (out.size() - at) / 2);
      std::size_t cursor = first;
      bool stopped = false;
      while (cursor < end) {
        if (!ready(status)) [[unlikely]] {
          stopped = true;
          break;
        }
        ++cursor;
      }
      std::copy(data_.begin() + static_cast<std::ptrdiff_t>(2 * first),
                data_.begin() + static_cast<std::ptrdiff_t>(2 * cursor), out.begin() + at);
      at += 2 * (cursor - first);
      cursor_ = cursor;
      if (stopped) return at;
      if (cursor_ == block_end_) BlockRunOut();
    }
    return at;
  }

  // N: the sectors the device holds, whatever its IDENTIFY words say.
  std::uint64_t Sectors() const { return sectors_; }

 private:
  // The command handlers.
  void Execute(std::uint8_t command);
  void IdentifyDevice();
  void ReadSectors();
  // Ends a command in error: DRDY and ERR, `error` in the error register, no data.
  void Fail(std::uint8_t error);
  void AbortPacketCommand();
  // The device's signature in the task file, as after power-on: sector count and number 1,
  // the cylinder registers 0000h for a disk and EB14h for a packet device.
  void PutSignature();

  // The first sector that the task file addresses, or nullopt for a CHS address outside
  // the device's geometry.
  std::optional<std::uint64_t> TaskFileLba() const;
  // Offers data_'s first `words` words (DRQ), one 256-word block at a time; when they run
  // out, the command ends with `end_error` in the error register (0: it completes).
  void StartTransfer(std::size_t words, std::uint8_t end_error);
  // What happens when the current block runs out: the next block follows at once, or the
  // data run out and the command ends.
  void BlockRunOut() {
    if (block_end_ < data_end_) {
      block_end_ = std::min(block_end_ + ata::kSectorWords, data_end_);
      return;
    }
    status_ &= static_cast<std::uint8_t>(~ata::kStatusDrq);
    if (end_error_ != 0) Fail(end_error_);
  }

  const std::uint64_t sectors_;  // N: sectors 0 .. N - 1 exist
  SectorReader reader_;
  const IdentifyWords identify_;
  const AtaFaults faults_;
  std::uint32_t chs_cylinders_;  // the device's own geometry for CHS addressing
  std::uint32_t chs_heads_;
  std::uint32_t chs_sectors_;

  std::array<std::uint8_t, 8> task_file_{};  // as last written, indexed by ata::Register
  std::uint8_t status_ = ata::kStatusDrdy | ata::kStatusDsc;
  std::uint8_t error_ = 0;
  std::uint64_t commands_ = 0;  // commands received so far

  // The transfer: while DRQ is set, words cursor_ .. block_end_ - 1 of data_ are offered.
  std::vector<std::uint8_t> data_;  // room for the largest command, little-endian words
  std::size_t cursor_ = 0;
  std::size_t block_end_ = 0;   // where the current block runs out
  std::size_t data_end_ = 0;    // where the data run out
  std::uint8_t end_error_ = 0;  // error value when the data run out; 0: the command completes
};

// Builds the device that `setting` describes over `sectors` sectors of `reader`, with the
// IDENTIFY words of IdentifyWordsFor in the physical geometry QEMU guesses from sector 0. Fails when the identify file cannot be used.
Parsed<std::unique_ptr<AtaDevice>> MakeAtaDevice(const AtaDeviceSetting& setting,
                                                 std::uint64_t sectors, SectorReader reader);

}  // namespace zandrel
