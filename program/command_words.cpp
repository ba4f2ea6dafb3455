// Command words and options.
#include "program/command_words.h"

#include "base/decimal_number.h"
#include "base/int32.h"
#include "report_texts/lines.h"

namespace zandrel {
namespace {

void RemoveSlot(CommandLine& line, int slot) {
  for (int i = slot; i < kMaxWords; ++i) line.CommandWords[i] = line.CommandWords[i + 1];
  line.CommandWords[kMaxWords].clear();
  line.WordCount = Wrap16(line.WordCount - 1);
}

bool EndsWith(std::string_view word, std::string_view tail) {
  return word.size() >= tail.size() && word.substr(word.size() - tail.size()) == tail;
}

}  // namespace

std::int16_t SplitCommandWords(CommandLine& line, std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return 0;
  int slot = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t blank = text.find(' ', at);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
    if (slot == kMaxWords) return 0;
    line.CommandWords[++slot] = std::string(text.substr(at, end - at));
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return static_cast<std::int16_t>(slot);
}

void TakeReportFileWord(CommandLine& line, Report& report) {
  report.ReportFileName.clear();
  for (int i = 1; i <= kMaxWords; ++i) {
    std::string_view word = line.CommandWords[i];
    if (!EndsWith(word, ".TXT")) continue;
    report.ReportAppend = word.front() == '+';
    if (report.ReportAppend) word.remove_prefix(1);
    report.ReportFileName = std::string(word);
    RemoveSlot(line, i);
    return;
  }
}

bool RemoveOptionWord(CommandLine& line, std::string_view option) {
  for (int i = 1; i <= line.WordCount && i <= kMaxWords; ++i) {
    if (line.CommandWords[i] == option) {
      RemoveSlot(line, i);
      return true;
    }
  }
  return false;
}

bool ReadCylinderRange(Report& report, const CommandLine& line, std::int32_t cylinders,
                       std::int32_t heads, std::int32_t sectors, CylinderRange& range,
                       Findings* others) {
  bool ok = true;
  if (line.WordCount == 3) {
    range.StartCylinder = ReadDecimalNumber(line.CommandWords[2]);
    range.EndCylinder = ReadDecimalNumber(line.CommandWords[3]);
  } else {
    range.StartCylinder = 0;
    range.EndCylinder = Sub32(cylinders, 1);
  }
  const std::int32_t last_cylinder = Sub32(cylinders, 1);
  auto fail = [&](std::string_view message) {
    if (others != nullptr) others->Refused(message);
    ReportLine(report, std::string(message) + std::string(LineEnd));
    ok = false;
  };
  namespace texts = report_texts;
  if (range.StartCylinder > range.EndCylinder) fail(texts::kStartAfterEnd);
  if (range.StartCylinder < 0 || range.StartCylinder > last_cylinder) fail(texts::kStartOutOfRange);
  if (range.EndCylinder < 0 || range.EndCylinder > last_cylinder) fail(texts::kEndOutOfRange);
  if (heads > 255) fail(texts::kTooManyHeads);
  if (sectors > 63) fail(texts::kTooManySectors);
  return ok;
}

}  // namespace zandrel
