// Image files for the machine's tests: every written sector tells its own LBA.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine.h"

namespace zandrel {

// The bytes of sector `lba` in the test images: its LBA in the first eight bytes
// (little-endian), then a pattern that differs from one sector to the next.
inline std::vector<std::uint8_t> SectorBytes(std::uint64_t lba) {
  std::vector<std::uint8_t> bytes(kSectorSize);
  for (std::size_t i = 0; i < kSectorSize; ++i) bytes[i] = static_cast<std::uint8_t>(lba * 7 + i);
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(lba >> (8 * i));
  return bytes;
}

// A file `folder`/`name` of `bytes` bytes (sparse), with SectorBytes at every LBA of `sectors`.
inline std::string MakeImage(const std::string& folder, const std::string& name,
                             std::uint64_t bytes, const std::vector<std::uint64_t>& sectors = {}) {
  const std::string path = folder + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
  for (const std::uint64_t lba : sectors) {
    const std::vector<std::uint8_t> data = SectorBytes(lba);
    EXPECT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(lba * kSectorSize)),
              static_cast<ssize_t>(kSectorSize));
  }
  ::close(fd);
  return path;
}

// A file of `count` sectors, every one written.
inline std::string MakeFullImage(const std::string& folder, const std::string& name,
                                 std::uint64_t count) {
  std::vector<std::uint64_t> all(count);
  for (std::uint64_t i = 0; i < count; ++i) all[i] = i;
  return MakeImage(folder, name, count * kSectorSize, all);
}

// A fixture with a fresh temporary folder for its images, removed afterwards.
class ImageFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "zandrel_images_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string MakeImage(const std::string& name, std::uint64_t bytes,
                        const std::vector<std::uint64_t>& sectors = {}) const {
    return zandrel::MakeImage(folder_, name, bytes, sectors);
  }
  std::string MakeFullImage(const std::string& name, std::uint64_t count) const {
    return zandrel::MakeFullImage(folder_, name, count);
  }

  std::string folder_;
};

}  // namespace zandrel
