// The README's "Rescuing a disk", run as written: tests/rescue/walkthrough.sh runs its
// commands and prints each with what it printed, and that transcript must be, character for
// character, the section's console blocks one after the other.
//
// The walk-through attaches loop devices, so it needs root and a loop driver; without them
// the test skips, saying why. A missing tool (makefs, fdisk, sleuthkit) is a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/e2e/run_zandrel.h"
#include "tests/install/installed_run.h"

namespace zandrel::install {
namespace {

namespace fs = std::filesystem;

// The lines of the ```console blocks between the heading `section` and the next heading of
// the same level, each with its line end.
std::string ConsoleBlocks(const std::string& markdown, const std::string& section) {
  std::istringstream lines(markdown);
  std::string line, blocks;
  bool in_section = false, in_block = false;
  while (std::getline(lines, line)) {
    if (!in_block && line.rfind("## ", 0) == 0) {
      in_section = line == section;
      continue;
    }
    if (!in_section) continue;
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

TEST(WalkthroughTest, ReadmeRescuePrintsWhatItShows) {
  if (geteuid() != 0) GTEST_SKIP() << "the walk-through attaches loop devices: it needs root";
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop driver (/dev/loop-control)";

  const fs::path source = ZANDREL_SOURCE_FOLDER;
  const std::string expected =
      ConsoleBlocks(e2e::ReadWholeFile(source / "README.md"), "## Rescuing a disk");
  ASSERT_NE(expected.find("$ ZANDREL_DISK1=disk.img zandrel 1"), std::string::npos)
      << "the README's \"Rescuing a disk\" has no console block with the scan";

  // The build's own zandrel comes first on the PATH, as the installed one would be.
  const fs::path build = ZANDREL_BUILD_FOLDER;
  const fs::path script = source / "tests/rescue/walkthrough.sh";
  const RunResult result = RunCommand(
      {{"/bin/bash", script.string()}, {"PATH=" + build.string() + ":" + kSystemPath}, build, 300});
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace zandrel::install
