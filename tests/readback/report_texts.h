// Report lines for the reader's tests, composed column by column from the report's layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zandrel::readback::test {

using Lines = std::vector<std::string>;

// `value` right-justified in `width` characters.
inline std::string Right(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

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

inline const Lines kOpening = {
    "",
    "Zandrel, version 1.0.",
    "(C) 2026 The Zandrel team. It reads the disk and never writes to it.",
    "",
    "Searches for BSD disklabels. Use the results as hints.",
    "Partition entries (N) are numbered from 1. ID is hexadecimal.",
    "Also prints superblock information, but this can be difficult",
    "to interpret, since the number of the superblock is not shown.",
    "A superblock with mount point might be first superblock.",
    "",
    "OS:  DOS 7.10",
    "",
};

inline const std::string kHeader =
    "N ID Type---  -----LBA --Offset -----Num ---MB -Start CHS- --End CHS--";

// A whole screen of a scan: the opening, the disk and range lines, the header (line 17), and
// `body` from line 18 on.
inline Lines Scan(const Lines& body,
                  const std::string& disk = "Disk: 1   Cylinders: 130   Heads: 16   Sectors: 63   MB: 64",
                  const std::string& range = "Start cylinder: 0   End cylinder: 129") {
  Lines lines = kOpening;
  lines.insert(lines.end(), {disk, "", range, "", kHeader});
  lines.insert(lines.end(), body.begin(), body.end());
  return lines;
}

inline std::string Text(const Lines& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

}  // namespace zandrel::readback::test
