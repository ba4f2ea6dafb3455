// The superblocks and labels that the report does not list: the sieves, what reaches the
// host's notes, and that the report and the reads stay as they were without notes.
#include "search/unlisted.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "disk/sector_reading.h"
#include "search/disklabel.h"
#include "search/scan.h"
#include "search/superblock.h"
#include "program/linux/findings_fan_out.h"
#include "search/text_listing.h"
#include "tests/support/search_fixture.h"

namespace zandrel {
namespace {

// Every call of the findings the report does not list, in order, when they are wanted.
struct RecordedFindings final : Findings {
  struct MetCall {
    Unlisted what;
    std::int32_t lba;
    std::vector<std::uint8_t> bytes;
  };
  bool wanted = true;
  std::vector<ScanPlan> begins;
  std::vector<std::int32_t> ats;
  std::vector<MetCall> mets;
  std::vector<bool> ends;
  bool WantsUnlisted() const override { return wanted; }
  bool WantsProgress() const override { return wanted; }
  void Begin(const ScanPlan& plan) override { begins.push_back(plan); }
  void At(std::int32_t lba) override { ats.push_back(lba); }
  void UnlistedLabel(Unlisted what, std::int32_t lba,
                     std::span<const std::uint8_t> sector) override {
    mets.push_back({what, lba, {sector.begin(), sector.end()}});
  }
  void Superblock(const SuperblockSighting& sighting) override {
    if (!sighting.Ufs1) {
      mets.push_back({sighting.What, sighting.Sector, {sighting.Bytes.begin(), sighting.Bytes.end()}});
    }
  }
  void End(const ScanClosing& closing) override { ends.push_back(closing.Completed); }
};

TEST(MagicSieve, LetsThroughTheOtherMagicsAndFewWords) {
  for (const std::uint32_t magic :
       {ufs::kFs2Magic, ufs::kFsMagicSwapped, ufs::kFs2MagicSwapped}) {
    EXPECT_TRUE(UnlistedSuperblockSieve::Passes(magic)) << std::hex << magic;
  }
  for (const std::uint32_t magic : {disklabel::kDiskMagicSwapped, disklabel::kDiskMagic64}) {
    EXPECT_TRUE(UnlistedLabelSieve::Passes(magic)) << std::hex << magic;
  }
  // The listed magics, an empty sector, a blank one, and the fake disk's filler bytes.
  for (const std::uint32_t word :
       {ufs::kFsMagic, disklabel::kDiskMagic, 0u, 0xFFFFFFFFu, 0x19191919u, 0x54545454u}) {
    EXPECT_FALSE(UnlistedSuperblockSieve::Passes(word)) << std::hex << word;
    EXPECT_FALSE(UnlistedLabelSieve::Passes(word)) << std::hex << word;
  }
  // At least 16 bits are tested: at most one word in 65536 passes for nothing.
  EXPECT_GE(std::popcount(UnlistedSuperblockSieve::kOnes | UnlistedSuperblockSieve::kZeros), 16);
  EXPECT_GE(std::popcount(UnlistedLabelSieve::kOnes | UnlistedLabelSieve::kZeros), 16);
}

struct UnlistedFixture : testing::SearchFixture {
  RecordedFindings notes;

