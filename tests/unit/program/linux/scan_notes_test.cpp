// The scan's notes on standard error: first sightings and their copies, what was not
// searched, and the progress on a terminal, drawn in place and erased.
#include "program/linux/scan_notes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "hw/disklabel.h"
#include "hw/ufs_superblock.h"
#include "machine/emulated/host/host_channel.h"

namespace zandrel {
namespace {

using namespace std::chrono_literals;
using Clock = StandardErrorChannel::Clock;

std::vector<std::uint8_t> Superblock(std::uint8_t id, std::uint8_t size_byte, bool ufs2) {
  std::vector<std::uint8_t> sb(ufs::kSuperblockBytes, 0);
  sb[ufs::fs_id] = id;
  sb[ufs2 ? ufs::fs2_size : ufs::fs_size] = size_byte;
  return sb;
}

// A whole disk of 131040 sectors, BIOS disk 80h.
ScanPlan WholeDisk(std::int32_t sectors = 131040) {
  ScanPlan plan;
  plan.Disk.DriveCode = 128;
  plan.First = 1;
  plan.Last = sectors - 3;
  plan.GeometrySectors = sectors;
  plan.GuardFrom = sectors - 3000;
  plan.Disk.TotalSectors = sectors;
  plan.WholeDisk = true;
  plan.ToLastCylinder = true;
  return plan;
}

// The notes on the channel of standard error, as the Linux program has them.
struct Notes {
  StandardErrorChannel channel;
  ScanNotes notes;
  Notes(std::ostream& errors, bool terminal, const Clock::time_point& now,
        const std::size_t& columns, const std::uint64_t& disk_sectors)
      : channel(errors, terminal, 250ms, [&now] { return now; }, [&columns] { return columns; }),
        notes(channel, [&disk_sectors](std::int16_t) { return disk_sectors; }) {}

