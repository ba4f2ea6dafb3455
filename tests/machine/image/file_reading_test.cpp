// Reading a stretch of a file: what a short read and a failed one say.
#include "machine/image/file_reading.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sector_images.h"

namespace zandrel {
namespace {

class FileReadingTest : public ImageFolderTest {};

// Ten sectors and half of one more: whole reads, a read that the end cuts short, reads at and
// past the end, and an offset past what the kernel can address, which counts as the end.
TEST_F(FileReadingTest, AShortReadWithoutAnErrorIsTheEndOfTheFile) {
  const int fd = ::open(MakeImage("disk", 10 * kSectorSize + 256, {3}).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::size_t bytes;
  };
  for (const Case& c : {Case{0, 10 * kSectorSize, 10 * kSectorSize},
                        Case{9 * kSectorSize, 2 * kSectorSize, kSectorSize + 256},
                        Case{10 * kSectorSize + 256, kSectorSize, 0},
                        Case{100 * kSectorSize, kSectorSize, 0},
                        Case{std::uint64_t{1} << 63, kSectorSize, 0}}) {
    SCOPED_TRACE(c.offset);
    std::vector<std::uint8_t> out(c.size);
    const FileRead got = ReadAt(fd, c.offset, out);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_EQ(got.error, 0);
  }
  // The bytes are the file's: sector 3 as the image wrote it.
  std::vector<std::uint8_t> sector(kSectorSize);
  ASSERT_EQ(ReadAt(fd, 3 * kSectorSize, sector).bytes, kSectorSize);
  EXPECT_EQ(sector, SectorBytes(3));
  ::close(fd);
}

TEST_F(FileReadingTest, AFailedReadSaysWhy) {
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  std::vector<std::uint8_t> out(kSectorSize);
  const FileRead got = ReadAt(folder, 0, out);
  EXPECT_EQ(got.bytes, 0u);
  EXPECT_EQ(got.error, EISDIR);
  ::close(folder);
}

}  // namespace
}  // namespace zandrel
