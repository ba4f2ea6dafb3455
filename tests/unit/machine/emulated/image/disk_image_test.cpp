// The read-only sector source: sizes, reads through and around the block buffer, failures.
#include "machine/emulated/image/disk_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sector_images.h"

namespace zandrel {
namespace {

class DiskImageTest : public ImageFolderTest {
 protected:
  static std::unique_ptr<DiskImage> OpenOrFail(const std::string& path) {
    Parsed<std::unique_ptr<DiskImage>> image = DiskImage::Open(path);
    EXPECT_TRUE(image) << image.error;
    return image ? std::move(*image.value) : nullptr;
  }

  // Whether every sector of the run was read.
  static bool ReadsAll(DiskImage& image, std::uint64_t lba, std::uint32_t count,
                       std::span<std::uint8_t> out) {
    return image.ReadUpTo(lba, count, out) == SectorsRead{count, ReadStop::kNone};
  }

  // Where a read that lets the image keep the run leaves it, or nullptr when the image copied
  // it (into a scratch buffer) or could not read it all; a run left in place leaves the
  // buffer as it was.
  static const std::uint8_t* Held(DiskImage& image, std::uint64_t lba, std::uint32_t count) {
    std::vector<std::uint8_t> out(std::size_t{count} * kSectorSize, 0xEE);
    const SectorsRead got = image.ReadUpTo(lba, count, out, Copy::kWhereNeeded);
    if (got.held == nullptr) return nullptr;
    EXPECT_EQ(got, (SectorsRead{count, ReadStop::kNone, got.held}));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
    return got.held;
  }

