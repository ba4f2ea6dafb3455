// The columns of the report's scan lines, for the program that prints them and zandrel-report
// that reads them back: where each field begins, how wide it is (a number right-justified in
// it), and the fixed words between. Standard library only; the texts are char arrays as in
// report_texts/lines.h.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zandrel::report_texts {

// A field of a line: `width` characters from `at`.
struct Column {
  std::size_t at;
  std::size_t width;
  constexpr std::size_t end() const { return at + width; }
};

// The characters of a text.
constexpr std::size_t Width(std::string_view text) { return text.size(); }

// A CHS address: cylinder, head and sector, one after another.
inline constexpr std::size_t kCylinderWidth = 5;
inline constexpr std::size_t kHeadWidth = 4;
inline constexpr std::size_t kSectorWidth = 3;
inline constexpr std::size_t kChsWidth = kCylinderWidth + kHeadWidth + kSectorWidth;

// The table header, above the scan's lines: its names end where the row's fields do.
inline constexpr std::string_view kTableHeader =
    "N ID Type---  -----LBA --Offset -----Num ---MB -Start CHS- --End CHS--";

// A label line: the first 13 of d_typename's 16 bytes, the slice's LBA, blanks, its CHS.
inline constexpr Column kLabelName{0, 13};
inline constexpr Column kLabelLba{kLabelName.end(), 9};
inline constexpr Column kLabelBlanks{kLabelLba.end(), 24};
inline constexpr std::size_t kLabelChsAt = kLabelBlanks.end();
inline constexpr std::size_t kLabelLineWidth = kLabelChsAt + kChsWidth;

// A partition row: its number (1 to 8), a blank, p_fstype in hexadecimal, a blank, the type's
// name, the partition's LBA, its offset from the slice, its sectors, its MB, the CHS of its
// first and of its last sector, and two blanks.
inline constexpr Column kRowNumber{0, 1};
inline constexpr Column kRowId{kRowNumber.end() + 1, 2};
inline constexpr Column kRowType{kRowId.end() + 1, 8};
inline constexpr Column kRowLba{kRowType.end(), 9};
inline constexpr Column kRowOffset{kRowLba.end(), 9};
inline constexpr Column kRowNum{kRowOffset.end(), 9};
inline constexpr Column kRowMb{kRowNum.end(), 6};
inline constexpr std::size_t kRowStartChsAt = kRowMb.end();
inline constexpr std::size_t kRowEndChsAt = kRowStartChsAt + kChsWidth;
alignas(1) inline constexpr char kRowEnd[] = "  ";
inline constexpr std::size_t kRowWidth = kRowEndChsAt + kChsWidth + Width(kRowEnd);
static_assert(kTableHeader.size() + Width(kRowEnd) == kRowWidth);

// The file-system type names by p_fstype, 0 to 15; other codes have none.
inline constexpr std::array<std::string_view, 16> kTypeNames = {
    "UNUSED", "SWAP", "V6", "V7", "SYSV", "V71K", "V8", "BSDFFS",
    "", "BSDLFS", "OTHER", "HPFS", "ISO9660", "BOOT", "ADOS", "HFS"};

// A superblock's location line or a copy's: the label and a blank, the location, blanks, its
// CHS.
alignas(1) inline constexpr char kSuperblockLocation[] = "Superblock location minus 16: ";
alignas(1) inline constexpr char kCopyLocation[] = "Location of similar minus 16: ";
inline constexpr Column kLocation{Width(kSuperblockLocation), 10};
inline constexpr Column kLocationBlanks{kLocation.end(), 6};
inline constexpr std::size_t kLocationChsAt = kLocationBlanks.end();
static_assert(Width(kCopyLocation) == kLocation.at);
static_assert(kLocationChsAt + kChsWidth == kLabelLineWidth);

// A superblock's number lines: a label of 38 characters, then the number.
alignas(1) inline constexpr char kSizeTimes2Label[] = "size * 2                              ";
alignas(1) inline constexpr char kSizeLabel[] = "size:   number of blocks in fs        ";
alignas(1) inline constexpr char kBsizeLabel[] = "bsize:  size of basic blocks in fs    ";
alignas(1) inline constexpr char kSblknoLabel[] = "sblkno: addr of super-block in filesys";
alignas(1) inline constexpr char kSbsizeLabel[] = "sbsize: actual size of super block    ";
inline constexpr Column kFieldValue{Width(kSizeLabel), 10};
static_assert(Width(kSizeTimes2Label) == kFieldValue.at && Width(kBsizeLabel) == kFieldValue.at &&
              Width(kSblknoLabel) == kFieldValue.at && Width(kSbsizeLabel) == kFieldValue.at);

// A superblock's last two lines: the mount point (its first 60 characters of fs_fsmnt, trailing
// blanks cut), and the write time.
alignas(1) inline constexpr char kMountStart[] = "mount: ";
inline constexpr std::size_t kMountShown = 60;
alignas(1) inline constexpr char kWriteTimeStart[] = "write time: ";

// A progress line: the word, blanks, and the CHS the scan has come to, its cylinder one wider.
alignas(1) inline constexpr char kSearched[] = "     Searched";
inline constexpr Column kSearchedBlanks{Width(kSearched), 32};
inline constexpr Column kSearchedCylinder{kSearchedBlanks.end(), kCylinderWidth + 1};
inline constexpr Column kSearchedHead{kSearchedCylinder.end(), kHeadWidth};
inline constexpr Column kSearchedSector{kSearchedHead.end(), kSectorWidth};
static_assert(kSearchedSector.end() == kLabelLineWidth);

}  // namespace zandrel::report_texts
