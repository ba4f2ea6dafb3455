// Reading sectors again, a logical block at a time past the page cache, up to the first that
// fails: how many it says were read.
#include "machine/emulated/image/direct_reread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sector_images.h"

namespace zandrel {
namespace {

class DirectRereadTest : public ImageFolderTest {};

// Ten sectors of 512-byte logical blocks: whatever the file system answers to a read past its
// page cache (done, or refused and then read one by one through it), the sectors are the
// file's and a run stops at its end.
TEST_F(DirectRereadTest, ReadsUpToTheFirstSectorThatFails) {
  const int fd = ::open(MakeFullImage("disk", 10).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::ostringstream notes;
  DirectRereader reread(fd, kSectorSize, "disk", &notes);
  struct Case {
    std::uint64_t lba;
    std::uint32_t count;
    std::uint32_t read;
  };
  for (const Case& c : {Case{0, 10, 10}, Case{3, 4, 4}, Case{8, 4, 2}, Case{10, 1, 0},
                        Case{9, 1, 1}}) {
    SCOPED_TRACE(c.lba);
    std::vector<std::uint8_t> out(std::size_t{c.count} * kSectorSize);
    ASSERT_EQ(reread.ReadUpTo(c.lba, c.count, out), c.read);
    for (std::uint32_t i = 0; i < c.read; ++i) {
      const std::vector<std::uint8_t> want = SectorBytes(c.lba + i);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + i * kSectorSize)) << i;
    }
  }
  // A note, if any, is one line, once.
  const std::string text = notes.str();
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 1);
  ::close(fd);
}

}  // namespace
}  // namespace zandrel
