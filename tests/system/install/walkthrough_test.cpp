// The rescue of doc/rescue.md, run as written: tests/system/rescue/walkthrough.sh runs its commands
// and prints each with what it printed, and that transcript must be, character for character,
// the page's console blocks one after the other.
//
// The walk-through attaches loop devices, so it needs root and a loop driver; without them
// the test skips, saying why. A missing tool (makefs, fdisk, sleuthkit) is a failure.
//
// The manual's RESCUE section shows pieces of the same rescue, a report's superblock block and
// the commands that follow from it; each of its literal blocks must stand in those console
// blocks, so that its figures are those of a real run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_zandrel.h"
#include "tests/support/installed_run.h"
#include "tests/support/required.h"

namespace zandrel::install {
namespace {

namespace fs = std::filesystem;

// The lines of the page's ```console blocks, each with its line end.
std::string ConsoleBlocks(const std::string& markdown) {
  std::istringstream lines(markdown);
  std::string line, blocks;
  bool in_block = false;
  while (std::getline(lines, line)) {
    if (!in_block && line == "```console") {
      in_block = true;
    } else if (in_block && line == "```") {
      in_block = false;
    } else if (in_block) {
      blocks += line + "\n";
    }
  }
  return blocks;
}

using Lines = std::vector<std::string>;

std::string WithoutTrailingBlanks(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// The console blocks' lines, each command without its "$ " and no line with trailing blanks
// (which a manual page cannot hold).
Lines ConsoleLines(const std::string& blocks) {
  std::istringstream text(blocks);
  Lines lines;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("$ ", 0) == 0) line.erase(0, 2);
    lines.push_back(WithoutTrailingBlanks(line));
  }
  return lines;
}

// The text of each `.Bd -literal` ... `.Ed` block in the manual page's section `.Sh NAME`,
// with the escapes such blocks may hold (\e, \-, \&) turned back into what they print.
std::vector<Lines> LiteralBlocks(const std::string& roff, const std::string& section) {
  std::istringstream text(roff);
  std::vector<Lines> blocks;
  bool in_section = false, in_block = false;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind(".Sh ", 0) == 0) {
      in_section = line == ".Sh " + section;
    } else if (in_section && line.rfind(".Bd -literal", 0) == 0) {
      in_block = true;
      blocks.emplace_back();
    } else if (in_block && line == ".Ed") {
      in_block = false;
    } else if (in_block) {
      std::string plain;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          const char escape = line[++i];
          if (escape == 'e') plain += '\\';
          if (escape == '-') plain += '-';
          continue;  // \& prints nothing
        }
        plain += line[i];
      }
      blocks.back().push_back(WithoutTrailingBlanks(plain));
    }
  }
  return blocks;
}

bool StandsIn(const Lines& block, const Lines& lines) {
  for (std::size_t start = 0; start + block.size() <= lines.size(); ++start) {
    if (std::equal(block.begin(), block.end(), lines.begin() + start)) return true;
  }
  return false;
}

TEST(WalkthroughTest, ManualRescueBlocksStandInTheRescuePage) {
  const fs::path source = ZANDREL_SOURCE_FOLDER;
  const Lines page = ConsoleLines(ConsoleBlocks(e2e::ReadWholeFile(source / "doc/rescue.md")));
  const std::vector<Lines> blocks =
      LiteralBlocks(e2e::ReadWholeFile(source / "man/zandrel.1"), "RESCUE");
  ASSERT_FALSE(blocks.empty()) << "the manual page has no literal block under .Sh RESCUE";
  for (const Lines& block : blocks) {
    ASSERT_FALSE(block.empty());
    EXPECT_TRUE(StandsIn(block, page))
        << "not in doc/rescue.md, line for line:\n" << testing::PrintToString(block);
  }
}

TEST(WalkthroughTest, RescuePagePrintsWhatItShows) {
  if (geteuid() != 0) ZANDREL_SKIP_UNLESS_REQUIRED("the walk-through attaches loop devices: it needs root");
  if (!fs::exists("/dev/loop-control")) ZANDREL_SKIP_UNLESS_REQUIRED("no loop driver (/dev/loop-control)");

  const fs::path source = ZANDREL_SOURCE_FOLDER;
  const std::string expected = ConsoleBlocks(e2e::ReadWholeFile(source / "doc/rescue.md"));
  ASSERT_NE(expected.find("$ ZANDREL_DISK1=disk.img zandrel 1"), std::string::npos)
      << "doc/rescue.md has no console block with the scan";

  // The build's own zandrel comes first on the PATH, as the installed one would be.
  const fs::path build = ZANDREL_BUILD_FOLDER;
  const fs::path script = source / "tests/system/rescue/walkthrough.sh";
  const RunResult result = RunCommand(
      {{"/bin/bash", script.string()}, {"PATH=" + build.string() + ":" + kSystemPath}, build, 300});
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace zandrel::install
