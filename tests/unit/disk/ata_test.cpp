// The port-level disk: IDENTIFY, READ SECTORS, the IDE geometry and the disk time-out, against a
// scripted device on the primary channel.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "disk/ata_identify.h"
#include "disk/ata_read.h"
#include "disk/geometry.h"
#include "tests/support/disk_records.h"
#include "tests/support/scripted_ata.h"
#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

using testing::ScriptedAta;
using testing::ScriptedMachine;

struct AtaFixture : ::testing::Test {
  ScriptedMachine machine;
  ScriptedAta ata;
  DiskAccess io;
  int ticks_taken = 0;

  void SetUp() override {
    ata.Attach(machine);
    io.machine = &machine;
    // The run's handler: it counts the tick; from the eleventh on, the wait gives up.
    machine.SetTimerHandler([this] {
      ++ticks_taken;
      DiskTimeoutTick(io.timeout);
    });
  }
  void Words(std::int16_t cylinders, std::int16_t heads, std::int16_t sectors, std::uint32_t capacity) {
    ata.identify_words[1] = static_cast<std::uint16_t>(cylinders);
    ata.identify_words[3] = static_cast<std::uint16_t>(heads);
    ata.identify_words[6] = static_cast<std::uint16_t>(sectors);
    ata.identify_words[47] = 0x8010;
    ata.identify_words[60] = static_cast<std::uint16_t>(capacity);
    ata.identify_words[61] = static_cast<std::uint16_t>(capacity >> 16);
  }
  DiskResult Identify(std::int16_t drive = 1) {
    IdentifyData data{};
    return AtaIdentify(io, drive, data);
  }
};

TEST_F(AtaFixture, IdentifySendsSelectAndCommandAndReads256Words) {
  Words(16383, 16, 63, 16514064);
  ata.identify_offers = 300;
  IdentifyData data{};
  ASSERT_EQ(AtaIdentify(io, 2, data), DiskResult::kDone);
  EXPECT_EQ(machine.port_writes,
            (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0x1F6, 0x10}, {0x1F7, 0xEC}}));
  EXPECT_EQ(data[2], 0xFF);
  EXPECT_EQ(data[3], 0x3F);
  EXPECT_EQ(ata.words_left, 300 - 256);
  EXPECT_EQ(machine.timer_enables, 1);
  EXPECT_FALSE(machine.timer_enabled);
}

TEST_F(AtaFixture, IdentifyFailures) {
  struct Case {
    const char* what;
    std::int16_t word1, word6;
    int offers;
    std::uint8_t status, error;
    DiskResult result;
  };
  constexpr DiskResult kDone = DiskResult::kDone;
  constexpr DiskResult kFailed = DiskResult::kFailed;
  const Case cases[] = {
      {"plausible", 2, 63, 256, 0x58, 0, kDone},
      {"word 6 equals word 1", 63, 63, 256, 0x58, 0, kFailed},
      {"word 1 of 1", 1, 63, 256, 0x58, 0, kFailed},
      {"negative word 1", -200, 63, 256, 0x58, 0, kFailed},
      {"255 words only", 1000, 63, 255, 0x58, 0, kFailed},
      {"ERR with IDNF only is no failure", 1000, 63, 256, 0x59, 0x10, kDone},
      {"ERR with ABRT", 1000, 63, 256, 0x59, 0x04, kFailed},
  };
  for (const Case& c : cases) {
    Words(c.word1, 16, c.word6, 0);
    ata.identify_offers = c.offers;
    ata.status_after_command = c.status;
    ata.error_register = c.error;
    EXPECT_EQ(Identify(), c.result) << c.what;
    EXPECT_FALSE(machine.timer_enabled) << c.what;
  }
}

TEST_F(AtaFixture, AnEmptyBusIsNeverWritten) {
  ata.empty_bus = true;
  EXPECT_EQ(Identify(), DiskResult::kFailed);
  EXPECT_TRUE(machine.port_writes.empty());
  EXPECT_FALSE(machine.timer_enabled);
}

