// Splitting the command line, the report file word, the option word and the range checks.
#include "program/command_words.h"

#include <gtest/gtest.h>

#include "base/decimal_number.h"
#include "tests/support/scripted_machine.h"

namespace zandrel {
namespace {

std::vector<std::string> Words(const CommandLine& line) {
  std::vector<std::string> words;
  for (int i = 1; i <= line.WordCount && i <= kMaxWords; ++i) words.push_back(line.CommandWords[i]);
  return words;
}

TEST(SplitCommandWords, BlanksOnlySeparate) {
  CommandLine line;
  EXPECT_EQ(SplitCommandWords(line, "   1     -SUPER   "), 2);
  EXPECT_EQ(line.CommandWords[1], "1");
  EXPECT_EQ(line.CommandWords[2], "-SUPER");
  EXPECT_EQ(SplitCommandWords(line, "A\tB,C"), 1);
  EXPECT_EQ(line.CommandWords[1], "A\tB,C");
  EXPECT_EQ(SplitCommandWords(line, "    "), 0);
  EXPECT_EQ(SplitCommandWords(line, ""), 0);
}

TEST(SplitCommandWords, MoreThanTwentyWordsGiveNone) {
  CommandLine line;
  std::string twenty, twenty_one;
  for (int i = 1; i <= 20; ++i) twenty += std::to_string(i) + " ";
  twenty_one = twenty + "21";
  EXPECT_EQ(SplitCommandWords(line, twenty), 20);
  EXPECT_EQ(SplitCommandWords(line, twenty_one), 0);
  EXPECT_EQ(line.CommandWords[20], "20");
}

struct OptionCase {
  const char* tail;
  std::vector<std::string> words;
  const char* file;
  bool append;
  bool super_removed;
};

TEST(CommandOptions, ReportFileWordAndSuperAnywhere) {
  const OptionCase cases[] = {
      {"SCAN.TXT 1 0 99", {"1", "0", "99"}, "SCAN.TXT", false, false},
      {"1 0 +LOG.TXT 99", {"1", "0", "99"}, "LOG.TXT", true, false},
      {"-SUPER 1", {"1"}, "", false, true},
      {"1 -SUPER", {"1"}, "", false, true},
      {"1 -SUPER -SUPER", {"1", "-SUPER"}, "", false, true},
      {".TXT 1", {"1"}, ".TXT", false, false},
      {"+.TXT 1", {"1"}, ".TXT", true, false},
      {"A.TXT B.TXT 1", {"B.TXT", "1"}, "A.TXT", false, false},
      {"1 TXT", {"1", "TXT"}, "", false, false},
  };
  for (const OptionCase& c : cases) {
    CommandLine line;
    Report report;
    line.WordCount = SplitCommandWords(line, c.tail);
    TakeReportFileWord(line, report);
    EXPECT_EQ(RemoveOptionWord(line, "-SUPER"), c.super_removed) << c.tail;
    EXPECT_EQ(Words(line), c.words) << c.tail;
    EXPECT_EQ(report.ReportFileName, c.file) << c.tail;
    EXPECT_EQ(report.ReportAppend, c.append) << c.tail;
  }
}

TEST(CommandOptions, TwentyOneWordsWithAReportWordGoBelowOne) {
  CommandLine line;
  Report report;
  std::string tail = "X.TXT";
  for (int i = 0; i < 20; ++i) tail += " 1";
  line.WordCount = SplitCommandWords(line, tail);
  ASSERT_EQ(line.WordCount, 0);
  TakeReportFileWord(line, report);
  EXPECT_EQ(line.WordCount, -1);
  EXPECT_EQ(report.ReportFileName, "X.TXT");
  EXPECT_FALSE(RemoveOptionWord(line, "1"));
}

TEST(DecimalNumber, ReadsLikeTheCylinderWords) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"0", 0},        {"99", 99},          {"-1", -1},       {"+7", 7},
      {"2.5", 2},      {"3.5", 4},          {"-2.5", -2},     {"2.51", 3},
      {".5", 0},       {"1.5", 2},          {"12X", 12},      {"12E1", 120},
      {"1E", 1},       {"1E+2", 100},       {"25E-1", 2},     {"ABC", 0},
      {"", 0},         {"-", 0},            {".", 0},         {"5.", 5},
      {"1,5", 1},      {"0X10", 0},         {"2147483647", 2147483647},
      {"2147483648", 2147483647},           {"-2147483649", -2147483647 - 1},
      {"1E400", 2147483647},                {"1E-400", 0},    {"240", 240},
      {"1e3", 1000},   {"INF", 0},          {"NAN", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ReadDecimalNumber(text), value) << text;
}

