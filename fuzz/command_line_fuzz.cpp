// Fuzz target: the command tail through the word split, the option words and the range tests.
//
// Input: cylinders, heads and sectors per track (three 32-bit little-endian values, as
// DetectGeometry might return them), then the command tail.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "program/command_words.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/scripted_machine.h"

namespace {

using zandrel::fuzz::Fault;

// The range and geometry messages, in the order the tests run.
constexpr std::array<std::string_view, 5> kMessages = {
    "Start cylinder > end cylinder.", "Start cylinder out of range.",
    "End cylinder out of range.",     "Max 255 heads.",
    "Max 63 sectors."};

// What the machine hands the program: leading blanks skipped, cut at the first carriage
// return or NUL, letters a to z in capitals.
std::string AsCommandTail(std::string text) {
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  text.erase(std::min(text.find_first_of(std::string_view("\r\0", 2)), text.size()));
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The tail with its blank runs collapsed and its ends trimmed: what the words rejoin to.
std::string Collapsed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void CheckSplit(const zandrel::CommandLine& line, const std::string& tail) {
  if (line.WordCount < 0 || line.WordCount > zandrel::kMaxWords) {
    Fault("the split finds 0 to 20 words", std::to_string(line.WordCount));
  }
  if (line.WordCount == 0) return;
  std::string joined;
  for (int i = 1; i <= line.WordCount; ++i) {
    const std::string& word = line.CommandWords[static_cast<std::size_t>(i)];
    if (word.empty() || word.find(' ') != std::string::npos) {
      Fault("a word is not empty and holds no blank", word);
    }
    if (i > 1) joined.push_back(' ');
    joined += word;
  }
  if (joined != Collapsed(tail)) Fault("the words rejoin to the tail", joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zandrel::fuzz::FuzzInput input(data, size);
  const std::int32_t cylinders = input.Int32();
  const std::int32_t heads = input.Int32();
  const std::int32_t sectors = input.Int32();
  const std::string tail = AsCommandTail(input.Rest());

  zandrel::testing::ScriptedMachine machine;
  zandrel::Report report;
  report.machine = &machine;
  zandrel::CommandLine line;
  line.WordCount = zandrel::SplitCommandWords(line, tail);
  CheckSplit(line, tail);

  const std::int16_t words_before = line.WordCount;
  zandrel::TakeReportFileWord(line, report);
  const std::string& name = report.ReportFileName;
  if (!name.empty() && (!name.ends_with(".TXT") || name.find(' ') != std::string::npos)) {
    Fault("the report file name is a word ending in .TXT", name);
  }
  if (line.WordCount != words_before - (name.empty() ? 0 : 1)) {
    Fault("taking the report file word lowers the count by one", std::to_string(line.WordCount));
  }
  zandrel::RemoveOptionWord(line, "-SUPER");
  if (line.WordCount != 1 && line.WordCount != 3) return 0;

  zandrel::CylinderRange range;
  const bool ok = zandrel::ReadCylinderRange(report, line, cylinders, heads, sectors, range);
  zandrel::fuzz::Show("range " + std::to_string(range.StartCylinder) + " to " +
                          std::to_string(range.EndCylinder),
                      machine.console);
  if (!machine.console.empty() && machine.console.back() != '\n') {
    Fault("every message ends its line", machine.console);
  }
  std::size_t next = 0;  // messages come in table order, each at most once
  for (const std::string& printed : zandrel::fuzz::ConsoleLines(machine.console)) {
    while (next < kMessages.size() && kMessages[next] != printed) ++next;
    if (next == kMessages.size()) Fault("only the five messages, in order", printed);
    ++next;
  }
  if (ok != machine.console.empty()) Fault("true exactly when no test failed", machine.console);
  // The last cylinder as the tests compute it, in wrapping 32-bit arithmetic.
  const std::int32_t last = static_cast<std::int32_t>(static_cast<std::uint32_t>(cylinders) - 1);
  if (ok && (range.StartCylinder < 0 || range.StartCylinder > range.EndCylinder ||
             range.EndCylinder > last || heads > 255 || sectors > 63)) {
    Fault("an accepted range lies on the disk", machine.console);
  }
  return 0;
}
