// The scan's own document on what only the scan knows: where a label counts from and its
// rows' absolute starts, a superblock's file system in either byte order, the row it lies in,
// copies, the unreadable sectors as ranges. What the report carries is checked against the
// reader on every end-to-end run (tests/support/run_zandrel.cpp).
#include "program/linux/scan_document.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "hw/disklabel.h"
#include "hw/ufs_superblock.h"
#include "tests/support/disk_records.h"

namespace zandrel {
namespace {

// A whole disk of 262080 sectors (260 x 16 x 63), BIOS disk 1, an image of 262144.
struct ScanDocumentFixture : ::testing::Test {
  Report report;
  ScanDocument document{
      [](std::int16_t) { return HostDisk{"disk.img", false, 262144 * 512ull, 262144}; },
      [](std::string_view) { return std::string(); }};

  void SetUp() override {
    document.Started(report);
    ScanPlan plan;
    plan.Disk = testing::BiosDisk(260, 16, 63).Total(262144).WithExtensions();
    plan.EndCylinder = 259;
    plan.First = 1;
    plan.Last = 262077;
    plan.GeometrySectors = 262080;
    plan.GuardFrom = 262080 - 3000;
    document.Begin(plan);
  }

  // A label sector with entries (n, p_offset, p_size).
  static std::array<std::uint8_t, 512> Label(
      std::initializer_list<std::array<std::uint32_t, 3>> rows) {
    std::array<std::uint8_t, 512> sector{};
    Store32(sector, disklabel::d_magic, disklabel::kDiskMagic);
    for (const auto& [n, offset, size] : rows) {
      const std::size_t at = disklabel::Partition(n - 1);
      Store32(sector, at + disklabel::p_offset, offset);
      Store32(sector, at + disklabel::p_size, size);
      sector[at + disklabel::p_fstype] = 7;
    }
    return sector;
  }
};

// FreeBSD's own (c from 0, a at 16) counts from its slice; OpenBSD's (a at the slice's start,
// c the disk the label was made for, from 0) from the disk, even on a copy twice its size; so
// does one whose c starts at the slice (FreeBSD before 5.0).
TEST_F(ScanDocumentFixture, WhereALabelCountsFromAndItsRowsAbsoluteStarts) {
  document.Label(64, Label({{{1, 16, 1000}}, {{3, 0, 131072}}}));
  document.Label(100001, Label({{{1, 100000, 5000}}, {{3, 0, 131072}}}));
  document.Label(200001, Label({{{1, 200000, 5000}}, {{3, 200000, 60000}}}));
  const auto& labels = document.Document().labels;
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_TRUE(labels[0].detail->counts_from_slice);
  EXPECT_EQ(labels[0].rows[0].detail->start_lba, 63 + 16);
  EXPECT_EQ(labels[0].rows[1].detail->start_lba, 63);
  EXPECT_FALSE(labels[1].detail->counts_from_slice);
  EXPECT_EQ(labels[1].rows[0].detail->start_lba, 100000);
  EXPECT_FALSE(labels[2].detail->counts_from_slice);
  EXPECT_EQ(labels[2].rows[1].detail->start_lba, 200000);
}

// OpenBSD's label keeps the bounds of its area, each in 48 bits, and its version; other
// labels hold their d_headswitch and d_trkseek there, read as the same bytes.
TEST_F(ScanDocumentFixture, OpenBsdsVersionAndTheBoundsOfItsArea) {
  std::array<std::uint8_t, 512> sector = Label({{{1, 64, 1000}}, {{3, 0, 262144}}});
  Store16(sector, disklabel::d_version, 1);
  Store16(sector, disklabel::d_bstarth, 0);
  Store32(sector, disklabel::d_bstart, 63);
  Store16(sector, disklabel::d_bendh, 2);
  Store32(sector, disklabel::d_bend, 7);
  document.Label(64, sector);
  const document::LabelDetail& detail = *document.Document().labels[0].detail;
  EXPECT_EQ(detail.version, 1);
  EXPECT_EQ(detail.bstart, 63);
  EXPECT_EQ(detail.bend, 0x200000007);
}

// A UFS2 superblock whose fs_sblockloc says it lies `location` bytes into its file system.
std::vector<std::uint8_t> Superblock(std::uint32_t magic, bool big_endian,
                                     std::uint32_t location = 65536) {
  std::vector<std::uint8_t> sb(ufs::kSuperblockBytes, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      sb[at + static_cast<std::size_t>(big_endian ? 3 - i : i)] =
          static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  put32(ufs::fs_bsize, 32768);
  put32(ufs::fs_fsize, 4096);
  put32(ufs::fs_sblkno, 24);
  // UFS2's 64-bit size, 2^32 + 5 fragments, and time stamp past 2038.
  put32(ufs::fs2_size + (big_endian ? 0 : 4), 1);
  put32(ufs::fs2_size + (big_endian ? 4 : 0), 5);
  put32(ufs::fs2_time + (big_endian ? 0 : 4), 1);
  put32(ufs::fs2_time + (big_endian ? 4 : 0), 0);
  put32(ufs::fs_sblockloc + (big_endian ? 4 : 0), location);
  put32(ufs::fs_id, 0x11223344);
  put32(ufs::fs_magic, magic);
  const char mount[] = "/usr";
  std::copy(mount, mount + 4, sb.begin() + ufs::fs_fsmnt);
  const char volume[] = "data";
  std::copy(volume, volume + 4, sb.begin() + ufs::fs_volname);
  return sb;
}

TEST_F(ScanDocumentFixture, AUfs2FileSystemInEitherByteOrderAndTheRowItLiesIn) {
  // A label of the slice at 63 whose a holds a file system from 1063, c the whole slice.
  document.Label(64, Label({{{1, 1063, 100000}}, {{3, 63, 262017}}}));
  // newfs's primary 64 KiB in, in either byte order; makefs's 8 KiB in, as its fs_sblockloc says.
  for (const auto& [big, location] : {std::pair{false, 65536u}, {true, 65536u}, {false, 8192u}}) {
    SuperblockSighting sighting;
    sighting.Sector = static_cast<std::int32_t>(1063 + location / 512);
    sighting.Ufs1 = false;
    sighting.What = big ? Unlisted::kBigEndianUfs2Superblock : Unlisted::kUfs2Superblock;
    const std::vector<std::uint8_t> bytes = Superblock(ufs::kFs2Magic, big, location);
    sighting.Bytes = bytes;
    document.Superblock(sighting);
  }
  document.End(ScanClosing{true, 1, 0});
  const auto& superblocks = document.Document().superblocks;
  ASSERT_EQ(superblocks.size(), 3u);
  for (const auto& entry : superblocks) {
    EXPECT_EQ(entry.kind, document::SuperblockKind::kUnlisted);
    ASSERT_TRUE(entry.detail);
    const document::SuperblockDetail& fs = *entry.detail;
    EXPECT_EQ(fs.ufs, 2);
    EXPECT_EQ(fs.fs_start, 1063);
    EXPECT_EQ(fs.bsize, 32768);
    EXPECT_EQ(fs.fsize, 4096);
    EXPECT_EQ(fs.size_fragments, 0x100000005);
    EXPECT_EQ(fs.sblkno, 24);
    EXPECT_TRUE(fs.sound);
    EXPECT_EQ(fs.write_seconds, 0x100000000);
    EXPECT_EQ(fs.mount, "/usr");
    EXPECT_EQ(fs.volume_name, "data");
    EXPECT_EQ(fs.id[0], 0x11223344u);
    ASSERT_TRUE(fs.row);  // in a, the smaller of a and c
    EXPECT_EQ(fs.row->n, 1);
  }
  EXPECT_FALSE(superblocks[0].detail->big_endian);
  EXPECT_TRUE(superblocks[1].detail->big_endian);
  // Another kind of superblock, though its bytes say the same: no copy.
  EXPECT_FALSE(superblocks[1].detail->copy);
}

TEST_F(ScanDocumentFixture, CopiesUnsoundSizesAndUnreadableRanges) {
  std::vector<std::uint8_t> bytes = Superblock(ufs::kFs2Magic, false);
  SuperblockSighting sighting;
  sighting.Sector = 5000;
  sighting.Ufs1 = false;
  sighting.Bytes = bytes;
  document.Superblock(sighting);
  sighting.Sector = 9000;
  document.Superblock(sighting);  // the same bytes: a copy
  Store32(bytes, ufs::fs_fsize, 3000);  // no power of two
  sighting.Sector = 20000;
  document.Superblock(sighting);
  sighting.Bytes = {};
  sighting.Sector = 30000;
  document.Superblock(sighting);  // could not be read
  for (const std::int32_t lba : {700, 701, 702, 900, 1000, 1001}) document.Unreadable(lba);
  document.End(ScanClosing{true, 0, 6});
  const auto& superblocks = document.Document().superblocks;
  ASSERT_EQ(superblocks.size(), 4u);
  EXPECT_FALSE(superblocks[0].detail->copy);
  EXPECT_TRUE(superblocks[1].detail->copy);
  EXPECT_FALSE(superblocks[2].detail->sound);
  EXPECT_FALSE(superblocks[3].detail);
  EXPECT_EQ(superblocks[3].sector, 30000);
  const auto& unreadable = document.Document().scan->unreadable;
  ASSERT_EQ(unreadable.size(), 3u);
  EXPECT_EQ(unreadable[0].first, 700);
  EXPECT_EQ(unreadable[0].last, 702);
  EXPECT_EQ(unreadable[1].first, 900);
  EXPECT_EQ(unreadable[1].last, 900);
  EXPECT_EQ(unreadable[2].first, 1000);
  EXPECT_EQ(unreadable[2].last, 1001);
  EXPECT_TRUE(document.Document().no_disklabels_found);
  EXPECT_TRUE(document.Document().unreadable_sectors);
  const auto& scan = *document.Document().scan;
  EXPECT_EQ(scan.disk_sectors, 262144);
  EXPECT_EQ(scan.searched->first, 1);
  EXPECT_EQ(scan.searched->last, 262080 - 3001);
  EXPECT_EQ(scan.never_read->first, 262080 - 3000);
  EXPECT_EQ(scan.never_read->last, 262079);
}

}  // namespace
}  // namespace zandrel
