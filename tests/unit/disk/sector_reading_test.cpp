// Sector reading: the read-ahead cache, the extended and CHS reads.
#include "disk/sector_reading.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "hw/bios_disk.h"
#include "tests/support/disk_records.h"
#include "tests/support/fake_bios.h"
#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

using testing::FakeBios;
using testing::ScriptedMachine;

// A BIOS disk of 130 x 16 x 63 sectors, as the BIOS reports it.
struct BiosReadFixture : ::testing::Test {
  ScriptedMachine machine;
  FakeBios bios;
  DiskAccess io;
  DiskRecord disk;
  std::array<std::uint8_t, 512> sector{};

  void SetUp() override {
    bios.ch = 129;
    bios.cl = 63;
    bios.dh = 15;
    bios.sectors = 130 * 16 * 63;
    disk = {128, 130, 16, 63, 130 * 16 * 63, false, 0, 0, true, 0};
    io.machine = &machine;
    Install();
  }
  // The machine keeps its own copy of the BIOS; counters are read through it.
  void Install() {
    machine.on_interrupt = [this](std::uint8_t n, Registers& r, MemoryMap& m) { bios(n, r, m); };
  }
  std::uint32_t SectorLba() const { return Load32(sector, 0); }
};

TEST_F(BiosReadFixture, EightSectorsPerRequestAndCacheHits) {
  for (std::int32_t lba = 1; lba <= 16; ++lba) {
    ASSERT_EQ(ReadSector(io, sector, lba, disk), DiskResult::kDone);
    EXPECT_EQ(SectorLba(), static_cast<std::uint32_t>(lba));
  }
  EXPECT_EQ(bios.extended_reads, 2);
  EXPECT_EQ(io.cache.start, 9);
  EXPECT_EQ(io.cache.drive, 128);
}

TEST_F(BiosReadFixture, ACacheOfAnotherDriveIsAMiss) {
  ASSERT_EQ(ReadSector(io, sector, 100, disk), DiskResult::kDone);
  DiskRecord other = disk;
  other.DriveCode = 129;
  bios.disk_count = 2;
  EXPECT_EQ(ReadSector(io, sector, 100, other), DiskResult::kDone);
  EXPECT_EQ(bios.extended_reads, 2);
}

TEST_F(BiosReadFixture, ABadSectorAmongEightCostsASingleRead) {
  bios.bad = {13};
  for (std::int32_t lba = 10; lba <= 14; ++lba) {
    const DiskResult read = ReadSector(io, sector, lba, disk);
    EXPECT_EQ(read, lba != 13 ? DiskResult::kDone : DiskResult::kFailed) << lba;
    if (read == DiskResult::kDone) {
      EXPECT_EQ(SectorLba(), static_cast<std::uint32_t>(lba));
    }
  }
  // 10..13 each: eight-sector read over 13 refused, then one alone; 14 starts anew.
  EXPECT_EQ(bios.extended_reads, 4 * 2 + 1);
  EXPECT_EQ(io.cache.start, 14);
}

TEST_F(BiosReadFixture, TheLastSevenSectorsAreReadAlone) {
  const std::int32_t product = 130 * 16 * 63;
  for (std::int32_t lba = product - 7; lba < product; ++lba) {
    ASSERT_EQ(ReadSector(io, sector, lba, disk), DiskResult::kDone) << lba;
    EXPECT_EQ(SectorLba(), static_cast<std::uint32_t>(lba));
  }
  // The eight-sector read never reaches the BIOS: it fails the range test first.
  EXPECT_EQ(bios.extended_reads, 7);
  const int before = bios.reads;
  EXPECT_EQ(ReadSector(io, sector, product, disk), DiskResult::kFailed);
  EXPECT_EQ(ReadSector(io, sector, -1, disk), DiskResult::kFailed);
  EXPECT_EQ(bios.reads, before);
}

TEST_F(BiosReadFixture, ANegativeLbaEmptiesTheCache) {
  ASSERT_EQ(ReadSector(io, sector, 8, disk), DiskResult::kDone);
  sector.fill(0xEE);
  EXPECT_EQ(ReadSector(io, sector, -5, disk), DiskResult::kFailed);
  EXPECT_EQ(sector[0], 0xEE);
  EXPECT_EQ(io.cache.drive, 0);
  EXPECT_EQ(io.cache.start, 0);
}

