// The fixed texts of a Zandrel report, written out by hand, and the two ways of joining lines:
// a newline after each line on the screen, carriage return and line feed in the report file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zandrel::e2e {

using Lines = std::vector<std::string>;

// The pieces joined in order.
inline Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A number right-aligned in `width` characters, as the report's columns show it (a number
// wider than that stands whole).
inline std::string Right(std::int64_t value, std::size_t width) {
  const std::string digits = std::to_string(value);
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

inline std::string ScreenText(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

inline std::string FileText(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline const Lines kBanner = {
    "",
    "Zandrel, version 1.0.",
    "(C) 2026 The Zandrel team. It reads the disk and never writes to it.",
    "",
};

// The usage text after the banner.
inline const Lines kUsageLines = {
    "Searches for BSD disklabels. If the disk is larger than",
    "supported by BIOS, the supported part is examined.",
    "",
    "Usage: Zandrel <disknumber> [<start cylinder> <end cylinder>]",
    "",
    "<disknumber>   1, 2, 3 or 4.",
    "",
    "The report can be written to a file. Add the filename to the",
    "command line. File extension must be .txt. To append to current",
    "report file, use +<filename>.",
};

inline const Lines kUsage = Join({kBanner, kUsageLines});

inline const Lines kIntroduction = {
    "Searches for BSD disklabels. Use the results as hints.",
    "Partition entries (N) are numbered from 1. ID is hexadecimal.",
    "Also prints superblock information, but this can be difficult",
    "to interpret, since the number of the superblock is not shown.",
    "A superblock with mount point might be first superblock.",
    "",
};

inline const std::string kDefaultOsLine = "OS:  DOS 7.10";

// Everything a run prints before the disk summary: banner, introduction, the operating-system
// line and its empty line.
inline Lines Opening(const std::string& os_line = kDefaultOsLine) {
  return Join({kBanner, kIntroduction, {os_line, ""}});
}

inline const std::string kTableHeader =
    "N ID Type---  -----LBA --Offset -----Num ---MB -Start CHS- --End CHS--";

// The lines of a scan up to and including the table header.
inline Lines ScanStart(const std::string& summary, const std::string& range_line) {
  return {summary, "", range_line, "", kTableHeader};
}

inline const std::string kNoLabels = "No disklabels found.";
inline const Lines kUnreadableClosing = {"", "There was sectors, which could not be read."};

}  // namespace zandrel::e2e