  // Whether `out` holds sectors first, first + 1, ... as the images write them.
  static bool HoldsSectors(const std::vector<std::uint8_t>& out, std::uint64_t first) {
    for (std::size_t i = 0; i < out.size() / kSectorSize; ++i) {
      const std::vector<std::uint8_t> want = SectorBytes(first + i);
      if (!std::equal(want.begin(), want.end(), out.begin() + i * kSectorSize)) return false;
    }
    return true;
  }
};

// A partial last sector counts, as QEMU counts it.
TEST_F(DiskImageTest, CountsTheSectorsOfTheFileRoundedUp) {
  EXPECT_EQ(OpenOrFail(MakeImage("a", 1024 * 1024 + 511, {}))->SectorCount(), 2049u);
  EXPECT_EQ(OpenOrFail(MakeImage("b", 512, {}))->SectorCount(), 1u);
  EXPECT_EQ(OpenOrFail(MakeImage("d", 513, {}))->SectorCount(), 2u);
  const std::uint64_t huge = (std::uint64_t{1} << 32) + 5;
  EXPECT_EQ(OpenOrFail(MakeImage("c", huge * kSectorSize, {}))->SectorCount(), huge);
}

TEST_F(DiskImageTest, RefusesWhatCannotServeAsADisk) {
  for (const std::string& path : {folder_ + "/missing", folder_}) {
    SCOPED_TRACE(path);
    const Parsed<std::unique_ptr<DiskImage>> image = DiskImage::Open(path);
    EXPECT_FALSE(image);
    EXPECT_FALSE(image.error.empty());
  }
}

// An image of less than one sector has nothing to search: it is no disk.
TEST_F(DiskImageTest, RefusesAnImageSmallerThanOneSector) {
  for (const std::size_t bytes : {0, 1, 511}) {
    SCOPED_TRACE(bytes);
    const Parsed<std::unique_ptr<DiskImage>> image =
        DiskImage::Open(MakeImage("small" + std::to_string(bytes), bytes, {}));
    EXPECT_FALSE(image);
    EXPECT_EQ(image.error, "it holds " + std::to_string(bytes) + " bytes, less than one sector");
  }
}

// A window presents the file from its `from` on, as sector 0, for at most `sectors`; a run cut
// by the window's end is copied and ends as at the disk's end; a window past the file's end is
// no disk.
TEST_F(DiskImageTest, AWindowPresentsItsPartOfTheFile) {
  const std::string path = MakeFullImage("window", 100);
  Parsed<std::unique_ptr<DiskImage>> opened = DiskImage::Open(path, nullptr, DiskWindow{40, 20});
  ASSERT_TRUE(opened) << opened.error;
  DiskImage& image = **opened.value;
  EXPECT_EQ(image.SectorCount(), 20u);
  std::vector<std::uint8_t> out(4 * kSectorSize);
  ASSERT_TRUE(ReadsAll(image, 0, 4, out));
  EXPECT_TRUE(HoldsSectors(out, 40));
  std::fill(out.begin(), out.end(), 0xEE);
  const SectorsRead cut = image.ReadUpTo(18, 4, out, Copy::kWhereNeeded);
  EXPECT_EQ(cut, (SectorsRead{2, ReadStop::kEnd}));
  EXPECT_TRUE(HoldsSectors(std::vector<std::uint8_t>(out.begin(), out.begin() + 2 * kSectorSize), 58));
  EXPECT_EQ(image.ReadUpTo(20, 1, std::span(out).first(kSectorSize)), (SectorsRead{0, ReadStop::kEnd}));

  EXPECT_EQ(OpenOrFail(path)->SectorCount(), 100u);
  const Parsed<std::unique_ptr<DiskImage>> past = DiskImage::Open(path, nullptr, DiskWindow{100, 0});
  EXPECT_FALSE(past);
  EXPECT_EQ(past.error, "it holds 100 sectors, none from LBA 100 on");
}

TEST_F(DiskImageTest, AscendingScanReadsEverySectorAcrossBlockEnds) {
  const std::uint64_t count = 5000;  // more than nine 256 KiB blocks, not a multiple of 8
  std::unique_ptr<DiskImage> image = OpenOrFail(MakeFullImage("scan", count));
  std::vector<std::uint8_t> out(8 * kSectorSize);
  std::uint64_t lba = 0;
  for (; lba + 8 <= count; lba += 8) {
    ASSERT_TRUE(ReadsAll(*image, lba, 8, out)) << lba;
    ASSERT_TRUE(HoldsSectors(out, lba)) << lba;
  }
  // A run that straddles a block's end, a backward step, the last sector, and a run
  // larger than one block.
  for (const std::uint64_t at : {508u, 511u, 2044u, 2047u, 100u, 4999u}) {
    std::vector<std::uint8_t> one(kSectorSize * (at == 4999 ? 1 : 8));
    ASSERT_TRUE(ReadsAll(*image, at, static_cast<std::uint32_t>(one.size() / kSectorSize), one)) << at;
    EXPECT_TRUE(HoldsSectors(one, at)) << at;
  }
  std::vector<std::uint8_t> big(3000 * kSectorSize);
  ASSERT_TRUE(ReadsAll(*image, 1000, 3000, big));
  EXPECT_TRUE(HoldsSectors(big, 1000));
}

TEST_F(DiskImageTest, ReadsPastTheEndFail) {
  std::unique_ptr<DiskImage> image = OpenOrFail(MakeFullImage("end", 100));
  std::vector<std::uint8_t> two(2 * kSectorSize);
  EXPECT_EQ(image->ReadUpTo(99, 2, two), (SectorsRead{1, ReadStop::kEnd}));
  EXPECT_EQ(image->ReadUpTo(100, 2, two), (SectorsRead{0, ReadStop::kEnd}));
  EXPECT_EQ(image->ReadUpTo(UINT64_MAX - 1, 2, two), (SectorsRead{0, ReadStop::kEnd}));
  EXPECT_EQ(image->ReadUpTo(std::uint64_t{1} << 60, 2, two), (SectorsRead{0, ReadStop::kEnd}));
  EXPECT_EQ(image->ReadUpTo(98, 2, two), (SectorsRead{2, ReadStop::kNone}));
  // A buffer whose size is not count * 512 is refused.
  EXPECT_EQ(image->ReadUpTo(0, 1, two), (SectorsRead{0, ReadStop::kReadError}));
}

// 999 sectors and 100 bytes: the last sector holds the file's 100 bytes, then zeros, whether it
// is read from a block, lent from one, or read with a run larger than a block; nothing lies
// past it.
TEST_F(DiskImageTest, APartialLastSectorReadsAsZerosPastTheFile) {
  const std::string path = MakeFullImage("partial", 1000);
  ASSERT_EQ(::truncate(path.c_str(), 999 * kSectorSize + 100), 0);
  std::vector<std::uint8_t> last = SectorBytes(999);
  std::fill(last.begin() + 100, last.end(), 0);
  const auto ends_with_last = [&last](const std::uint8_t* bytes, std::size_t sectors) {
    return std::equal(last.begin(), last.end(), bytes + (sectors - 1) * kSectorSize);
  };

  std::unique_ptr<DiskImage> image = OpenOrFail(path);
  EXPECT_EQ(image->SectorCount(), 1000u);
  std::vector<std::uint8_t> eight(8 * kSectorSize);
  ASSERT_TRUE(ReadsAll(*image, 992, 8, eight));
  EXPECT_TRUE(
      HoldsSectors(std::vector<std::uint8_t>(eight.begin(), eight.end() - kSectorSize), 992));
  EXPECT_TRUE(ends_with_last(eight.data(), 8));
  const std::uint8_t* lent = Held(*image, 992, 8);
  ASSERT_NE(lent, nullptr);
  EXPECT_TRUE(ends_with_last(lent, 8));
  EXPECT_EQ(image->ReadUpTo(999, 2, std::span(eight).first(2 * kSectorSize)),
            (SectorsRead{1, ReadStop::kEnd}));

  std::unique_ptr<DiskImage> fresh = OpenOrFail(path);
  std::vector<std::uint8_t> big(600 * kSectorSize);
  ASSERT_TRUE(ReadsAll(*fresh, 400, 600, big));
  EXPECT_TRUE(HoldsSectors(std::vector<std::uint8_t>(big.begin(), big.end() - kSectorSize), 400));
  EXPECT_TRUE(ends_with_last(big.data(), 600));
}

// The image shrinks after it was opened but before the first read: the end is met inside a
// block and remembered, and what lies before it is still served.
TEST_F(DiskImageTest, AnImageThatShrinksFailsBeyondItsNewEnd) {
  const std::string path = MakeFullImage("shrink", 6000);
  std::unique_ptr<DiskImage> image = OpenOrFail(path);
  std::vector<std::uint8_t> out(8 * kSectorSize);
  ASSERT_EQ(::truncate(path.c_str(), 3072 * kSectorSize), 0);
  EXPECT_EQ(image->SectorCount(), 6000u);  // the size when opened
  EXPECT_TRUE(ReadsAll(*image, 0, 8, out));
  EXPECT_TRUE(ReadsAll(*image, 2048, 8, out));
  EXPECT_TRUE(HoldsSectors(out, 2048));
  EXPECT_EQ(image->ReadUpTo(3068, 8, out), (SectorsRead{4, ReadStop::kEnd}));  // half is gone
  EXPECT_EQ(image->ReadUpTo(4096, 8, out), (SectorsRead{0, ReadStop::kEnd}));
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  EXPECT_EQ(image->ReadUpTo(5000, 8, out), (SectorsRead{0, ReadStop::kEnd}));
}

// Lent bytes stay where they are while reads outside their block refill the other block,
// ahead and back; with one block the first refill would have overwritten them.
TEST_F(DiskImageTest, ALentRunOutlivesTheRefillsOfReadsOutsideItsBlock) {
  std::unique_ptr<DiskImage> image = OpenOrFail(MakeFullImage("lend", 4096));
  const std::uint8_t* lent = Held(*image, 16, 8);
  ASSERT_NE(lent, nullptr);
  const std::vector<std::uint8_t> want(lent, lent + 8 * kSectorSize);
  ASSERT_TRUE(HoldsSectors(want, 16));
  std::vector<std::uint8_t> out(8 * kSectorSize);
  for (const std::uint64_t at : {600u, 1300u, 2000u, 14u, 3000u, 520u}) {
    ASSERT_TRUE(ReadsAll(*image, at, 8, out)) << at;
    ASSERT_TRUE(HoldsSectors(out, at)) << at;
    ASSERT_TRUE(std::equal(want.begin(), want.end(), lent)) << "after the read at " << at;
  }
  // The next lend may take the other block; the one lent before it then stays.
  const std::uint8_t* next = Held(*image, 3008, 8);
  ASSERT_NE(next, nullptr);
  const std::vector<std::uint8_t> next_want(next, next + 8 * kSectorSize);
  ASSERT_TRUE(HoldsSectors(next_want, 3008));
  ASSERT_TRUE(ReadsAll(*image, 3600, 8, out));
  EXPECT_TRUE(std::equal(next_want.begin(), next_want.end(), next));
}

// Only a whole run that a block serves is left in place; the rest is copied as before.
TEST_F(DiskImageTest, LendsOnlyRunsThatABlockServes) {
  std::unique_ptr<DiskImage> image = OpenOrFail(MakeFullImage("lend-not", 2000));
  EXPECT_EQ(Held(*image, 0, 600), nullptr);   // larger than a block
  EXPECT_EQ(Held(*image, 0, 0), nullptr);
  ASSERT_NE(Held(*image, 1200, 8), nullptr);
  EXPECT_EQ(Held(*image, 1999, 2), nullptr);  // past the end
  EXPECT_EQ(Held(*image, 100, 8), nullptr);   // a look back behind both blocks
  std::vector<std::uint8_t> copied(8 * kSectorSize);
  ASSERT_EQ(image->ReadUpTo(100, 8, copied, Copy::kWhereNeeded), (SectorsRead{8, ReadStop::kNone}));
  EXPECT_TRUE(HoldsSectors(copied, 100));
  const std::uint8_t* last = Held(*image, 1992, 8);
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(HoldsSectors(std::vector<std::uint8_t>(last, last + 8 * kSectorSize), 1992));
}

TEST_F(DiskImageTest, ReadsBeyondTwoToTheThirtyTwoSectors) {
  const std::uint64_t last = (std::uint64_t{1} << 32) + 4;
  std::unique_ptr<DiskImage> image =
      OpenOrFail(MakeImage("sparse", (last + 1) * kSectorSize, {last - 1, last}));
  std::vector<std::uint8_t> out(2 * kSectorSize);
  ASSERT_TRUE(ReadsAll(*image, last - 1, 2, out));
  EXPECT_TRUE(HoldsSectors(out, last - 1));
  EXPECT_EQ(image->ReadUpTo(last, 2, out), (SectorsRead{1, ReadStop::kEnd}));
}

}  // namespace
}  // namespace zandrel