  void Begin(const ScanPlan& plan) { notes.Begin(plan); }
  void At(std::int32_t lba) { notes.At(lba); }
  void End(bool completed) { notes.End(ScanClosing{completed, 0, 0}); }
  void Clear() { channel.Clear(); }
  // A structure that begins at `lba`: a superblock's first sector, a label's slice.
  void Met(Unlisted what, std::int32_t lba, std::span<const std::uint8_t> bytes) {
    if (what == Unlisted::kDisklabel64 || what == Unlisted::kBigEndianDisklabel) {
      notes.UnlistedLabel(what, lba + 1, bytes);
      return;
    }
    SuperblockSighting sighting;
    sighting.Sector = lba;
    sighting.Ufs1 = false;
    sighting.What = what;
    sighting.Bytes = bytes;
    notes.Superblock(sighting);
  }
};

struct ScanNotesFixture : ::testing::Test {
  std::ostringstream errors;
  Clock::time_point now{};
  std::uint64_t disk_sectors = 131040;
  std::size_t columns = 0;  // the terminal's width; 0: not known
  std::unique_ptr<Notes> made;
  Notes& Make(bool terminal) {
    made = std::make_unique<Notes>(errors, terminal, now, columns, disk_sectors);
    return *made;
  }
};

TEST_F(ScanNotesFixture, EachKindHasItsLineAndCopiesAreNotToldAgain) {
  Notes& notes = Make(false);
  notes.Begin(WholeDisk());
  const auto ufs2 = Superblock(1, 8, true);
  notes.Met(Unlisted::kUfs2Superblock, 36943, ufs2);
  notes.Met(Unlisted::kUfs2Superblock, 36959, ufs2);                     // its copy
  notes.Met(Unlisted::kUfs2Superblock, 50000, Superblock(1, 9, true));   // another size
  notes.Met(Unlisted::kUfs2Superblock, 60000, Superblock(2, 8, true));   // another id
  notes.Met(Unlisted::kBigEndianUfs2Superblock, 61000, ufs2);            // another kind
  notes.Met(Unlisted::kBigEndianUfs1Superblock, 70000, Superblock(1, 8, false));
  notes.Met(Unlisted::kBigEndianUfs1Superblock, 70016, Superblock(1, 8, false));
  // Unreadable: told by its place, each time.
  notes.Met(Unlisted::kBigEndianUfs1Superblock, 80000, {});
  notes.Met(Unlisted::kBigEndianUfs1Superblock, 80000, {});
  notes.Met(Unlisted::kBigEndianUfs1Superblock, 80016, {});
  std::array<std::uint8_t, 512> label{};
  label[disklabel::d64_stor_uuid] = 5;
  notes.Met(Unlisted::kDisklabel64, 63, label);
  notes.Met(Unlisted::kDisklabel64, 90000, label);  // its backup: the same uuid
  notes.Met(Unlisted::kBigEndianDisklabel, 100, label);
  notes.Met(Unlisted::kBigEndianDisklabel, 200, label);
  label[20] = 1;
  notes.Met(Unlisted::kBigEndianDisklabel, 300, label);
  notes.End(true);
  EXPECT_EQ(errors.str(),
            "zandrel: LBA 36943: a UFS2 superblock (the report lists UFS1 only)\n"
            "zandrel: LBA 50000: a UFS2 superblock (the report lists UFS1 only)\n"
            "zandrel: LBA 60000: a UFS2 superblock (the report lists UFS1 only)\n"
            "zandrel: LBA 61000: a big-endian UFS2 superblock (the report lists little-endian "
            "UFS1 only)\n"
            "zandrel: LBA 70000: a big-endian UFS1 superblock (the report lists little-endian "
            "UFS1 only)\n"
            "zandrel: LBA 80000: a big-endian UFS1 superblock (the report lists little-endian "
            "UFS1 only)\n"
            "zandrel: LBA 80016: a big-endian UFS1 superblock (the report lists little-endian "
            "UFS1 only)\n"
            "zandrel: LBA 63: a disklabel64 (the report lists 32-bit disklabels only)\n"
            "zandrel: LBA 100: a big-endian disklabel (the report lists little-endian "
            "disklabels only)\n"
            "zandrel: LBA 300: a big-endian disklabel (the report lists little-endian "
            "disklabels only)\n");
}

// File systems made alike can share fs_id and size; a copy lies within its file system, the
// fs_size fragments of fs_fsize bytes from the sighting told on, and one past that is another
// file system. UFS2 of 6000 fragments of 2 KiB (24000 sectors) with their primaries at 2176,
// 30128 and 54128, right after the second; big-endian UFS1 of 100 fragments of 1 KiB (200
// sectors) from 50016 and 50216. Without a fragment size that makes sense, the place does not
// count.
TEST_F(ScanNotesFixture, FileSystemsMadeAlikeAreToldApartByWhereTheyLie) {
  Notes& notes = Make(false);
  notes.Begin(WholeDisk());
  std::vector<std::uint8_t> ufs2 = Superblock(1, 0, true);
  Store64(ufs2, ufs::fs2_size, 6000);
  Store32(ufs2, ufs::fs_fsize, 2048);
  for (const std::int32_t lba : {2176, 14000, 26175, 30128, 40000, 54127, 54128}) {
    notes.Met(Unlisted::kUfs2Superblock, lba, ufs2);
  }
  std::vector<std::uint8_t> be_ufs1 = Superblock(2, 0, false);
  be_ufs1[ufs::fs_size + 3] = 100;
  be_ufs1[ufs::fs_fsize + 2] = 0x04;  // 1024, big-endian
  for (const std::int32_t lba : {50016, 50215, 50216}) {
    notes.Met(Unlisted::kBigEndianUfs1Superblock, lba, be_ufs1);
  }
  std::vector<std::uint8_t> no_size = ufs2;
  Store32(no_size, ufs::fs_fsize, 3000);
  no_size[ufs::fs_id] = 3;
  for (const std::int32_t lba : {60000, 120000}) {
    notes.Met(Unlisted::kUfs2Superblock, lba, no_size);
  }
  const std::string ufs2_note = ": a UFS2 superblock (the report lists UFS1 only)\n";
  const std::string be_note =
      ": a big-endian UFS1 superblock (the report lists little-endian UFS1 only)\n";
  EXPECT_EQ(errors.str(), "zandrel: LBA 2176" + ufs2_note + "zandrel: LBA 30128" + ufs2_note +
                              "zandrel: LBA 54128" + ufs2_note + "zandrel: LBA 50016" + be_note +
                              "zandrel: LBA 50216" + be_note + "zandrel: LBA 60000" + ufs2_note);
}

TEST_F(ScanNotesFixture, WhatWasNotSearched) {
  struct Case {
    std::string name;
    ScanPlan plan;
    std::uint64_t disk_sectors;
    std::string errors;
  };
  ScanPlan floppy = WholeDisk(2016);
  floppy.Disk.TotalSectors = 2880;
  ScanPlan larger = WholeDisk(2016);
  larger.Disk.TotalSectors = 3023;
  ScanPlan single = WholeDisk(1008);
  single.Disk.TotalSectors = 1;
  ScanPlan at_end = WholeDisk();
  at_end.First = 130032;
  at_end.WholeDisk = false;
  ScanPlan past_guard_start = at_end;
  past_guard_start.First = 128039;  // the last LBA before the guard: searched
  ScanPlan empty = WholeDisk(1);
  empty.First = 1;
  empty.Last = -2;  // no LBA but 0 in a one-sector geometry
  ScanPlan huge = WholeDisk(16434495);
  ScanPlan huge_part = huge;
  huge_part.First = 16000000;
  huge_part.WholeDisk = false;
  ScanPlan huge_short = huge;
  huge_short.Last = 1000000;
  huge_short.ToLastCylinder = false;
  huge_short.WholeDisk = false;
  // At an IDE position TotalSectors is the CHS geometry's (2 cylinders at the least); the
  // device's own size is what the disk holds.
  ScanPlan ide = WholeDisk(2016);
  ide.Disk.DriveCode = 1;
  ScanPlan huge_ide = huge;
  huge_ide.Disk.DriveCode = 1;
  const std::string huge_note =
      "zandrel: nothing was searched from LBA 16431495 on: the disk's 4294967296 sectors are "
      "2^31 or more, and its geometry holds only the first 16434495; --from-lba 16431494 "
      "searches on from there (or --json --whole-disk, all of it)\n";
  const Case cases[] = {
      {"an ordinary disk loses only its last 3000 sectors", WholeDisk(), 131072, ""},
      {"a floppy", floppy, 2880,
       "zandrel: nothing was searched: the disk's 2880 sectors are within the last 3000, "
       "which the scan never reads\n"},
      {"a disk of one sector", single, 1,
       "zandrel: nothing was searched: the disk's 1 sector is within the last 3000, which "
       "the scan never reads\n"},
      {"a geometry smaller than the disk", larger, 3023,
       "zandrel: nothing was searched: the disk's geometry holds 2016 sectors, and the scan "
       "reads neither LBA 0 nor the last 3000\n"},
      {"a range at the end", at_end, 131040,
       "zandrel: nothing was searched: LBA 130032 to 131037 are within the last 3000 sectors, "
       "which the scan never reads\n"},
      {"a range that reaches before the guard", past_guard_start, 131040, ""},
      {"a range with no LBA", empty, 1, ""},
      {"beyond 2^31 sectors", huge, 4294967296, huge_note},
      {"beyond 2^31 sectors, its end", huge_part, 4294967296, huge_note},
      {"beyond 2^31 sectors, a range short of the end", huge_short, 4294967296, ""},
      {"2^31 less one sector", huge, 2147483647, ""},
      {"an IDE device smaller than its geometry", ide, 100,
       "zandrel: nothing was searched: the disk's 100 sectors are within the last 3000, "
       "which the scan never reads\n"},
      {"an IDE device larger than its geometry", ide, 3001,
       "zandrel: nothing was searched: the disk's geometry holds 2016 sectors, and the scan "
       "reads neither LBA 0 nor the last 3000\n"},
      {"an IDE position of the host's controller, whose size is not known", ide, 0,
       "zandrel: nothing was searched: the disk's 2016 sectors are within the last 3000, "
       "which the scan never reads\n"},
      // Its 28-bit capacity, not the geometry, keeps the rest out of reach.
      {"an IDE device beyond 2^31 sectors", huge_ide, 4294967296, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.str("");
    disk_sectors = c.disk_sectors;
    Notes& notes = Make(false);
    notes.Begin(c.plan);
    notes.End(true);
    EXPECT_EQ(errors.str(), c.errors);
    // A scan that did not complete says nothing of what it did not search.
    errors.str("");
    notes.Begin(c.plan);
    notes.End(false);
    EXPECT_EQ(errors.str(), "");
  }
}

TEST_F(ScanNotesFixture, ProgressOnATerminalAtMostOnceAPace) {
  Notes& notes = Make(true);
  ScanPlan plan = WholeDisk(103000);  // LBAs 1 to 99999 are read
  notes.Begin(plan);
  notes.At(4096);  // no time has passed
  EXPECT_EQ(errors.str(), "");
  now += 250ms;
  notes.At(8192);
  EXPECT_EQ(errors.str(), "\rzandrel: 8% searched, LBA 8192");
  now += 100ms;
  notes.At(12288);  // too soon
  EXPECT_EQ(errors.str(), "\rzandrel: 8% searched, LBA 8192");
  now += 150ms;
  notes.At(99999);
  EXPECT_EQ(errors.str(), "\rzandrel: 8% searched, LBA 8192\rzandrel: 99% searched, LBA 99999");
  now += 1s;
  notes.At(100000);  // in the end guard: never read, never shown
  errors.str("");
  // A note first erases the progress; so does the end, and Clear, once.
  notes.Met(Unlisted::kUfs2Superblock, 5000, {});
  EXPECT_EQ(errors.str(),
            "\r" + std::string(32, ' ') + "\r" +
                "zandrel: LBA 5000: a UFS2 superblock (the report lists UFS1 only)\n");
  now += 1s;
  notes.At(4096);
  errors.str("");
  notes.Clear();
  notes.Clear();
  notes.End(true);
  EXPECT_EQ(errors.str(), "\r" + std::string(30, ' ') + "\r");
}

TEST_F(ScanNotesFixture, AShorterProgressBlanksTheLongerOneBefore) {
  Notes& notes = Make(true);
  notes.Begin(WholeDisk(103000));
  now += 1s;
  notes.At(99999);
  now += 1s;
  notes.At(8192);
  EXPECT_EQ(errors.str(), "\rzandrel: 99% searched, LBA 99999\rzandrel: 8% searched, LBA 8192  ");
}

// The progress keeps to one column less than the terminal's width, so that it never wraps:
// "zandrel: 8% searched, LBA 8192" takes 30 columns, without the LBA 20. The width is asked at
// each drawing; the blanks over a longer text reach no further than the line does.
TEST_F(ScanNotesFixture, ProgressFitsTheTerminalsWidth) {
  Notes& notes = Make(true);
  notes.Begin(WholeDisk(103000));
  const auto draw = [&](std::size_t width, std::int32_t lba) {
    columns = width;
    errors.str("");
    now += 1s;
    notes.At(lba);
    return errors.str();
  };
  EXPECT_EQ(draw(31, 8192), "\rzandrel: 8% searched, LBA 8192");
  EXPECT_EQ(draw(30, 8192), "\rzandrel: 8% searched" + std::string(9, ' '));
  EXPECT_EQ(draw(21, 8192), "\rzandrel: 8% searched");
  EXPECT_EQ(draw(80, 99999), "\rzandrel: 99% searched, LBA 99999");
  EXPECT_EQ(draw(25, 12288), "\rzandrel: 12% searched" + std::string(3, ' '));
  // No room for the percentage: what is shown is erased, and nothing drawn.
  EXPECT_EQ(draw(21, 12288), "\r" + std::string(24, ' ') + "\r");
  EXPECT_EQ(draw(1, 12288), "");
  EXPECT_EQ(draw(0, 12288), "\rzandrel: 12% searched, LBA 12288");
}

TEST_F(ScanNotesFixture, NoProgressWhenNotATerminal) {
  Notes& notes = Make(false);
  notes.Begin(WholeDisk());
  for (std::int32_t lba = 4096; lba < 128000; lba += 4096) {
    now += 1s;
    notes.At(lba);
  }
  notes.End(true);
  EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace zandrel
