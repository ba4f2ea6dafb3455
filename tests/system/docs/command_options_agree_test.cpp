// The Linux program's command-line options (--json, --from-lba, -SUPER, ...) are written by hand
// in four places: the `--help` text, the manual's OPTIONS, the command line of doc/usage.md and
// the words the bash completion offers. Each place must name the same options as `--help`. The
// one-letter spellings -h and -V of --help and --version are asides of the manual and the page,
// which `--help` and the completion leave out, so only the long options and -SUPER are compared.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/system/docs/doc_sources.h"

namespace zandrel {
namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsWordChar(char c) { return IsLower(c) || IsUpper(c) || (c >= '0' && c <= '9') || c == '-'; }

// The options in `text`: each word that begins a word with "--" and small letters and dashes
// (--from-lba), or with "-" and two capitals or more (-SUPER). `-h`, `-o filenames`, `-eq` are
// none, and neither is `zandrel-report`.
std::set<std::string> Options(const std::string& text) {
  std::set<std::string> names;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '-' || (at > 0 && (IsWordChar(text[at - 1]) || text[at - 1] == '\\'))) continue;
    std::size_t end = at + 1;
    if (end < text.size() && text[end] == '-') {
      ++end;
      if (end >= text.size() || !IsLower(text[end])) continue;
      while (end < text.size() && (IsLower(text[end]) || text[end] == '-')) ++end;
    } else {
      while (end < text.size() && IsUpper(text[end])) ++end;
      if (end - at < 3 || (end < text.size() && IsWordChar(text[end]))) continue;
    }
    names.insert(text.substr(at, end - at));
    at = end - 1;
  }
  return names;
}

std::set<std::string> FromHelp() { return Options(HelpText()); }

// The manual's OPTIONS: the `.It Fl` items, `\-` read as a dash.
std::set<std::string> FromManual() {
  const std::string section =
      Between(SourceText("man/zandrel.1"), "\n.Sh OPTIONS\n", "\n.Sh ");
  std::string named;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".It ", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word, before; words >> word; before = word) {
      if (before != "Fl") continue;
      std::string option = "-";
      for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\') option += word[i];
      }
      named += option + " ";
    }
  }
  return Options(named);
}

// doc/usage.md from its start to the variables: the command lines and the words' list.
std::set<std::string> FromUsagePage() {
  const std::string page = SourceText("doc/usage.md");
  return Options(Between(page, "# The command line\n", "\nVariables:"));
}

// The words of every `compgen -W` list, and those kept in variables to offer (--json, -SUPER).
std::set<std::string> FromCompletion() {
  const std::string script = SourceText("packaging/bash-completion/zandrel");
  std::string offered;
  for (std::size_t at = script.find("compgen -W "); at != std::string::npos;
       at = script.find("compgen -W ", at + 1)) {
    offered += script.substr(at + 11, script.find(" -- ", at) - at - 11) + " ";
  }
  offered += Between(script, "json='", "'") + " " + Between(script, "options='", "'");
  return Options(offered);
}

TEST(CommandOptionsAgreeTest, HelpIsRead) {
  const std::set<std::string> help = FromHelp();
  for (const char* option :
       {"--help", "--version", "--json", "--from-lba", "--whole-disk", "-SUPER"}) {
    EXPECT_TRUE(help.count(option)) << option;
  }
}

TEST(CommandOptionsAgreeTest, EveryPlaceNamesTheOptionsOfHelp) {
  const std::set<std::string> help = FromHelp();
  EXPECT_EQ(FromManual(), help) << "man/zandrel.1, OPTIONS";
  EXPECT_EQ(FromUsagePage(), help) << "doc/usage.md";
  EXPECT_EQ(FromCompletion(), help) << "packaging/bash-completion/zandrel";
}

// The reading itself: a word is an option only where it begins a word.
TEST(CommandOptionsAgreeTest, OptionsAreWordsThatBeginWithDashes) {
  EXPECT_EQ(Options("`--json --whole-disk <disk> [-SUPER]`, -h, -o nospace, -eq, -W, "
                    "zandrel-report, \\-\\-no, --HELP, -SUPERx"),
            (std::set<std::string>{"--json", "--whole-disk", "-SUPER"}));
}

}  // namespace
}  // namespace zandrel
