// The Linux command line's disk path: where the disk word stands, and when it is a path.
#include "program/linux/disk_path.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

struct Case {
  std::vector<std::string> arguments;
  std::optional<std::size_t> disk_word;  // DiskWordArgument
  std::optional<std::string> path;       // TakeDiskPath
};

TEST(DiskPathTest, TheDiskWordStandsWhereTheOptionsLeaveIt) {
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"-super", "r.txt"}, std::nullopt, std::nullopt},
      {{"/dev/sdb"}, 0, "/dev/sdb"},
      {{"./Disk.IMG", "0", "100", "-SUPER"}, 0, "./Disk.IMG"},
      {{"-Super", "+Scan.Txt", "../a b,noext.img"}, 2, "../a b,noext.img"},
      {{"", "  ", "./d.img"}, 2, "./d.img"},  // blank arguments are no words
      // Only the first of each option is taken out, as the designed command line does.
      {{"-SUPER", "-super", "./d.img"}, 1, std::nullopt},
      {{"a.txt", "out/b.TXT"}, 1, std::nullopt},  // a second report word: no path
      {{"1", "./d.img"}, 0, std::nullopt},        // the path is no disk word there
      {{"disk.img"}, 0, std::nullopt},
      {{"PM"}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(DiskWordArgument(c.arguments), c.disk_word);
    std::vector<std::string> arguments = c.arguments;
    EXPECT_EQ(TakeDiskPath(arguments), c.path);
    std::vector<std::string> expected = c.arguments;
    if (c.path) expected[*c.disk_word] = "1";
    EXPECT_EQ(arguments, expected);
  }
}

}  // namespace
}  // namespace zandrel
