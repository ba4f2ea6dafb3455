// The report's fixed lines and words, for the program that prints them and zandrel-report that
// reads them back, so that the two cannot drift apart. Standard library only.
//
// Each text is a char array, which a report line is concatenated with as with a literal;
// alignas(1), since the DOS program's compiler would pad each to 4 or more bytes for speed.
#pragma once

#include <array>
#include <string_view>

namespace zandrel::report_texts {

// The banner: an empty line, the title (this, the version and "."), the makers' line, an
// empty line.
alignas(1) inline constexpr char kTitleStart[] = "Zandrel, version ";
alignas(1) inline constexpr char kMakersLine[] =
    "(C) 2026 The Zandrel team. It reads the disk and never writes to it.";

// The usage text, printed after the banner when the command line is wrong.
inline constexpr std::array<std::string_view, 10> kUsageLines = {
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

// The introduction, once the disk is accepted; an empty line follows it.
inline constexpr std::array<std::string_view, 5> kIntroductionLines = {
    "Searches for BSD disklabels. Use the results as hints.",
    "Partition entries (N) are numbered from 1. ID is hexadecimal.",
    "Also prints superblock information, but this can be difficult",
    "to interpret, since the number of the superblock is not shown.",
    "A superblock with mount point might be first superblock.",
};

// The operating-system line: this, then the DOS version and any Windows version.
alignas(1) inline constexpr char kOsStart[] = "OS:  ";

// The refusals, each a line that ends the run. Before the introduction:
alignas(1) inline constexpr char kWindowsNt[] = "The program cannot be run in Windows NT.";
alignas(1) inline constexpr char kInvalidDiskNumber[] = "Invalid disk number.";
alignas(1) inline constexpr char kDosModeOnly[] = "The option can be used in DOS mode.";
// Before the introduction (a BIOS disk) or after it (no answer to the geometry's questions):
alignas(1) inline constexpr char kDiskNotFound[] = "Disk not found.";
// After the introduction:
alignas(1) inline constexpr char kCylindersUnknown[] =
    "The number of cylinders cannot be detected.";
// The range checks, in the order they are reported, every one that fails:
alignas(1) inline constexpr char kStartAfterEnd[] = "Start cylinder > end cylinder.";
alignas(1) inline constexpr char kStartOutOfRange[] = "Start cylinder out of range.";
alignas(1) inline constexpr char kEndOutOfRange[] = "End cylinder out of range.";
alignas(1) inline constexpr char kTooManyHeads[] = "Max 255 heads.";
alignas(1) inline constexpr char kTooManySectors[] = "Max 63 sectors.";

// After an empty line, the end of a run whose disk stayed busy.
alignas(1) inline constexpr char kDiskTimeout[] = "Disk timeout.";

// The disk summary: "Disk:" and the disk's number, or a blank and its IDE position word; then
// each word below and its number, parted by kSummaryGap.
alignas(1) inline constexpr char kDiskStart[] = "Disk:";
alignas(1) inline constexpr char kSummaryGap[] = "   ";
alignas(1) inline constexpr char kCylindersWord[] = "Cylinders:";
alignas(1) inline constexpr char kHeadsWord[] = "Heads:";
alignas(1) inline constexpr char kSectorsWord[] = "Sectors:";
alignas(1) inline constexpr char kMbWord[] = "MB:";

// The range line: the start cylinder, the end cylinder, and with -SUPER the last words.
alignas(1) inline constexpr char kRangeStart[] = "Start cylinder:";
alignas(1) inline constexpr char kRangeEnd[] = "   End cylinder:";
alignas(1) inline constexpr char kDisklabelsOnly[] = "   Disklabels only.";

// The scan's closing lines: where it listed no label, and (after an empty line) where some
// sectors could not be read.
alignas(1) inline constexpr char kNoDisklabels[] = "No disklabels found.";
alignas(1) inline constexpr char kUnreadableSectors[] =
    "There was sectors, which could not be read.";

// The report file, on the screen only: the refusals that end the run before its banner
// (kTheFile, the name and kNotFound or kAlreadyExists; kErrorOpening and the name), a failed
// write (kErrorWriting and the name), and the run's last line, where the report was written.
alignas(1) inline constexpr char kTheFile[] = "The file ";
alignas(1) inline constexpr char kNotFound[] = " not found.";
alignas(1) inline constexpr char kAlreadyExists[] = " already exists.";
alignas(1) inline constexpr char kErrorOpening[] = "Error opening ";
alignas(1) inline constexpr char kErrorWriting[] = "Error writing ";
alignas(1) inline constexpr char kOutputLogged[] = "Output logged to ";
alignas(1) inline constexpr char kOutputAppended[] = "Output appended to ";

}  // namespace zandrel::report_texts