  // A superblock's three sectors with `magic` at the magic's place, as the bytes lie on disk
  // when `magic` is loaded little-endian.
  static std::array<std::uint8_t, ufs::kSuperblockBytes> Superblock(std::uint32_t magic,
                                                                     std::uint8_t id) {
    std::array<std::uint8_t, ufs::kSuperblockBytes> sb{};
    Store32(sb, ufs::fs_magic, magic);
    sb[ufs::fs_id] = id;
    return sb;
  }
  // Reads the sector at `lba` as the scan does and checks it for both kinds.
  void CheckSector(std::int32_t lba) {
    std::array<std::uint8_t, 512> sector{};
    ASSERT_EQ(ReadSector(io, sector, lba, disk), DiskResult::kDone);
    std::int32_t labels = 0;
    TextListing text(report, disk);
    FindingsFanOut both({&notes});
    both.JoinedTo(text);
    CheckDisklabel(sector, lba, both, labels);
    CheckSuperblock(io, disk, previous, sector, lba, both);
    EXPECT_EQ(labels, 0);
  }
};

TEST_F(UnlistedFixture, OtherSuperblocksReachTheNotesWithTheirBytes) {
  const struct {
    std::uint32_t magic;
    Unlisted what;
  } cases[] = {
      {ufs::kFs2Magic, Unlisted::kUfs2Superblock},
      {ufs::kFsMagicSwapped, Unlisted::kBigEndianUfs1Superblock},
      {ufs::kFs2MagicSwapped, Unlisted::kBigEndianUfs2Superblock},
  };
  std::uint32_t first = 100;
  for (const auto& c : cases) {
    const auto sb = Superblock(c.magic, static_cast<std::uint8_t>(first));
    bios.Plant(first, sb);
    CheckSector(static_cast<std::int32_t>(first + 2));
    ASSERT_EQ(notes.mets.size(), 1u);
    EXPECT_EQ(notes.mets[0].what, c.what);
    EXPECT_EQ(notes.mets[0].lba, static_cast<std::int32_t>(first));  // where it begins
    EXPECT_EQ(notes.mets[0].bytes, std::vector<std::uint8_t>(sb.begin(), sb.end()));
    notes.mets.clear();
    first += 1000;
  }
  EXPECT_EQ(machine.console, "");  // the report lists none of them
}

TEST_F(UnlistedFixture, OtherLabelsReachTheNotesWithTheirSector) {
  std::array<std::uint8_t, 512> sector{};
  Store32(sector, 0, disklabel::kDiskMagic64);
  sector[disklabel::d64_stor_uuid] = 7;
  bios.Plant(64, sector);
  CheckSector(64);
  Store32(sector, 0, disklabel::kDiskMagicSwapped);
  bios.Plant(500, sector);
  CheckSector(500);
  ASSERT_EQ(notes.mets.size(), 2u);
  EXPECT_EQ(notes.mets[0].what, Unlisted::kDisklabel64);
  EXPECT_EQ(notes.mets[0].lba, 64);  // the sector of the magic
  EXPECT_EQ(notes.mets[0].bytes.size(), 512u);
  EXPECT_EQ(notes.mets[0].bytes[disklabel::d64_stor_uuid], 7);
  EXPECT_EQ(notes.mets[1].what, Unlisted::kBigEndianDisklabel);
  EXPECT_EQ(notes.mets[1].lba, 500);
  EXPECT_EQ(machine.console, "");
}

TEST_F(UnlistedFixture, UnreadableOrTooEarlySuperblocks) {
  // Its third sector at LBA 17: before any superblock's.
  bios.Plant(15, Superblock(ufs::kFs2Magic, 1));
  CheckSector(17);
  EXPECT_TRUE(notes.mets.empty());
  // Its first sector unreadable: told without its bytes.
  bios.Plant(300, Superblock(ufs::kFs2Magic, 2));
  bios.bad = {300};
  CheckSector(302);
  ASSERT_EQ(notes.mets.size(), 1u);
  EXPECT_EQ(notes.mets[0].lba, 300);
  EXPECT_TRUE(notes.mets[0].bytes.empty());
}

// When no user wants them (as on DOS) nothing more is read and nothing is printed.
TEST_F(UnlistedFixture, WithoutNotesNothingMoreIsRead) {
  notes.wanted = false;
  bios.Plant(100, Superblock(ufs::kFs2Magic, 1));
  CheckSector(102);
  EXPECT_EQ(bios.reads, 1);  // the eight sectors from LBA 102
  EXPECT_EQ(machine.console, "");
}

// The scan tells its plan, every 4096th LBA it comes to before the end guard, and its end;
// its report is the one it prints without notes.
TEST_F(UnlistedFixture, ScanTellsItsCourseAndPrintsTheSameReport) {
  const DiskRecord small = testing::BiosDisk(1000, 2, 10).Total(20000).WithExtensions();
  bios.sectors = 20000;
  bios.Plant(5000, Superblock(ufs::kFs2Magic, 1));
  Findings none;
  ASSERT_EQ(RunScan(report, io, small, {0, 999, true}, none), ScanEnd::kCompleted);
  const std::string without = machine.console;
  machine.console.clear();
  io.cache = {};
  FindingsFanOut with_notes({&notes});
  ASSERT_EQ(RunScan(report, io, small, {0, 999, true}, with_notes), ScanEnd::kCompleted);
  EXPECT_EQ(machine.console, without);

  ASSERT_EQ(notes.begins.size(), 1u);
  const ScanPlan& plan = notes.begins[0];
  EXPECT_EQ(plan.Disk.DriveCode, 128);
  EXPECT_EQ(plan.First, 1);
  EXPECT_EQ(plan.Last, 19997);  // the last two sectors of the last cylinder are left out
  EXPECT_EQ(plan.GuardFrom, 17000);
  EXPECT_EQ(plan.GeometrySectors, 20000);
  EXPECT_EQ(plan.Disk.TotalSectors, 20000);
  EXPECT_TRUE(plan.WholeDisk);
  EXPECT_TRUE(plan.ToLastCylinder);
  EXPECT_EQ(notes.ats, (std::vector<std::int32_t>{4096, 8192, 12288, 16384}));
  ASSERT_EQ(notes.mets.size(), 1u);
  EXPECT_EQ(notes.mets[0].lba, 5000);
  EXPECT_EQ(notes.ends, std::vector<bool>{true});

  // A range that is not the whole disk.
  notes = {};
  ASSERT_EQ(RunScan(report, io, small, {1, 998, false}, with_notes), ScanEnd::kCompleted);
  ASSERT_EQ(notes.begins.size(), 1u);
  EXPECT_EQ(notes.begins[0].First, 20);
  EXPECT_EQ(notes.begins[0].Last, 19979);
  EXPECT_FALSE(notes.begins[0].WholeDisk);
  EXPECT_FALSE(notes.begins[0].ToLastCylinder);
  EXPECT_TRUE(notes.mets.empty());  // no superblock is looked for with -SUPER
}

}  // namespace
}  // namespace zandrel