TEST_F(AtaFixture, TheEleventhTickEndsTheWait) {
  ata.busy_reads = 5;
  machine.due_ticks = 10;
  Words(1000, 16, 63, 0);
  EXPECT_EQ(Identify(), DiskResult::kDone);  // ten ticks: the wait goes on
  EXPECT_EQ(ticks_taken, 10);
  ata.busy_forever = true;
  machine.due_ticks = 11;
  EXPECT_EQ(Identify(), DiskResult::kTimedOut) << "the time-out did not end the wait";
  EXPECT_EQ(io.timeout.Counter, 11);
}

GeometryStatus Detect(AtaFixture& f, DiskRecord& disk) { return DetectGeometry(f.io, 1, disk); }

TEST_F(AtaFixture, IdeGeometryAndHeadTranslation) {
  struct Case {
    std::int16_t cyl, hds, spt;
    std::uint32_t capacity;
    const char* tkheads;
    std::int32_t cylinders, heads;
    std::int32_t total;
    bool lba_mode;
  };
  const Case cases[] = {
      {16383, 16, 63, 16514064, "", 1027, 255, 16514064, false},
      {16383, 16, 63, 78165360, "", 4865, 255, 78165360, true},
      {16383, 16, 63, 78165360, "ORIGINAL", 77545, 16, 78165360, true},
      {16383, 16, 63, 78165360, "original", 77545, 16, 78165360, true},
      {16383, 16, 63, 78165360, "240", 5169, 240, 78165360, true},
      {16383, 16, 63, 78165360, "239.5", 5169, 240, 78165360, true},
      {16383, 16, 63, 78165360, "0", 4865, 255, 78165360, true},
      {16383, 16, 63, 78165360, "-16", 4865, 255, 78165360, true},
      {16383, 16, 63, 78165360, "many", 4865, 255, 78165360, true},
      {16383, 16, 63, 78165360, "ORIGINAL ", 4865, 255, 78165360, true},
      {16000, 16, 63, 78165360, "", 1003, 255, 16128000, false},
      {2000, 16, 63, 0, "", 1000, 32, 2016000, false},
      // 2046 x 16 / 32 is 1023 cylinders, the most a translation keeps: 32 heads, not 64.
      {2046, 16, 63, 0, "", 1023, 32, 2062368, false},
      {4000, 16, 63, 0, "", 1000, 64, 4032000, false},
      {8000, 16, 63, 0, "", 1000, 128, 8064000, false},
      {1024, 16, 63, 0, "", 1024, 16, 1032192, false},
      {1024, 16, 63, 0, "300", 54, 300, 1032192, false},
      {100, 16, 63, 0, "5000", 0, 5000, 100800, false},
      // Beyond the 32-bit range: 2147483647 heads, more than cylinders x heads.
      {1024, 16, 63, 0, "1e300", 0, 2147483647, 1032192, false},
      {1024, 16, 63, 0, "1e999", 0, 2147483647, 1032192, false},
      // Nothing to divide by: the cylinders cannot be detected.
      {1000, 0, 63, 0, "", 0, 0, 0, false},
      {1000, 16, 0, 0, "ORIGINAL", 0, 16, 0, false},
  };
  for (const Case& c : cases) {
    Words(c.cyl, c.hds, c.spt, c.capacity);
    machine.environment["TKHEADS"] = c.tkheads;
    DiskRecord disk;
    const GeometryStatus status = Detect(*this, disk);
    const std::string what = std::to_string(c.cyl) + "/" + std::to_string(c.hds) + "/" +
                             std::to_string(c.spt) + " TKHEADS=" + c.tkheads;
    // A cylinder count of 0 is one that cannot be detected.
    EXPECT_EQ(status, c.cylinders == 0 ? GeometryStatus::kCylindersUnknown
                                       : GeometryStatus::kDetected) << what;
    EXPECT_EQ(disk.Cylinders, c.cylinders) << what;
    EXPECT_EQ(disk.Heads, c.heads) << what;
    EXPECT_EQ(disk.Sectors, c.spt) << what;
    if (c.cylinders != 0) {
      EXPECT_EQ(disk.TotalSectors, c.total) << what;
      EXPECT_EQ(disk.LbaMode, c.lba_mode) << what;
    }
    EXPECT_EQ(disk.DriveCode, 1);
    EXPECT_EQ(disk.MultipleCount, 16);
    EXPECT_FALSE(disk.HasExtensions);
  }
}

