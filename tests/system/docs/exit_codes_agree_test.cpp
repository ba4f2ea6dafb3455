// Zandrel's exit codes are written once, as the ExitCode list of program/run_sequence.h, and
// stated again by hand in `--help`, the README, doc/usage.md, the installed README and the
// manual's EXIT STATUS. Each place must give the same codes in the same order, each with the
// words the code's comment begins with (up to its first comma or parenthesis).
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/system/docs/doc_sources.h"

namespace zandrel {
namespace {

// One exit code as a place states it: the number, and its words in small letters on one line.
struct Code {
  int number = -1;
  std::string words;
};

// The text after the first `start` up to the next `stop` (or the end); "" without `start`.
std::string Part(const std::string& text, const std::string& start, const std::string& stop) {
  const std::size_t from = text.find(start);
  if (from == std::string::npos) return "";
  const std::size_t begin = from + start.size();
  return text.substr(begin, text.find(stop, begin) - begin);
}

// Small letters, and every run of blanks and line ends one blank.
std::string Folded(const std::string& text) {
  std::string folded;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (folded.empty() || folded.back() == ' ')) continue;
    folded += blank ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  return folded;
}

bool StartsWithDigit(const std::string& text, std::size_t at) {
  return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
}

// Entries that each begin with a code's number: where `text` has `mark` before a digit, a new
// entry begins after the mark.
std::vector<Code> Entries(const std::string& text, const std::string& mark) {
  std::vector<Code> codes;
  std::size_t at = 0;
  while (StartsWithDigit(text, at)) {
    std::size_t next = text.find(mark, at);
    while (next != std::string::npos && !StartsWithDigit(text, next + mark.size())) {
      next = text.find(mark, next + 1);
    }
    const std::string entry = text.substr(at, next == std::string::npos ? next : next - at);
    const std::size_t digits = entry.find_first_not_of("0123456789");
    codes.push_back({std::stoi(entry.substr(0, digits)), Folded(entry.substr(digits))});
    if (next == std::string::npos) break;
    at = next + mark.size();
  }
  return codes;
}

// The ExitCode list: `kName = N,  // words...`, a comment's second line counted in.
std::vector<Code> FromCode() {
  std::istringstream lines(Part(SourceText("program/run_sequence.h"), "enum ExitCode", "};"));
  std::vector<Code> codes;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find(" = ");
    const std::size_t comment = line.find("// ");
    if (comment == std::string::npos) continue;
    if (equals != std::string::npos && equals < comment) {
      codes.push_back({std::stoi(line.substr(equals + 3)), ""});
    }
    if (!codes.empty()) codes.back().words += " " + line.substr(comment + 3);
  }
  for (Code& code : codes) code.words = Folded(code.words);
  return codes;
}

// What each code's comment begins with, up to its first comma or parenthesis.
std::string Key(const std::string& words) {
  const std::string key = words.substr(0, words.find_first_of(",("));
  return key.substr(0, key.find_last_not_of(' ') + 1);
}

// A paragraph "Exit codes: 0 ...; 1 ...; ..." of a document.
std::vector<Code> FromProse(const std::string& path) {
  return Entries(Folded(Part(SourceText(path), "Exit codes: ", "\n\n")), "; ");
}

// The "Exit codes:" part of `zandrel --help`: a line "  N  words" for each, its words going
// on in the lines indented below it.
std::vector<Code> FromHelp() {
  return Entries(Part(HelpText(), "\nExit codes:\n  ", "\n\n"), "\n  ");
}

// The manual's EXIT STATUS: an `.It N` item for each, its words the lines below it.
std::vector<Code> FromManual() {
  return Entries(Part(SourceText("man/zandrel.1"), "\n.Sh EXIT STATUS\n", "\n.El").substr(
                     std::string(".Bl -tag -width Ds -compact\n.It ").size()),
                 "\n.It ");
}

TEST(ExitCodesAgreeTest, TheCodeListsFourCodesWithTheirWords) {
  const std::vector<Code> codes = FromCode();
  ASSERT_EQ(codes.size(), 4u);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(codes[i].number, static_cast<int>(i));
    EXPECT_FALSE(Key(codes[i].words).empty()) << "code " << i << " has no comment";
  }
  EXPECT_EQ(Key(codes[2].words), "a wrong command line");
}

TEST(ExitCodesAgreeTest, EveryPlaceStatesTheCodesOfTheCode) {
  struct Place {
    const char* name;
    std::vector<Code> codes;
  };
  const Place places[] = {
      {"zandrel --help", FromHelp()},
      {"README.md", FromProse("README.md")},
      {"doc/usage.md", FromProse("doc/usage.md")},
      {"packaging/README.user", FromProse("packaging/README.user")},
      {"man/zandrel.1, EXIT STATUS", FromManual()},
  };
  const std::vector<Code> codes = FromCode();
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    ASSERT_EQ(place.codes.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(place.codes[i].number, codes[i].number);
      EXPECT_NE(place.codes[i].words.find(Key(codes[i].words)), std::string::npos)
          << "code " << codes[i].number << " reads \"" << place.codes[i].words
          << "\", without \"" << Key(codes[i].words) << "\"";
    }
  }
}

}  // namespace
}  // namespace zandrel
