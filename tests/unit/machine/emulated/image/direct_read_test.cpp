// Reading past the page cache on the descriptor the disk is open on.
#include "machine/emulated/image/direct_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sector_images.h"
#include "tests/support/required.h"

namespace zandrel {
namespace {

class DirectReadTest : public ImageFolderTest {
 protected:
  static constexpr std::size_t kBlock = 4096;
  struct AlignedDelete {
    void operator()(std::uint8_t* bytes) const {
      ::operator delete[](bytes, std::align_val_t{kBlock});
    }
  };
  std::unique_ptr<std::uint8_t[], AlignedDelete> buffer_{
      static_cast<std::uint8_t*>(::operator new[](kBlock, std::align_val_t{kBlock}))};
  std::span<std::uint8_t> Buffer() { return {buffer_.get(), kBlock}; }
};

// The read gives the device's bytes, and leaves the open description's flags as they were,
// whatever its outcome: the buffered reads that follow on it must not turn direct.
TEST_F(DirectReadTest, ReadsTheBlockAndLeavesTheFlagsAsTheyWere) {
  const int fd = ::open(MakeFullImage("disk", 64).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int flags = ::fcntl(fd, F_GETFL);
  const DirectRead read = ReadPastPageCache(fd, 2 * kBlock, Buffer());
  if (read == DirectRead::kRefused) {
    ZANDREL_SKIP_UNLESS_REQUIRED("the test folder's file system has no direct reads");
  }
  ASSERT_EQ(read, DirectRead::kDone);
  for (std::uint64_t lba = 16; lba < 24; ++lba) {
    const std::vector<std::uint8_t> want = SectorBytes(lba);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer_.get() + (lba - 16) * kSectorSize))
        << lba;
  }
  EXPECT_EQ(::fcntl(fd, F_GETFL), flags);
  // Past the end: the read fails, and the flags are still as they were.
  EXPECT_EQ(ReadPastPageCache(fd, 64 * kSectorSize, Buffer()), DirectRead::kFailed);
  EXPECT_EQ(::fcntl(fd, F_GETFL), flags);
  // A buffered read of one unaligned sector still works on the descriptor.
  std::uint8_t sector[kSectorSize + 1];
  EXPECT_EQ(::pread(fd, sector + 1, kSectorSize, 3 * kSectorSize),
            static_cast<ssize_t>(kSectorSize));
  ::close(fd);
}

// A file with no direct path (the kernel refuses the flag) says so, and keeps its flags.
TEST_F(DirectReadTest, AFileWithoutDirectReadsRefuses) {
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int flags = ::fcntl(fd, F_GETFL);
  EXPECT_EQ(ReadPastPageCache(fd, 0, Buffer()), DirectRead::kRefused);
  EXPECT_EQ(::fcntl(fd, F_GETFL), flags);
  ::close(fd);
}

}  // namespace
}  // namespace zandrel