TEST_F(AtaFixture, DeviceGeometryFromTheCurrentWords) {
  Words(1000, 16, 63, 0);
  DiskRecord disk;
  Detect(*this, disk);
  EXPECT_EQ(disk.AtaHeads, 16);
  EXPECT_EQ(disk.AtaSectors, 63);
  ata.identify_words[53] = 0x0007;
  ata.identify_words[55] = 15;
  ata.identify_words[56] = 63;
  Detect(*this, disk);
  EXPECT_EQ(disk.AtaHeads, 15);
  EXPECT_EQ(disk.AtaSectors, 63);
}

TEST_F(AtaFixture, AFailedIdentifyIsAnAbsentDisk) {
  ata.empty_bus = true;
  DiskRecord disk;
  EXPECT_EQ(Detect(*this, disk), GeometryStatus::kDiskNotFound);
  EXPECT_EQ(disk.Cylinders, -1);
  EXPECT_EQ(disk.Heads, 0);
  EXPECT_EQ(disk.DriveCode, 1);
}

struct AtaReadFixture : AtaFixture {
  DiskRecord disk = testing::IdeDisk(1, 1000, 16, 63).Total(1008000).Lba().Ata(16, 63).Multiple(8);
  std::array<std::uint8_t, 4096> eight{};
  std::uint16_t FirstWord(int sector) const {
    return static_cast<std::uint16_t>(eight[sector * 512] | eight[sector * 512 + 1] << 8);
  }
};

TEST_F(AtaReadFixture, LbaReadWritesTheTaskFileInOrder) {
  disk.TotalSectors = 0x7FFFFFFF;
  ASSERT_EQ(AtaReadSectors(io, eight, 0x1ABCDEF1, 8, disk), DiskResult::kDone);
  EXPECT_EQ(machine.port_writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{
                                     {0x1F2, 8}, {0x1F3, 0xF1}, {0x1F4, 0xDE}, {0x1F5, 0xBC},
                                     {0x1F6, 0xEA}, {0x1F7, 0x21}}));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(FirstWord(i), static_cast<std::uint16_t>(0xDEF1 + i));
  EXPECT_EQ(eight[2], 0x5A);
  EXPECT_EQ(ata.words_left, 0);
  EXPECT_FALSE(machine.timer_enabled);
}

TEST_F(AtaReadFixture, ChsReadOfTheSlave) {
  disk.DriveCode = 2;
  disk.LbaMode = false;
  // LBA 2000 in 16 x 63: cylinder 1, head 15, sector 48.
  ASSERT_EQ(AtaReadSectors(io, std::span(eight).first(512), 2000, 1, disk), DiskResult::kDone);
  EXPECT_EQ(machine.port_writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{
                                     {0x1F2, 1}, {0x1F3, 48}, {0x1F4, 1}, {0x1F5, 0},
                                     {0x1F6, 0xBF}, {0x1F7, 0x21}}));
  EXPECT_EQ(FirstWord(0), 2000);
}

