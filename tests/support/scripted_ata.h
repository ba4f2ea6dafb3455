// A scripted ATA device on the primary channel for register-level tests: it records what
// is written, answers IDENTIFY with given words and READ SECTORS with sectors that tell
// their own LBA, and can stay busy, report errors or stop giving data.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "hw/ata.h"
#include "tests/support/scripted_machine.h"

namespace zandrel::testing {

struct ScriptedAta {
  std::vector<std::uint16_t> identify_words = std::vector<std::uint16_t>(ata::kIdentifyWords, 0);
  int identify_offers = 256;          // words offered with DRQ set
  std::uint8_t status_after_command = 0x58;  // DRDY, DSC, DRQ
  std::uint8_t error_register = 0;
  bool empty_bus = false;             // every status read FFh
  bool busy_forever = false;
  int busy_reads = 0;                 // the next this many status reads show BSY
  std::set<std::uint32_t> bad;        // a read stops at these (ERR, UNC) but data still flow
  int status_reads = 0;
  int data_words_read = 0;                 // data register reads of the current command
  std::vector<int> error_read_after_words;  // data_words_read at each error register read

  std::uint8_t task[8] = {};
  std::uint32_t reading_lba = 0;
  int words_left = 0;
  int word_in_sector = 0;
  bool identify = false;
  bool failed = false;

  void Attach(ScriptedMachine& machine) {
    machine.on_in_byte = [this](std::uint16_t port) { return In(port); };
    machine.on_in_word = [this](std::uint16_t) { return Word(); };
    machine.on_out_byte = [this](std::uint16_t port, std::uint8_t value) { Written(port, value); };
  }
  void Written(std::uint16_t port, std::uint8_t value) {
    const int reg = port & 7;
    task[reg] = value;
    if (reg != Reg(R::kStatus)) return;
    if (value == ata::kCommandIdentifyDevice) {
      identify = true;
      words_left = identify_offers;
    } else {
      identify = false;
      const int count = task[Reg(R::kSectorCount)] == 0 ? 256 : task[Reg(R::kSectorCount)];
      words_left = count * static_cast<int>(ata::kSectorWords);
      const std::uint32_t low = task[Reg(R::kSectorNumber)];
      const std::uint32_t cylinder = task[Reg(R::kCylinderLow)] | task[Reg(R::kCylinderHigh)] << 8;
      const std::uint32_t head = task[Reg(R::kDeviceHead)] & ata::kDeviceHeadHead;
      if ((task[Reg(R::kDeviceHead)] & ata::kDeviceHeadLba) != 0) {
        reading_lba = low | cylinder << 8 | head << 24;
      } else {
        // 16 heads of 63 sectors, the scripted device's own geometry.
        reading_lba = (cylinder * 16 + head) * 63 + low - 1;
      }
    }
    word_in_sector = 0;
    data_words_read = 0;
    failed = false;
  }

 private:
  using R = ata::Register;
  static constexpr int Reg(R reg) { return static_cast<int>(reg); }
  static constexpr std::uint8_t kFailedStatus =
      ata::kStatusDrdy | ata::kStatusDsc | ata::kStatusErr;

  std::uint8_t In(std::uint16_t port) {
    if (empty_bus) return 0xFF;
    if ((port & 7) == Reg(R::kError)) {
      error_read_after_words.push_back(data_words_read);
      return error_register;
    }
    if ((port & 7) != Reg(R::kStatus)) return 0;
    ++status_reads;
    if (busy_forever) return ata::kStatusBsy;
    if (busy_reads > 0) {
      --busy_reads;
      return ata::kStatusBsy;
    }
    if (failed) return kFailedStatus;
    if (!identify && words_left > 0 && word_in_sector == 0 && bad.count(reading_lba)) {
      failed = true;
      error_register = ata::kErrorUnc;
      return kFailedStatus;
    }
    return words_left > 0 ? status_after_command
                          : static_cast<std::uint8_t>(status_after_command & ~ata::kStatusDrq);
  }
  std::uint16_t Word() {
    ++data_words_read;
    if (words_left <= 0) return 0;
    --words_left;
    if (identify) {
      const std::size_t n = static_cast<std::size_t>(identify_offers - words_left - 1);
      return n < identify_words.size() ? identify_words[n] : 0xABCD;
    }
    const std::uint16_t value = word_in_sector == 0 ? static_cast<std::uint16_t>(reading_lba)
                                                    : static_cast<std::uint16_t>(0x5A5A);
    if (++word_in_sector == static_cast<int>(ata::kSectorWords)) {
      word_in_sector = 0;
      ++reading_lba;
    }
    return value;
  }
};

}  // namespace zandrel::testing