namespace zandrel {
namespace {

// The block buffer must never serve a wrong sector, whatever the order of the requests: runs
// that go on, look back, jump ahead, jump back, and cross block ends.
TEST_F(DiskImageTest, BlockBufferServesTheRightSectorsInAnyOrder) {
  constexpr std::uint64_t kSectors = 12 * 2048 + 100;  // four dozen blocks and a bit
  std::unique_ptr<DiskImage> image = OpenOrFail(MakeFullImage("order", kSectors));
  ASSERT_NE(image, nullptr);
  std::mt19937_64 random(7);
  std::uint64_t lba = 0;
  for (int step = 0; step < 5000; ++step) {
    const int kind = static_cast<int>(random() % 10);
    std::uint32_t count = 1 + static_cast<std::uint32_t>(random() % 8);
    if (kind < 6) {
      lba += 8;                               // a scan going on
    } else if (kind == 6) {
      lba = lba >= 2 ? lba - 2 : 0;           // a superblock's look back
      count = 3;
    } else if (kind == 7) {
      lba += random() % 5000;                 // a jump ahead
    } else if (kind == 8) {
      lba = random() % kSectors;              // anywhere
    } else {
      count = 2048 + static_cast<std::uint32_t>(random() % 100);  // more than a block
    }
    if (lba >= kSectors) lba %= kSectors;
    std::vector<std::uint8_t> out(std::size_t{count} * kSectorSize);
    const bool inside = lba + count <= kSectors;
    ASSERT_EQ(ReadsAll(*image, lba, count, out), inside) << "step " << step << " lba " << lba;
    if (inside) {
      ASSERT_TRUE(HoldsSectors(out, lba)) << "step " << step << " lba " << lba;
    }
  }
}

}  // namespace
}  // namespace zandrel
