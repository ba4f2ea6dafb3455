// Superblock recognition: the candidate test, the block, copy lines and dropped candidates.
#include "search/superblock.h"

#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "disk/sector_reading.h"
#include "hw/ufs_superblock.h"
#include "search/text_listing.h"
#include "tests/support/search_fixture.h"

namespace zandrel {
namespace {

struct Fields {
  std::int32_t sblkno = 8, time = 1791970200, size = 20480, bsize = 16384, sbsize = 2048;
  std::string mount = "/";
};

using SuperblockBytes = std::array<std::uint8_t, ufs::kSuperblockBytes>;

SuperblockBytes MakeSuperblock(const Fields& f) {
  SuperblockBytes sb{};
  auto put = [&](std::size_t at, std::int32_t v) {
    Store32(sb, at, static_cast<std::uint32_t>(v));
  };
  put(ufs::fs_sblkno, f.sblkno);
  put(ufs::fs_time, f.time);
  put(ufs::fs_size, f.size);
  put(ufs::fs_bsize, f.bsize);
  put(ufs::fs_sbsize, f.sbsize);
  std::memcpy(sb.data() + ufs::fs_fsmnt, f.mount.data(),
              std::min(f.mount.size(), ufs::kFsmntBytes));
  Store32(sb, ufs::fs_magic, ufs::kFsMagic);
  return sb;
}

struct SuperblockFixture : testing::SearchFixture {
  // Plants a superblock whose first sector is `first` and checks its third sector.
  std::string Check(std::uint32_t first, const SuperblockBytes& sb) {
    bios.Plant(first, sb);
    return CheckThird(first + 2);
  }
  std::string CheckThird(std::int32_t lba) {
    std::array<std::uint8_t, 512> sector{};
    machine.console.clear();
    if (ReadSector(io, sector, lba, disk) != DiskResult::kDone) return "unreadable";
    TextListing text(report, disk);
    CheckSuperblock(io, disk, previous, sector, lba, text);
    return machine.console;
  }
};

TEST_F(SuperblockFixture, FullBlockThenCopyLines) {
  const auto sb = MakeSuperblock({});
  EXPECT_EQ(Check(79, sb),
            "Superblock location minus 16:         63          0   1  1\n"
            "size * 2                                   40960\n"
            "size:   number of blocks in fs             20480\n"
            "bsize:  size of basic blocks in fs         16384\n"
            "sblkno: addr of super-block in filesys         8\n"
            "sbsize: actual size of super block          2048\n"
            "mount: /\n"
            "write time: 2026.10.14  09:30:00\n"
            "\n");
  EXPECT_EQ(Check(16447, sb),
            "Location of similar minus 16:      16431         16   4 52\n"
            "\n");
}

TEST_F(SuperblockFixture, OnlyTheOneBeforeCountsAsTheOriginal) {
  Fields other;
  other.mount = "";
  other.time = 1700000000;
  const auto a = MakeSuperblock({});
  const auto b = MakeSuperblock(other);
  EXPECT_NE(Check(100, a).find("Superblock location"), std::string::npos);
  EXPECT_EQ(Check(200, b),
            "Superblock location minus 16:        184          0   2 59\n"
            "size * 2                                   40960\n"
            "size:   number of blocks in fs             20480\n"
            "bsize:  size of basic blocks in fs         16384\n"
            "sblkno: addr of super-block in filesys         8\n"
            "sbsize: actual size of super block          2048\n"
            "mount: \n"
            "write time: 2023.11.14  22:13:20\n"
            "\n");
  EXPECT_NE(Check(300, a).find("Superblock location"), std::string::npos);
}

// A copy is a copy in all three sectors: one that differs only in its third (byte 1100 of
// 1536) is a superblock of its own.
TEST_F(SuperblockFixture, ACopyEqualsInAllThreeSectors) {
  const auto a = MakeSuperblock({});
  auto third_differs = a;
  third_differs[1100] ^= 0x5A;
  EXPECT_NE(Check(100, a).find("Superblock location"), std::string::npos);
  EXPECT_EQ(Check(200, third_differs),
            "Superblock location minus 16:        184          0   2 59\n"
            "size * 2                                   40960\n"
            "size:   number of blocks in fs             20480\n"
            "bsize:  size of basic blocks in fs         16384\n"
            "sblkno: addr of super-block in filesys         8\n"
            "sbsize: actual size of super block          2048\n"
            "mount: /\n"
            "write time: 2026.10.14  09:30:00\n"
            "\n");
}

TEST_F(SuperblockFixture, ADroppedCandidateStillBecomesThePrevious) {
  Fields zero;
  zero.sbsize = 0;
  const auto sb = MakeSuperblock(zero);
  EXPECT_EQ(Check(100, sb), "");
  EXPECT_EQ(Check(400, sb),
            "Location of similar minus 16:        384          0   6  7\n"
            "\n");
  Fields big;
  big.sbsize = 32768;
  EXPECT_EQ(Check(500, MakeSuperblock(big)), "");
  big.sbsize = 32767;
  EXPECT_NE(Check(600, MakeSuperblock(big)), "");
}

TEST_F(SuperblockFixture, SizeTimeAndMountPointEdges) {
  Fields f;
  f.size = 0;
  f.time = 0;
  f.mount = " /a\tb" + std::string(70, 'x');
  EXPECT_EQ(Check(100, MakeSuperblock(f)),
            "Superblock location minus 16:         84          0   1 22\n"
            "size:   number of blocks in fs                 0\n"
            "bsize:  size of basic blocks in fs         16384\n"
            "sblkno: addr of super-block in filesys         8\n"
            "sbsize: actual size of super block          2048\n"
            "mount:  /a b" + std::string(55, 'x') + "\n"
            "write time:  0\n"
            "\n");
  f.size = 1000000000;
  f.time = -5;
  f.mount = "/usr   ";
  f.sblkno = -1;
  const std::string block = Check(200, MakeSuperblock(f));
  EXPECT_EQ(block.find("size * 2"), std::string::npos);
  EXPECT_NE(block.find("size:   number of blocks in fs        1000000000\n"), std::string::npos);
  EXPECT_NE(block.find("sblkno: addr of super-block in filesys        -1\n"), std::string::npos);
  EXPECT_NE(block.find("\nmount: /usr\nwrite time: -5\n"), std::string::npos);
  f.size = 999999999;
  EXPECT_NE(Check(300, MakeSuperblock(f)).find("size * 2                              1999999998\n"),
            std::string::npos);
}

TEST_F(SuperblockFixture, CandidatesThatAreIgnored) {
  const auto sb = MakeSuperblock({});
  // Too near the disk's start: the third sector at LBA 17.
  EXPECT_EQ(Check(15, sb), "");
  // One of the three sectors unreadable: nothing, and the previous one stays.
  EXPECT_NE(Check(100, sb), "");
  bios.bad = {300};
  EXPECT_EQ(Check(300, sb), "");
  EXPECT_NE(Check(400, sb).find("Location of similar"), std::string::npos);
  // The magic in big-endian order is not the magic.
  auto big_endian = sb;
  const std::uint8_t bytes[] = {0x00, 0x01, 0x19, 0x54};
  std::memcpy(big_endian.data() + ufs::fs_magic, bytes, 4);
  EXPECT_EQ(Check(500, big_endian), "");
}

}  // namespace
}  // namespace zandrel
