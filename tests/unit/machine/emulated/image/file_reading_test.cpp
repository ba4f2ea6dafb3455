// Reading a stretch of a file: what a short read and a failed one say.
#include "machine/emulated/image/file_reading.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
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

// An image opened at ten sectors and 256 bytes, sector 9 written: its last sector is the
// file's 256 bytes and 256 zeros, also when the file has since shrunk into that sector; a file
// that has shrunk to before it ends where it ends. The same one sector at a time.
TEST_F(FileReadingTest, AnImagesPartialLastSectorEndsInZeros) {
  const std::uint64_t opened = 10 * kSectorSize + 256;
  const std::string path = MakeImage("partial", opened, {9});
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct Case {
    std::uint64_t file_bytes;  // the file's size at the read
    std::uint64_t offset;
    std::size_t size;
    std::size_t bytes;
  };
  for (const Case& c : {Case{opened, 9 * kSectorSize, 4 * kSectorSize, 2 * kSectorSize},
                        Case{opened, 10 * kSectorSize + 256, kSectorSize, 256},
                        Case{opened, 11 * kSectorSize, kSectorSize, 0},
                        Case{10 * kSectorSize + 100, 10 * kSectorSize, kSectorSize, kSectorSize},
                        Case{10 * kSectorSize, 9 * kSectorSize, 2 * kSectorSize, kSectorSize},
                        Case{9 * kSectorSize + 100, 9 * kSectorSize, 2 * kSectorSize, 100}}) {
    SCOPED_TRACE(std::to_string(c.file_bytes) + " bytes, at " + std::to_string(c.offset));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.file_bytes)), 0);
    std::vector<std::uint8_t> out(c.size, 0xEE);
    const FileRead got = ReadImageAt(fd, opened, c.offset, out);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_EQ(got.error, 0);
    // Sector 9's bytes where the file still holds them; zeros everywhere else.
    const std::vector<std::uint8_t> nine = SectorBytes(9);
    for (std::size_t i = 0; i < got.bytes; ++i) {
      const std::uint64_t at = c.offset + i;
      const bool written = at / kSectorSize == 9 && at < c.file_bytes;
      ASSERT_EQ(out[i], written ? nine[at % kSectorSize] : 0) << "byte " << at;
    }
  }
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(opened)), 0);
  std::vector<std::uint8_t> three(3 * kSectorSize);
  EXPECT_EQ(ReadSectorsOneByOne(fd, opened, 8 * kSectorSize, three), 3 * kSectorSize);
  EXPECT_EQ(ReadSectorsOneByOne(fd, 0, 8 * kSectorSize, three), 2 * kSectorSize);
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
