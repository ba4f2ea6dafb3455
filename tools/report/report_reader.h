// A Zandrel report read back from its text: every line recognised by its fixed layout, every
// number taken from its column. The reader knows the report only; it never opens a disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace zandrel::readback {

using document::Chs;
using document::DiskLine;
using document::LabelBlock;
using document::Number;
using document::Outcome;
using document::PartitionRow;
using document::RangeLine;
using document::Report;
using document::SearchedLine;
using document::SuperblockEntry;
using document::SuperblockKind;

struct ReadError {
  int line = 0;         // 1-based; the line after the last one for a text that ends too soon
  std::string message;  // what was expected there
};

struct ReadResult {
  std::optional<Report> report;  // set when the whole text was read
  ReadError error;               // when it was not
};

// Reads one report: the screen of the Linux or the DOS program, or a report file, lines ended
// by LF or CR LF. Trailing blanks that a copy lost are put back where a layout has them.
ReadResult ReadReport(std::string_view text);

// A plain run of 1 to 12 decimal digits (a count or a sector number given on a command line or
// in an sfdisk dump), or nullopt.
std::optional<std::int64_t> DecimalDigits(std::string_view text);

}  // namespace zandrel::readback
