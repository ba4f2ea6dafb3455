// The emulated PC's variables and device options are written by hand in several places: the
// option tables that parse them (machine/emulated/settings/settings.cpp), the `--help` text,
// the page doc/emulated-pc.md and the manual's ENVIRONMENT. Each place must name the same variables and,
// for a BIOS disk and an IDE device, the same options in the tables' order, each with `=` where
// it takes a value. The bash completion names no variable (bash completes an assignment before
// the command without it), but its disk words must be those the variables give.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/system/docs/doc_sources.h"

namespace zandrel {
namespace {

// What one place says of the settings.
struct Documented {
  std::set<std::string> variables;        // ZANDREL_DISKn stands for the four BIOS disks
  std::vector<std::string> bios_options;  // "chs=", "noext", ...
  std::vector<std::string> ide_options;
};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

std::set<std::string> Variables(const std::string& text) {
  const std::string prefix = "ZANDREL_";
  std::set<std::string> names;
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
    at += prefix.size();
    std::size_t end = at;
    while (end < text.size() &&
           (IsUpper(text[end]) || text[end] == '_' || (text[end] >= '0' && text[end] <= '9'))) {
      ++end;
    }
    std::string name = text.substr(at, end - at);
    while (!name.empty() && name.back() == '_') name.pop_back();  // `ZANDREL_*`, `_PS`
    if (name.rfind("DISK", 0) == 0) name = "DISKn";
    if (!name.empty()) names.insert(prefix + name);
  }
  return names;
}

// The text after the first `word`; empty without it.
std::string After(const std::string& text, const std::string& word) {
  const std::size_t at = text.find(word);
  return at == std::string::npos ? "" : text.substr(at + word.size());
}

// The option name that begins at `at`, small letters, with "=" when one follows; empty when
// no small letter is there.
std::string OptionAt(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && IsLower(text[end])) ++end;
  if (end == at) return "";
  return text.substr(at, end - at) + (end < text.size() && text[end] == '=' ? "=" : "");
}

// The option names that follow each `opening`.
std::vector<std::string> OptionsAfter(const std::string& text, const std::string& opening) {
  std::vector<std::string> names;
  for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at)) {
    at += opening.size();
    if (std::string name = OptionAt(text, at); !name.empty()) names.push_back(name);
  }
  return names;
}

// The option names of a list such as `chs=C/H/S, noext, edd=C/H/S`: each item that begins with
// a small letter, the items parted by blanks, line ends and commas.
std::vector<std::string> ListedOptions(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool item_starts =
        at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n' || text[at - 1] == ',';
    if (!item_starts) continue;
    if (std::string name = OptionAt(text, at); !name.empty()) names.push_back(name);
  }
  return names;
}

// The tables that parse the values: `{"name", takes_value, ...}` rows.
Documented FromSettingsTables() {
  const std::string code = SourceText("machine/emulated/settings/settings.cpp");
  const std::string header = SourceText("machine/emulated/settings/settings.h");
  // A row reads `{"chs", true,`: the name, then whether it takes a value.
  const auto rows = [](const std::string& table) {
    std::vector<std::string> names;
    for (std::size_t at = table.find("{\""); at != std::string::npos; at = table.find("{\"", at)) {
      at += 2;
      const std::string name = OptionAt(table, at);
      const std::string after = table.substr(at + name.size(), 9);
      if (after.rfind("\", true,", 0) == 0) names.push_back(name + "=");
      if (after.rfind("\", false,", 0) == 0) names.push_back(name);
    }
    return names;
  };
  return {Variables(code + header), rows(Between(code, "kBiosDiskRules[] = {", "\n};")),
          rows(Between(code, "kAtaDeviceRules[] = {", "\n};"))};
}

