// Disks shared by the hardening tests, with the reports they must give, written by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/expected_report.h"
#include "tests/support/test_disks.h"

namespace zandrel::hardening {

using e2e::Join;
using e2e::Lines;
using e2e::Right;

// The progress line at cylinder `cylinder` (head 0, sector 1).
inline std::string SearchedLine(std::int64_t cylinder) {
  return "     Searched" + std::string(32, ' ') + Right(cylinder, 6) + Right(0, 4) + Right(1, 3);
}

// The report disk: 20160 sectors, which the BIOS shows as 20 cylinders of 16 heads and 63
// sectors. A label "FAULT" at LBA 64 with a file system and a swap partition, a UFS1
// superblock in LBAs 79-81 (location minus 16: 63) and an exact copy of it in LBAs
// 1000-1002 (984).
inline constexpr std::uint64_t kReportDiskSectors = 20160;

inline bool MakeReportDisk(const std::filesystem::path& path, std::string& why) {
  std::array<image::Partition, disklabel::kPartitions> entries{};
  entries[0] = image::Partition{16000, 63, 2048, disklabel::kFsBsdFfs, 8, 16};
  entries[1] = image::Partition{4097, 16063, 0, disklabel::kFsSwap, 0, 0};
  image::Superblock superblock;
  superblock.fs_sblkno = 16;
  superblock.fs_time = 1000000000;  // 2001-09-09 01:46:40
  superblock.fs_size = 8000;
  superblock.fs_bsize = 16384;
  superblock.fs_sbsize = 2048;
  superblock.fs_fsmnt = "/";
  const std::vector<std::uint8_t> superblock_bytes = e2e::Bytes(image::MakeSuperblock(superblock));
  return e2e::MakeDisk(
      path, kReportDiskSectors,
      {{64, e2e::LabelSector("FAULT", entries)}, {79, superblock_bytes}, {1000, superblock_bytes}},
      why);
}

inline const Lines kReportDiskRun = Join({
    e2e::Opening(),
    e2e::ScanStart("Disk: 1   Cylinders: 20   Heads: 16   Sectors: 63   MB: 10",
                   "Start cylinder: 0   End cylinder: 19"),
    {
        "FAULT               63                            0   1  1",
        "1 07 BSDFFS         63        0    16000     7    0   1  1   15  14 61  ",
        "2 01 SWAP        16063    16000     4097     2   15  14 62   19  15 63  ",
        "",
        "Superblock location minus 16:         63          0   1  1",
        "size * 2                                   16000",
        "size:   number of blocks in fs              8000",
        "bsize:  size of basic blocks in fs         16384",
        "sblkno: addr of super-block in filesys        16",
        "sbsize: actual size of super block          2048",
        "mount: /",
        "write time: 2001.09.09  01:46:40",
        "",
        "Location of similar minus 16:        984          0  15 40",
        "",
    },
});

}  // namespace zandrel::hardening
