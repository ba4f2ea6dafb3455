// Report lines for the reader's tests, composed column by column from the report's layouts.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/expected_report.h"

namespace zandrel::readback::test {

using e2e::Lines;
using e2e::Right;

inline std::string Chs(std::int64_t c, std::int64_t h, std::int64_t s) {
  return Right(c, 5) + Right(h, 4) + Right(s, 3);
}

// A label line: the type name in 13 characters, the slice's LBA in 9, 24 blanks, its CHS.
inline std::string LabelLine(const std::string& name, std::int64_t lba) {
  return (name + std::string(13, ' ')).substr(0, 13) + Right(lba, 9) + std::string(24, ' ') +
         Chs(0, 1, 1);
}

// A partition row of entry n with the given fstype code and name, relative to slice S.
inline std::string Row(int n, const std::string& id_and_type, std::int64_t lba, std::int64_t slice,
                       std::int64_t num) {
  return std::to_string(n) + " " + (id_and_type + std::string(11, ' ')).substr(0, 11) +
         Right(lba, 9) + Right(lba - slice, 9) + Right(num, 9) + Right(num / 2 / 1024, 6) +
         Chs(0, 1, 1) + Chs(1, 2, 3) + "  ";
}

// A superblock block at `location` (its first sector less 16): a UFS1 file system of `size`
// fragments, blocks of `bsize`, its copies `sblkno` fragments into each cylinder group.
inline Lines SuperblockBlock(std::int64_t location, std::int64_t size, std::int64_t bsize,
                             std::int64_t sblkno, const std::string& mount = "") {
  return {"Superblock location minus 16: " + Right(location, 10) + std::string(6, ' ') + Chs(0, 1, 1),
          "size * 2                              " + Right(size * 2, 10),
          "size:   number of blocks in fs        " + Right(size, 10),
          "bsize:  size of basic blocks in fs    " + Right(bsize, 10),
          "sblkno: addr of super-block in filesys" + Right(sblkno, 10),
          "sbsize: actual size of super block    " + Right(2048, 10),
          "mount: " + mount,
          "write time: 2020.09.13  12:26:40",
          ""};
}

// "Location of similar minus 16:": a copy of the superblock block before it.
inline Lines CopyLine(std::int64_t location) {
  return {"Location of similar minus 16: " + Right(location, 10) + std::string(6, ' ') + Chs(0, 1, 1), ""};
}

// A whole screen of a scan: the opening, the disk and range lines, the header (line 17), and
// `body` from line 18 on.
inline Lines Scan(const Lines& body,
                  const std::string& disk = "Disk: 1   Cylinders: 130   Heads: 16   Sectors: 63   MB: 64",
                  const std::string& range = "Start cylinder: 0   End cylinder: 129") {
  return e2e::Join({e2e::Opening(), e2e::ScanStart(disk, range), body});
}

// The lines of a proposal's script that the tool reads, its comments left out.
inline Lines Commands(const std::string& script) {
  Lines commands;
  std::size_t at = 0;
  while (at < script.size()) {
    const std::size_t end = script.find('\n', at);
    const std::string line = script.substr(at, end - at);
    if (!line.starts_with("#")) commands.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return commands;
}

}  // namespace zandrel::readback::test