// Where a reading through binary floating point goes wrong: a value a hair from a half, or
// a value whose digits and exponent together are far larger or smaller than either alone.
TEST(DecimalNumber, ReadsTheDigitsExactly) {
  const std::string zeros(500, '0');
  const std::pair<std::string, std::int32_t> cases[] = {
      {"2.5000000000000000001", 3},       {"-2.5000000000000000001", -3},
      {"3.4999999999999999999", 3},       {"0.50000000000000000000000001", 1},
      {"0.5", 0},                         {"-0.5", 0},
      {"-1.5", -2},                       {"0.4999999999999999999999", 0},
      {"2147483646.50000001", 2147483647}, {"2147483646.5", 2147483646},
      {"2147483647.5", 2147483647},       {"21474836475E-1", 2147483647},
      {"-2147483647.5", -2147483647 - 1}, {"-2147483648.5", -2147483647 - 1},
      {"4294967296", 2147483647},         {"-99999999999999999999999", -2147483647 - 1},
      {"1" + zeros + "E-1", 2147483647},  {"0." + zeros + "1E+1", 0},
      {"1" + zeros + "E-500", 1},         {"0." + zeros + "35E501", 4},
      {"-1E400", -2147483647 - 1},        {"1E" + std::string(30, '9'), 2147483647},
      {"0E" + std::string(30, '9'), 0},   {"-1E-" + std::string(30, '9'), 0},
      {"1E0000000000000000000000001", 10}, {"000000000000000000000000012", 12},
      {"00.5", 0},                        {"0001.5", 2},
      {"12E", 12},                        {"12E+", 12},
      {"12E-", 12},                       {"1.E1", 10},
      {".5E1", 5},                        {"5.E-1", 0},
      {"15E-1", 2},                       {"0.0000005e7", 5},
      {"1.5.5", 2},                       {"--1", 0},
      {"+-1", 0},                         {"1E1E1", 10},
      {"1E+-1", 1},                       {"-.E1", 0},
      {"9999999999", 2147483647},         {"10000000000E-1", 1000000000},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(ReadDecimalNumber(text), value) << text.substr(0, 40);
  }
}

TEST(DecimalNumber, NearestQuotientHalvesToEven) {
  struct Case {
    std::int32_t value, divisor, quotient;
  };
  const Case cases[] = {
      {3, 2048, 0},        {1023, 2048, 0},      {1024, 2048, 0},       {1025, 2048, 1},
      {3072, 2048, 2},     {5120, 2048, 2},      {-3072, 2048, -2},     {-5120, 2048, -2},
      {-1025, 2048, -1},   {-1024, 2048, 0},     {7, 1, 7},             {-1081967296, 2048, -528304},
      {2147483647, 2048, 1048576},               {-2147483647 - 1, 2048, -1048576},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestQuotient(c.value, c.divisor), c.quotient) << c.value << " / " << c.divisor;
  }
}

struct RangeCase {
  const char* tail;
  std::int32_t cylinders, heads, sectors;
  const char* messages;
  bool ok;
};

TEST(ReadCylinderRange, ReportsEveryFailedTestInOrder) {
  const RangeCase cases[] = {
      {"1", 100, 16, 63, "", true},
      {"1 10 5", 100, 16, 63, "Start cylinder > end cylinder.\n", false},
      {"1 -1 5", 100, 16, 63, "Start cylinder out of range.\n", false},
      {"1 200 300", 100, 16, 63, "Start cylinder out of range.\nEnd cylinder out of range.\n", false},
      {"1 0 99", 100, 16, 63, "", true},
      {"1 0 100", 100, 16, 63, "End cylinder out of range.\n", false},
      {"1", 100, 256, 63, "Max 255 heads.\n", false},
      {"1", 100, 255, 64, "Max 63 sectors.\n", false},
      {"1 5 X", 100, 300, 70,
       "Start cylinder > end cylinder.\nMax 255 heads.\nMax 63 sectors.\n", false},
  };
  for (const RangeCase& c : cases) {
    testing::ScriptedMachine machine;
    Report report;
    report.machine = &machine;
    CommandLine line;
    line.WordCount = SplitCommandWords(line, c.tail);
    CylinderRange range;
    EXPECT_EQ(ReadCylinderRange(report, line, c.cylinders, c.heads, c.sectors, range), c.ok) << c.tail;
    EXPECT_EQ(machine.console, c.messages) << c.tail;
  }
}

TEST(ReadCylinderRange, OneWordSearchesTheWholeDisk) {
  testing::ScriptedMachine machine;
  Report report;
  report.machine = &machine;
  CommandLine line;
  line.WordCount = SplitCommandWords(line, "1");
  CylinderRange range;
  ASSERT_TRUE(ReadCylinderRange(report, line, 130, 16, 63, range));
  EXPECT_EQ(range.StartCylinder, 0);
  EXPECT_EQ(range.EndCylinder, 129);
}

}  // namespace
}  // namespace zandrel