TEST_F(AtaReadFixture, RefusalsTouchNoPortAndArmNothing) {
  struct Case {
    const char* what;
    std::size_t length;
    std::int16_t count, multiple, drive;
    std::int32_t lba;
    bool lba_mode;
    std::int16_t ata_heads, ata_sectors;
  };
  const Case cases[] = {
      {"buffer length", 4096, 7, 8, 1, 0, true, 16, 63},
      {"more than the multiple count", 4096, 8, 7, 1, 0, true, 16, 63},
      {"multiple count 0, one sector", 512, 1, 0, 1, 0, true, 16, 63},
      {"not an IDE position", 512, 1, 8, 128, 0, true, 16, 63},
      {"at the total", 512, 1, 8, 1, 1008000, true, 16, 63},
      {"negative", 512, 1, 8, 1, -1, true, 16, 63},
      {"no sectors per track", 512, 1, 8, 1, 100, false, 16, 0},
      {"no heads", 512, 1, 8, 1, 100, false, 0, 63},
      {"head beyond four bits", 512, 1, 8, 1, 16 * 63, false, 17, 63},
  };
  for (const Case& c : cases) {
    DiskRecord d = disk;
    d.MultipleCount = c.multiple;
    d.DriveCode = c.drive;
    d.LbaMode = c.lba_mode;
    d.AtaHeads = c.ata_heads;
    d.AtaSectors = c.ata_sectors;
    EXPECT_EQ(AtaReadSectors(io, std::span(eight).first(c.length), c.lba, c.count, d),
              DiskResult::kFailed) << c.what;
    EXPECT_TRUE(machine.port_writes.empty()) << c.what;
    EXPECT_EQ(machine.timer_enables, 0) << c.what;
  }
}

TEST_F(AtaReadFixture, ABadSectorAnywhereInTheRunFailsTheRead) {
  for (std::uint32_t bad : {100u, 103u, 107u}) {
    ata.bad = {bad};
    eight.fill(0);
    EXPECT_EQ(AtaReadSectors(io, eight, 100, 8, disk), DiskResult::kFailed) << bad;
    EXPECT_EQ(ata.words_left, 0) << "all 8 x 256 words are moved";
    ata.error_register = 0;
  }
  ata.bad = {};
  EXPECT_EQ(AtaReadSectors(io, eight, 100, 8, disk), DiskResult::kDone);
}

// The status of a later sector is judged when the wait before its first word ends, so the
// error register is read there, before the sector's data.
TEST_F(AtaReadFixture, ALaterSectorsErrorIsReadBeforeItsWords) {
  ata.bad = {103};
  EXPECT_EQ(AtaReadSectors(io, eight, 100, 8, disk), DiskResult::kFailed);
  EXPECT_EQ(ata.error_read_after_words, std::vector<int>{3 * 256});
}

// A device that stays busy inside a sector: the wait before each word takes the tick that falls
// due at every status read, and the eleventh ends the read with no further data word.
TEST_F(AtaReadFixture, ADeviceBusyInsideASectorTimesOutAtTheEleventhTick) {
  int busy_reads = 0;
  machine.on_in_byte = [&, device = machine.on_in_byte](std::uint16_t port) {
    if (port == 0x1F7 && ata.data_words_read == 300) {  // before word 44 of the second sector
      ++busy_reads;
      ++machine.due_ticks;
      return ata::kStatusBsy;
    }
    return device(port);
  };
  EXPECT_EQ(AtaReadSectors(io, eight, 100, 8, disk), DiskResult::kTimedOut);
  EXPECT_EQ(ata.data_words_read, 300);
  EXPECT_EQ(busy_reads, 11);
  EXPECT_EQ(ticks_taken, 11);
  EXPECT_FALSE(machine.timer_enabled);
}

TEST_F(AtaReadFixture, IdnfAloneCountsAsSuccess) {
  ata.status_after_command = 0x59;
  ata.error_register = 0x10;
  EXPECT_EQ(AtaReadSectors(io, eight, 100, 8, disk), DiskResult::kDone);
}

}  // namespace
}  // namespace zandrel
