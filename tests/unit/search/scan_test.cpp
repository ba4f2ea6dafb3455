// The scan loop: range, progress lines, end guard and closing lines, on a small geometry.
#include "search/scan.h"

#include <array>

#include <gtest/gtest.h>

#include "search/disklabel.h"
#include "tests/support/disk_records.h"
#include "tests/support/fake_bios.h"
#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

using testing::FakeBios;
using testing::ScriptedMachine;

// 1000 cylinders of 2 heads and 10 sectors: 20000 sectors, a progress line every 2000.
struct ScanFixture : ::testing::Test {
  ScriptedMachine machine;
  FakeBios bios;
  Report report;
  DiskAccess io;
  const DiskRecord disk = testing::BiosDisk(1000, 2, 10).Total(20000).WithExtensions();
  Findings none;  // the text report alone, as on DOS

  void SetUp() override {
    bios.sectors = 20000;
    report.machine = &machine;
    io.machine = &machine;
    machine.on_interrupt = [this](std::uint8_t n, Registers& r, MemoryMap& m) { bios(n, r, m); };
  }
};

constexpr const char* kHeader =
    "N ID Type---  -----LBA --Offset -----Num ---MB -Start CHS- --End CHS--\n";

TEST_F(ScanFixture, WholeDiskWithALabelAndABadSector) {
  std::array<std::uint8_t, 512> label{};
  const std::uint8_t magic[] = {0x57, 0x45, 0x56, 0x82};
  std::copy(std::begin(magic), std::end(magic), label.begin());
  label[8] = 'T';
  const std::uint8_t entry[] = {0xA0, 0x0F, 0, 0, 0x87, 0x13, 0, 0, 0, 0, 0, 0, 7};
  std::copy(std::begin(entry), std::end(entry), label.begin() + 148);
  bios.Plant(5000, label);
  bios.Plant(17000, label);  // within the last 3000 sectors
  bios.bad = {7000};

  EXPECT_EQ(RunScan(report, io, disk, ScanRange{0, 999, false}, none), ScanEnd::kCompleted);
  const std::string progress = "     Searched" + std::string(32, ' ');
  EXPECT_EQ(machine.console,
            "Disk: 1   Cylinders: 1000   Heads: 2   Sectors: 10   MB: 10\n"
            "\n"
            "Start cylinder: 0   End cylinder: 999   Disklabels only.\n"
            "\n" + std::string(kHeader) +
            progress + "   100   0  1\n" +
            progress + "   200   0  1\n"
            "T                 4999                          249   1 10\n"
            "1 07 BSDFFS       4999        0     4000     1  249   1 10  449   1  9  \n"
            "\n" +
            progress + "   300   0  1\n" +
            progress + "   400   0  1\n" +
            progress + "   500   0  1\n" +
            progress + "   600   0  1\n" +
            progress + "   700   0  1\n" +
            progress + "   800   0  1\n"
            "\n"
            "There was sectors, which could not be read.\n");
  // The end guard stops at 16999; only the read-ahead of its eight-sector read goes beyond.
  EXPECT_LT(bios.highest_read, 16999u + 8);
}

TEST_F(ScanFixture, ShortRangesPrintNoProgress) {
  EXPECT_EQ(RunScan(report, io, disk, ScanRange{150, 160, true}, none), ScanEnd::kCompleted);
  EXPECT_EQ(machine.console,
            "Disk: 1   Cylinders: 1000   Heads: 2   Sectors: 10   MB: 10\n"
            "\n"
            "Start cylinder: 150   End cylinder: 160\n"
            "\n" + std::string(kHeader) +
            "No disklabels found.\n");
  EXPECT_EQ(bios.highest_read, 3223u);  // the eight-sector read from 3216
}

TEST_F(ScanFixture, EverySectorUnreadable) {
  for (std::uint32_t lba = 0; lba < 20000; ++lba) bios.bad.insert(lba);
  EXPECT_EQ(RunScan(report, io, disk, ScanRange{0, 5, true}, none), ScanEnd::kCompleted);
  EXPECT_EQ(machine.console.substr(machine.console.find("--End CHS--\n") + 12),
            "No disklabels found.\n"
            "\n"
            "There was sectors, which could not be read.\n");
}

TEST_F(ScanFixture, AGeometryOf3001SectorsIsNeverRead) {
  const DiskRecord tiny = testing::BiosDisk(3001, 1, 1).Total(3001).WithExtensions();
  EXPECT_EQ(RunScan(report, io, tiny, ScanRange{0, 3000, true}, none), ScanEnd::kCompleted);
  EXPECT_EQ(bios.reads, 0);
  EXPECT_NE(machine.console.find("--End CHS--\nNo disklabels found.\n"), std::string::npos);
}

}  // namespace
}  // namespace zandrel
