// A scripted BIOS disk for register-level tests: fixed answers to AH=08h, 41h, 48h, and
// reads (AH=42h, 02h) of sectors whose bytes tell their own LBA.
#pragma once

#include <cstdint>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <span>

#include "base/little_endian.h"
#include "hw/bios_disk.h"
#include "machine/machine.h"
#include "machine/emulated/bios/memory_map.h"

namespace zandrel::testing {

struct FakeBios {
  // The AH=08h answer for drive 80h + i.
  std::uint8_t ch = 0, cl = 0, dh = 0;
  std::uint8_t disk_count = 1;
  bool parameters_fail = false;
  bool extensions = true;
  // AH=48h answer.
  std::uint32_t edd_cylinders = 0, edd_heads = 0, edd_sectors = 0;
  std::uint64_t edd_total = 0;
  // Reads: sectors at or beyond `sectors` fail, and so does every run over a bad sector.
  std::uint32_t sectors = 0;
  std::set<std::uint32_t> bad;
  // Sectors with contents of their own; every other sector is filled by FillSector.
  std::map<std::uint32_t, std::array<std::uint8_t, 512>> planted;
  int reads = 0;
  std::uint32_t highest_read = 0;  // the last sector of the highest run asked for
  int extended_reads = 0;
  int chs_reads = 0;

  // Every byte of a sector read holds the low byte of its LBA; bytes 0-3 the whole LBA,
  // little-endian.
  static void FillSector(std::uint8_t* bytes, std::uint32_t lba) {
    std::memset(bytes, static_cast<int>(lba & 0xFF), kSectorSize);
    Store32(std::span(bytes, kSectorSize), 0, lba);
  }

  // Plants `bytes` (a whole number of sectors) from `lba` on.
  void Plant(std::uint32_t lba, std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at + 512 <= bytes.size(); at += 512) {
      std::memcpy(planted[lba + static_cast<std::uint32_t>(at / 512)].data(), bytes.data() + at, 512);
    }
  }

  void operator()(std::uint8_t number, Registers& regs, MemoryMap& memory) {
    if (number != kDiskInterrupt) return;
    const bool fitted = regs.dl() >= 0x80 && regs.dl() < 0x80 + disk_count;
    switch (regs.ah()) {
      case bios::kGetParameters:
        if (!fitted || parameters_fail) return Fail(regs);
        regs.set_ch(ch);
        regs.set_cl(cl);
        regs.set_dh(dh);
        regs.set_dl(disk_count);
        return Succeed(regs);
      case bios::kCheckExtensions:
        if (!fitted || !extensions || regs.bx != bios::kExtensionsAsk) return Fail(regs);
        regs.bx = bios::kExtensionsAnswer;
        regs.cx = 0x0007;
        regs.set_ah(0x30);
        regs.set_carry(false);
        return;
      case bios::kGetExtendedParameters: {
        auto buffer = memory.Resolve({regs.ds, regs.si}, bios::edd::kEdd2Bytes);
        if (!fitted || !extensions || buffer.empty()) return Fail(regs);
        Store32(buffer, bios::edd::kCylinders, edd_cylinders);
        Store32(buffer, bios::edd::kHeads, edd_heads);
        Store32(buffer, bios::edd::kSectorsPerTrack, edd_sectors);
        Store64(buffer, bios::edd::kTotalSectors, edd_total);
        return Succeed(regs);
      }
      case bios::kExtendedRead: {
        ++extended_reads;
        auto packet = memory.Resolve({regs.ds, regs.si}, bios::packet::kBytes);
        if (!fitted || !extensions || packet.empty()) return Fail(regs);
        const std::uint16_t count = Load16(packet, bios::packet::kCount);
        const FarPointer at{Load16(packet, bios::packet::kBufferSegment),
                            Load16(packet, bios::packet::kBufferOffset)};
        const std::uint32_t lba = Load32(packet, bios::packet::kLba);
        return Read(regs, memory.Resolve(at, count * 512u), lba, count);
      }
      case bios::kReadSectors: {
        ++chs_reads;
        const std::uint32_t s = regs.cl() & 0x3F;
        const std::uint32_t cylinder = ((regs.cl() & 0xC0u) << 2) | regs.ch();
        const std::uint32_t heads = dh + 1u, per_track = cl & 0x3Fu;
        const std::uint32_t lba = (cylinder * heads + regs.dh()) * per_track + s - 1;
        return Read(regs, memory.Resolve({regs.es, regs.bx}, regs.al() * 512u), lba, regs.al());
      }
      default:
        return Fail(regs);
    }
  }

 private:
  void Read(Registers& regs, std::span<std::uint8_t> buffer, std::uint32_t lba, std::uint32_t count) {
    ++reads;
    if (count > 0 && lba + count - 1 > highest_read) highest_read = lba + count - 1;
    if (buffer.empty() || count == 0 || lba + count > sectors) return Fail(regs);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (bad.count(lba + i)) {
        regs.set_ah(0x10);
        regs.set_carry(true);
        return;
      }
      auto own = planted.find(lba + i);
      if (own != planted.end()) {
        std::memcpy(buffer.data() + i * 512, own->second.data(), 512);
      } else {
        FillSector(buffer.data() + i * 512, lba + i);
      }
    }
    Succeed(regs);
  }
  static void Succeed(Registers& regs) {
    regs.set_ah(0);
    regs.set_carry(false);
  }
  static void Fail(Registers& regs) {
    regs.set_ah(0x01);
    regs.set_carry(true);
  }
};

}  // namespace zandrel::testing
