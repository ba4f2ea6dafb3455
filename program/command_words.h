// The command line as words: splitting, the report file word, the option word, the range.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/report_line.h"
#include "search/findings.h"

namespace zandrel {

inline constexpr int kMaxWords = 20;

// Slots 1 to 20 (slot 0 is unused, so slot numbers read as on the command line).
struct CommandLine {
  std::array<std::string, kMaxWords + 1> CommandWords;
  std::int16_t WordCount = 0;
};

// Splits `text` at blanks (character 32 only) into slots 1 on; returns the number of words,
// 0 for a text that is empty after trimming or that holds more than 20 words (the first 20
// then stay in the slots). Slots after the last word keep what they held.
std::int16_t SplitCommandWords(CommandLine& line, std::string_view text);

// Takes the first word, of all 20 slots, that ends in ".TXT" as the report file name (a
// leading "+" means append) and removes it; "" when there is none.
void TakeReportFileWord(CommandLine& line, Report& report);

// Removes the first of the first WordCount words that equals `option`; true if it was there.
bool RemoveOptionWord(CommandLine& line, std::string_view option);

struct CylinderRange {
  std::int32_t StartCylinder = 0;
  std::int32_t EndCylinder = 0;
};

// Sets the range from words 2 and 3 (or the whole disk for one word) and runs the five range
// and geometry tests, reporting each that fails; true when all passed.
// Each message goes to `others` too, when given, before it is reported.
bool ReadCylinderRange(Report& report, const CommandLine& line, std::int32_t cylinders,
                       std::int32_t heads, std::int32_t sectors, CylinderRange& range,
                       Findings* others = nullptr);

}  // namespace zandrel