TEST_F(BiosReadFixture, ExtendedReadPacket) {
  // The packet lives only during the call: look at it then.
  std::array<std::uint8_t, bios::packet::kBytes> packet{};
  const std::uint8_t* data = nullptr;
  machine.on_interrupt = [&](std::uint8_t n, Registers& r, MemoryMap& m) {
    if (r.ah() == 0x42) {
      auto bytes = m.Resolve({r.ds, r.si}, packet.size());
      ASSERT_FALSE(bytes.empty());
      std::copy(bytes.begin(), bytes.end(), packet.begin());
      data = m.Resolve({Load16(packet, bios::packet::kBufferSegment),
                        Load16(packet, bios::packet::kBufferOffset)},
                       4096).data();
    }
    bios(n, r, m);
  };
  ASSERT_EQ(ReadSector(io, sector, 1000, disk), DiskResult::kDone);
  const Registers& regs = machine.interrupts_seen.back();
  EXPECT_EQ(regs.ax, 0x4200);
  EXPECT_EQ(regs.dx, 0x0080);
  const std::array<std::uint8_t, 16> expected = {16, 0, 8, 0, 0, 0, 0, 0,
                                                 0xE8, 0x03, 0, 0, 0, 0, 0, 0};
  for (std::size_t i : {0u, 1u, 2u, 3u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    EXPECT_EQ(packet[i], expected[i]) << i;
  }
  EXPECT_EQ(data, io.cache.data.data());
}

TEST_F(BiosReadFixture, ChsReadAsksTheBiosGeometryFirst) {
  disk.HasExtensions = false;
  // LBA 2000 = cylinder 1, head 15, sector 48 in 16 x 63.
  ASSERT_EQ(ReadSector(io, sector, 2000, disk), DiskResult::kDone);
  EXPECT_EQ(SectorLba(), 2000u);
  ASSERT_EQ(machine.interrupts_seen.size(), 2u);
  EXPECT_EQ(machine.interrupts_seen[0].ax, 0x0800);
  EXPECT_EQ(machine.interrupts_seen[0].dx, 0x0080);
  const Registers& read = machine.interrupts_seen[1];
  EXPECT_EQ(read.ax, 0x0208);
  EXPECT_EQ(read.ch(), 1);
  EXPECT_EQ(read.cl(), 48);
  EXPECT_EQ(read.dh(), 15);
  EXPECT_EQ(read.dl(), 0x80);
}

TEST_F(BiosReadFixture, ChsReadNeverReachesCylinder1024) {
  // A BIOS geometry of 1024 x 255 x 63 (CH = FFh, CL = FFh): cylinder 1023 is the last.
  bios.ch = 0xFF;
  bios.cl = 0xFF;
  bios.dh = 0xFE;
  bios.sectors = 2000000000;
  disk = {128, 1100, 255, 63, 0, false, 0, 0, false, 0};
  const std::int32_t cylinder_1023 = 1023 * 255 * 63;
  ASSERT_EQ(ReadSector(io, sector, cylinder_1023 + 5, disk), DiskResult::kDone);
  const Registers& read = machine.interrupts_seen.back();
  EXPECT_EQ(read.ch(), 0xFF);
  EXPECT_EQ(read.cl(), 0xC0 | 6);
  const int before = bios.chs_reads;
  EXPECT_EQ(ReadSector(io, sector, 1024 * 255 * 63, disk), DiskResult::kFailed);
  EXPECT_EQ(bios.chs_reads, before);
}

TEST_F(BiosReadFixture, ChsReadRefusesADriveBeyondTheLast) {
  disk.HasExtensions = false;
  disk.DriveCode = 129;
  EXPECT_EQ(ReadSector(io, sector, 5, disk), DiskResult::kFailed);
  EXPECT_EQ(bios.chs_reads, 0);
}

TEST_F(BiosReadFixture, ReadSectorsChecksLengthAndRange) {
  std::array<std::uint8_t, 1536> three{};
  EXPECT_EQ(ReadSectors(io, std::span(three).first(1024), 10, 3, disk), DiskResult::kFailed);
  EXPECT_EQ(ReadSectors(io, three, 130 * 16 * 63 - 3, 3, disk), DiskResult::kDone);
  EXPECT_EQ(ReadSectors(io, three, 130 * 16 * 63 - 2, 3, disk), DiskResult::kFailed);
  EXPECT_EQ(bios.extended_reads, 1);
}

// A machine that lends what it read: the bytes of each read into a buffer the program only
// reads are moved out of it, and the buffer is left blank.
class LendingMachine : public ScriptedMachine {
 public:
  std::span<const std::uint8_t> ReadView(std::span<std::uint8_t> buffer) override {
    ++views;
    lent.assign(buffer.begin(), buffer.end());
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    return lent;
  }
  std::vector<std::uint8_t> lent;
  int views = 0;
};

TEST_F(BiosReadFixture, TheScanSeesTheSectorWhereTheMachineLentIt) {
  LendingMachine lending;
  lending.on_interrupt = machine.on_interrupt;
  io.machine = &lending;
  for (std::int32_t lba = 1; lba <= 9; ++lba) {
    std::span<const std::uint8_t> view;
    ASSERT_EQ(ViewSector(io, sector, lba, disk, view), DiskResult::kDone);
    ASSERT_EQ(view.size(), kSectorSize);
    EXPECT_EQ(Load32(view, 0), static_cast<std::uint32_t>(lba));
    EXPECT_EQ(view.data(), lending.lent.data() + (lba - 1) % 8 * kSectorSize);
  }
  EXPECT_EQ(lending.views, 2);  // one for each eight-sector read
  // ReadSector copies, from the lent bytes.
  ASSERT_EQ(ReadSector(io, sector, 12, disk), DiskResult::kDone);
  EXPECT_EQ(SectorLba(), 12u);
  EXPECT_EQ(lending.views, 2);
}

TEST_F(BiosReadFixture, ASectorReadAloneIsSeenInTheCallersBuffer) {
  bios.bad = {13};
  std::span<const std::uint8_t> view;
  ASSERT_EQ(ViewSector(io, sector, 12, disk, view), DiskResult::kDone);
  EXPECT_EQ(view.data(), sector.data());
  EXPECT_EQ(SectorLba(), 12u);
  // The default machine leaves the eight sectors in the cache itself.
  ASSERT_EQ(ViewSector(io, sector, 14, disk, view), DiskResult::kDone);
  EXPECT_EQ(view.data(), io.cache.data.data());
  const std::uint8_t* before = view.data();
  EXPECT_EQ(ViewSector(io, sector, 13, disk, view), DiskResult::kFailed);
  EXPECT_EQ(view.data(), before);  // left as it was
}

}  // namespace
}  // namespace zandrel
