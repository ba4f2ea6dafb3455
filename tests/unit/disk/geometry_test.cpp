// BIOS geometry detection against scripted INT 13h answers.
#include "disk/geometry.h"

#include <gtest/gtest.h>

#include "disk/disk_record.h"
#include "tests/support/fake_bios.h"
#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

using testing::FakeBios;
using testing::ScriptedMachine;

struct Detected {
  GeometryStatus status = GeometryStatus::kDetected;
  DiskRecord disk;
};

Detected Detect(const FakeBios& bios, std::int16_t drive = 128) {
  ScriptedMachine machine;
  machine.on_interrupt = bios;
  DiskAccess io;
  io.machine = &machine;
  Detected d;
  d.status = DetectGeometry(io, drive, d.disk);
  return d;
}

FakeBios Bios1023x255x63() {
  FakeBios bios;
  bios.ch = 0xFE;
  bios.cl = 0xFF;
  bios.dh = 0xFE;
  return bios;
}

TEST(DetectGeometry, ExtensionsTotalRaisesTheCylinders) {
  FakeBios bios = Bios1023x255x63();
  bios.edd_cylinders = 16383;
  bios.edd_heads = 16;
  bios.edd_sectors = 63;
  bios.edd_total = 78165360;
  const Detected d = Detect(bios);
  EXPECT_EQ(d.disk.Cylinders, 4865);
  EXPECT_EQ(d.disk.Heads, 255);
  EXPECT_EQ(d.disk.Sectors, 63);
  EXPECT_EQ(d.disk.AtaHeads, 0);  // a BIOS disk has no geometry of the device's own
  EXPECT_EQ(d.disk.AtaSectors, 0);
  EXPECT_EQ(d.disk.TotalSectors, 78165360);
  EXPECT_TRUE(d.disk.HasExtensions);
  EXPECT_EQ(d.disk.DriveCode, 128);
  EXPECT_FALSE(d.disk.LbaMode);
  EXPECT_EQ(d.disk.MultipleCount, 0);
}

TEST(DetectGeometry, RuleATakesTheBufferCylindersOnlyWhenHeadsAndSectorsAgree) {
  FakeBios bios = Bios1023x255x63();
  bios.edd_cylinders = 5000;
  bios.edd_heads = 255;
  bios.edd_sectors = 63;
  EXPECT_EQ(Detect(bios).disk.Cylinders, 5000);
  bios.edd_heads = 16;
  EXPECT_EQ(Detect(bios).disk.Cylinders, 1023);
}

TEST(DetectGeometry, TotalAbove32BitsIsIgnored) {
  FakeBios bios = Bios1023x255x63();
  bios.edd_total = (1ull << 32) + 100000000;
  const Detected d = Detect(bios);
  EXPECT_EQ(d.disk.Cylinders, 1023);
  EXPECT_EQ(d.disk.TotalSectors, 0);
}

TEST(DetectGeometry, WithoutExtensionsTheTotalIsTheProduct) {
  FakeBios bios;
  bios.ch = 129;
  bios.cl = 63;
  bios.dh = 15;
  bios.extensions = false;
  const Detected d = Detect(bios);
  EXPECT_EQ(d.disk.Cylinders, 130);
  EXPECT_EQ(d.disk.Heads, 16);
  EXPECT_FALSE(d.disk.HasExtensions);
  EXPECT_EQ(d.disk.TotalSectors, 130 * 16 * 63);
}

TEST(DetectGeometry, ZeroSectorsPerTrackCannotBeDetected) {
  FakeBios bios = Bios1023x255x63();
  bios.cl = 0xC0;
  bios.edd_total = 78165360;
  for (const bool extensions : {true, false}) {
    bios.extensions = extensions;
    const Detected d = Detect(bios);
    EXPECT_EQ(d.status, GeometryStatus::kCylindersUnknown) << extensions;
    EXPECT_EQ(d.disk.Cylinders, 0) << extensions;
  }
}

TEST(LastBiosDrive, CountsTheBiosHardDisks) {
  ScriptedMachine machine;
  FakeBios bios;
  bios.disk_count = 2;
  machine.on_interrupt = bios;
  EXPECT_EQ(LastBiosDrive(machine), 129);
  bios.disk_count = 0x42;  // only the low six bits count
  machine.on_interrupt = bios;
  EXPECT_EQ(LastBiosDrive(machine), 129);
  bios.parameters_fail = true;
  machine.on_interrupt = bios;
  EXPECT_EQ(LastBiosDrive(machine), 0);
  ASSERT_FALSE(machine.interrupts_seen.empty());
  EXPECT_EQ(machine.interrupts_seen.back().ax, 0x0800);
  EXPECT_EQ(machine.interrupts_seen.back().dx, 0x0080);
}

TEST(ByteHelpers, SplitAndPlaceBytes) {
  EXPECT_EQ(HighByte(0x1234), 0x12);
  EXPECT_EQ(ByteToHigh(0x1234), 0x3400);
}

TEST(SelectDrive, DiskWordsAndPorts) {
  const std::pair<const char*, std::int16_t> cases[] = {
      {"1", 128}, {" 2 ", 129}, {"3", 130}, {"4", 131}, {"PM", 1}, {"PS", 2}, {"SM", 3},
      {"SS", 4},  {"01", 0},    {"1.0", 0}, {"0", 0},   {"5", 0},  {"P M", 0}, {"", 0},
      {"pm", 0}};
  for (const auto& [word, code] : cases) EXPECT_EQ(SelectDrive(word), code) << word;
  EXPECT_EQ(PortBase(1), 0x1F0);
  EXPECT_EQ(PortBase(2), 0x1F0);
  EXPECT_EQ(PortBase(3), 0x170);
  EXPECT_EQ(PortBase(4), 0x170);
  EXPECT_EQ(DeviceBit(1), 0x00);
  EXPECT_EQ(DeviceBit(2), 0x10);
  EXPECT_EQ(DeviceBit(3), 0x00);
  EXPECT_EQ(DeviceBit(4), 0x10);
}

}  // namespace
}  // namespace zandrel
