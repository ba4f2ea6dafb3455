// A scripted ATA device on the primary channel for register-level tests: it records what
// is written, answers IDENTIFY with given words and READ SECTORS with sectors that tell
// their own LBA, and can stay busy, report errors or stop giving data.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "tests/support/scripted_machine.h"

namespace zandrel::testing {

struct ScriptedAta {
  std::vector<std::uint16_t> identify_words = std::vector<std::uint16_t>(256, 0);
  int identify_offers = 256;          // words offered with DRQ set
  std::uint8_t status_after_command = 0x58;  // DRDY, DSC, DRQ
  std::uint8_t error_register = 0;
  bool empty_bus = false;             // every status read FFh
  bool busy_forever = false;
  int busy_reads = 0;                 // the next this many status reads show BSY
  std::set<std::uint32_t> bad;        // a read stops at these (ERR, UNC) but data still flow
  int status_reads = 0;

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
    if (reg != 7) return;
    if (value == 0xEC) {
      identify = true;
      words_left = identify_offers;
    } else {
      identify = false;
      const int count = task[2] == 0 ? 256 : task[2];
      words_left = count * 256;
      if ((task[6] & 0x40) != 0) {
        reading_lba = task[3] | task[4] << 8 | task[5] << 16 | (task[6] & 0x0Fu) << 24;
      } else {
        // 16 heads of 63 sectors, the scripted device's own geometry.
        const std::uint32_t cylinder = task[4] | task[5] << 8;
        reading_lba = (cylinder * 16 + (task[6] & 0x0F)) * 63 + task[3] - 1;
      }
    }
    word_in_sector = 0;
    failed = false;
  }

 private:
  std::uint8_t In(std::uint16_t port) {
    if (empty_bus) return 0xFF;
    if ((port & 7) == 1) return error_register;
    if ((port & 7) != 7) return 0;
    ++status_reads;
    if (busy_forever) return 0x80;
    if (busy_reads > 0) {
      --busy_reads;
      return 0x80;
    }
    if (failed) return 0x51;
    if (!identify && words_left > 0 && word_in_sector == 0 && bad.count(reading_lba)) {
      failed = true;
      error_register = 0x40;
      return 0x51;
    }
    return words_left > 0 ? status_after_command : static_cast<std::uint8_t>(status_after_command & ~0x08);
  }
  std::uint16_t Word() {
    if (words_left <= 0) return 0;
    --words_left;
    if (identify) {
      const std::size_t n = static_cast<std::size_t>(identify_offers - words_left - 1);
      return n < identify_words.size() ? identify_words[n] : 0xABCD;
    }
    const std::uint16_t value = word_in_sector == 0 ? static_cast<std::uint16_t>(reading_lba)
                                                    : static_cast<std::uint16_t>(0x5A5A);
    if (++word_in_sector == 256) {
      word_in_sector = 0;
      ++reading_lba;
    }
    return value;
  }
};

}  // namespace zandrel::testing