// What `zandrel --help` prints.
Documented FromHelp() {
  const std::string text = HelpText();
  // A kind's entry ends where the next variable's begins; its options follow the word.
  const std::string bios = Between(text, "ZANDREL_DISK4\n", "\n  ZANDREL_PM");
  const std::string ide = Between(text, "ZANDREL_SS\n", "\n  ZANDREL_IDE");
  return {Variables(text), ListedOptions(After(bios, " options ")),
          ListedOptions(After(ide, " options "))};
}

// The table of doc/emulated-pc.md: a row per kind, its options in backquotes after "Options:".
Documented FromEmulatedPcPage() {
  const std::string page = SourceText("doc/emulated-pc.md");
  return {Variables(page),
          OptionsAfter(Between(Between(page, "\n| `ZANDREL_DISK1`", "\n"), "Options:", "|"), "`"),
          OptionsAfter(Between(Between(page, "\n| `ZANDREL_PM`", "\n"), "Options:", "|"), "`")};
}

// The manual's ENVIRONMENT: the options are the `.It Cm` items of the list under a variable's
// `.It Ev` item.
Documented FromManual() {
  const std::string section =
      Between(SourceText("man/zandrel.1"), "\n.Sh ENVIRONMENT\n", "\n.Sh ");
  Documented documented{Variables(section), {}, {}};
  std::vector<std::string>* options = nullptr;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".It Ev ZANDREL_DISK1", 0) == 0) {
      options = &documented.bios_options;
    } else if (line.rfind(".It Ev ZANDREL_PM", 0) == 0) {
      options = &documented.ide_options;
    } else if (line.rfind(".It Ev ", 0) == 0) {
      options = nullptr;
    } else if (options && line.rfind(".It Cm ", 0) == 0) {
      if (std::string name = OptionAt(line, 7); !name.empty()) options->push_back(name);
    }
  }
  return documented;
}

struct Place {
  const char* name;
  Documented (*read)();
};

const Place kPlaces[] = {
    {"zandrel --help", FromHelp},
    {"doc/emulated-pc.md", FromEmulatedPcPage},
    {"man/zandrel.1, ENVIRONMENT", FromManual},
};

TEST(OptionsAgreeTest, SettingsTablesAreRead) {
  const Documented tables = FromSettingsTables();
  EXPECT_EQ(tables.variables,
            (std::set<std::string>{"ZANDREL_DISKn", "ZANDREL_PM", "ZANDREL_PS", "ZANDREL_SM",
                                   "ZANDREL_SS", "ZANDREL_DOS", "ZANDREL_WINDOWS",
                                   "ZANDREL_TICK_MS", "ZANDREL_IDE"}));
  EXPECT_EQ(tables.bios_options, (std::vector<std::string>{"chs=", "noext", "edd=", "bad="}));
  EXPECT_EQ(tables.ide_options.size(), 11u);
}

TEST(OptionsAgreeTest, EveryPlaceNamesWhatTheTablesParse) {
  const Documented tables = FromSettingsTables();
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.name);
    const Documented documented = place.read();
    EXPECT_EQ(documented.variables, tables.variables);
    EXPECT_EQ(documented.bios_options, tables.bios_options);
    EXPECT_EQ(documented.ide_options, tables.ide_options);
  }
}

TEST(OptionsAgreeTest, CompletionOffersTheVariablesDiskWords) {
  const std::string script = SourceText("packaging/bash-completion/zandrel");
  std::set<std::string> expected;
  for (const std::string& variable : FromSettingsTables().variables) {
    if (variable == "ZANDREL_DISKn") {
      expected.insert({"1", "2", "3", "4"});
    } else if (variable.size() == 10 && (variable[8] == 'P' || variable[8] == 'S') &&
               (variable[9] == 'M' || variable[9] == 'S')) {
      expected.insert(variable.substr(8));
    }
  }
  std::istringstream words(Between(script, "compgen -W '", "'"));
  const std::set<std::string> offered{std::istream_iterator<std::string>(words),
                                      std::istream_iterator<std::string>()};
  EXPECT_EQ(offered, expected);
}

}  // namespace
}  // namespace zandrel
