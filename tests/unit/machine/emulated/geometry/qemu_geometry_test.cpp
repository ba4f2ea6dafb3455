// The geometry QEMU guesses from a disk's partition table and the logical geometry SeaBIOS
// makes of it: the measured cases of FreeDOS under QEMU and the edges of every rule.
#include "machine/emulated/geometry/qemu_geometry.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

constexpr std::uint64_t kMiB = 2048;  // sectors

// One partition table entry: its sector count and its end head and end sector byte.
struct Entry {
  std::uint32_t count = 0;
  std::uint8_t end_head = 0;
  std::uint8_t end_sector = 0;  // bits 6-7 are cylinder bits and must not count
};

// A first sector whose table holds `entries` (at most four), with 55h AAh when `signed_`.
std::array<std::uint8_t, 512> Table(const std::vector<Entry>& entries, bool signed_ = true) {
  std::array<std::uint8_t, 512> sector{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 0x1BE + 16 * i;
    sector[at + 4] = 0x83;
    sector[at + 5] = entries[i].end_head;
    sector[at + 6] = entries[i].end_sector;
    sector[at + 7] = 0xFF;
    for (int b = 0; b < 4; ++b) {
      sector[at + 12 + b] = static_cast<std::uint8_t>(entries[i].count >> (8 * b));
    }
  }
  if (signed_) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
  }
  return sector;
}

const char* Name(BiosTranslation t) {
  switch (t) {
    case BiosTranslation::kNone: return "none";
    case BiosTranslation::kLba: return "LBA";
    case BiosTranslation::kLarge: return "LARGE";
  }
  return "?";
}

struct Case {
  std::string label;
  std::uint64_t sectors;
  std::array<std::uint8_t, 512> first;
  bool readable;  // false: sector 0 cannot be read
  ChsGeometry physical;
  BiosTranslation translation;
  ChsGeometry logical;
};

// Expected values worked out by hand from the rules, not taken from the code.
TEST(QemuGeometryTest, GuessesThePhysicalGeometryAndTheTranslation) {
  const Entry sfdisk{1000, 254, 0xFF};  // a current tool's 255 heads, 63 sectors, cylinder capped
  const Case cases[] = {
      // The measured rows: util-linux's dos+bsd.img (entries end at head 7, sector 32).
      {"dos+bsd in 20160 sectors (20 cylinders of 16/63)", 20160, Table({{7648, 7, 32}}), true,
       {78, 8, 32}, BiosTranslation::kNone, {78, 8, 32}},
      {"dos+bsd, 10 MiB", 10 * kMiB, Table({{7648, 7, 32}}), true,
       {80, 8, 32}, BiosTranslation::kNone, {80, 8, 32}},
      {"512 MiB by sfdisk", 512 * kMiB, Table({sfdisk}), true,
       {1040, 16, 63}, BiosTranslation::kLarge, {520, 32, 63}},
      {"1 GiB by sfdisk", 1024 * kMiB, Table({sfdisk}), true,
       {2080, 16, 63}, BiosTranslation::kLarge, {520, 64, 63}},
      {"2 GiB by sfdisk", 2048 * kMiB, Table({sfdisk}), true,
       {4161, 16, 63}, BiosTranslation::kLarge, {520, 128, 63}},
      {"8 GiB by sfdisk", 8192 * kMiB, Table({sfdisk}), true,
       {16383, 16, 63}, BiosTranslation::kLba, {1024, 255, 63}},
      // No guess: the geometry by size, untranslated while it fits 1024/16/63.
      {"no 55AAh", 512 * kMiB, Table({sfdisk}, false), true,
       {1040, 16, 63}, BiosTranslation::kLba, {1024, 16, 63}},
      {"empty table", 64 * kMiB, Table({}), true,
       {130, 16, 63}, BiosTranslation::kNone, {130, 16, 63}},
      {"1024 cylinders by size", 1024 * 1008, Table({}), true,
       {1024, 16, 63}, BiosTranslation::kNone, {1024, 16, 63}},
      {"1025 cylinders by size", 1025 * 1008, Table({}), true,
       {1025, 16, 63}, BiosTranslation::kLba, {1024, 16, 63}},
      {"sector 0 unreadable", 512 * kMiB, Table({sfdisk}), false,
       {1040, 16, 63}, BiosTranslation::kLba, {1024, 16, 63}},
      {"tiny disk: cylinders held at 2", 100, Table({}), true,
       {2, 16, 63}, BiosTranslation::kNone, {2, 16, 63}},
      // Entries that give no guess, and the next entry that does.
      {"end head 0", 64 * kMiB, Table({{1000, 0, 32}}), true,
       {130, 16, 63}, BiosTranslation::kNone, {130, 16, 63}},
      {"sector count 0", 64 * kMiB, Table({{0, 7, 32}}), true,
       {130, 16, 63}, BiosTranslation::kNone, {130, 16, 63}},
      {"end sector 0 (cylinder bits only)", 64 * kMiB, Table({{1000, 7, 0xC0}}), true,
       {130, 16, 63}, BiosTranslation::kNone, {130, 16, 63}},
      {"end sector 0, then an entry that guesses", 64 * kMiB,
       Table({{1000, 7, 0xC0}, {0, 3, 16}, {1000, 3, 0xD0}}), true,
       {2048, 4, 16}, BiosTranslation::kNone, {1024, 4, 16}},
      {"first usable entry wins", 64 * kMiB, Table({{1000, 7, 32}, {1000, 254, 63}}), true,
       {512, 8, 32}, BiosTranslation::kNone, {512, 8, 32}},
      {"cylinders 0", 16065 - 1, Table({sfdisk}), true,
       {15, 16, 63}, BiosTranslation::kNone, {15, 16, 63}},
      {"cylinders 1", 16065, Table({sfdisk}), true,
       {15, 16, 63}, BiosTranslation::kLarge, {15, 16, 63}},
      {"cylinders 16383", 16383 * 2, Table({{1000, 1, 1}}), true,
       {16383, 2, 1}, BiosTranslation::kNone, {1024, 2, 1}},
      {"cylinders over 16383", 16384 * 2, Table({{1000, 1, 1}}), true,
       {32, 16, 63}, BiosTranslation::kNone, {32, 16, 63}},
      // LARGE up to physical cylinders x heads of 131072, LBA beyond.
      {"cylinders x heads 131072", 8192 * 1008, Table({sfdisk}), true,
       {8192, 16, 63}, BiosTranslation::kLarge, {1024, 128, 63}},
      {"cylinders x heads 131088", 8193 * 1008, Table({sfdisk}), true,
       {8193, 16, 63}, BiosTranslation::kLba, {1024, 128, 63}},
      {"guess of 17 heads", 64 * kMiB, Table({{1000, 16, 63}}), true,
       {130, 16, 63}, BiosTranslation::kLarge, {130, 16, 63}},
      {"guess of 16 heads", 64 * kMiB, Table({{1000, 15, 63}}), true,
       {130, 16, 63}, BiosTranslation::kNone, {130, 16, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::span<const std::uint8_t> first =
        c.readable ? std::span<const std::uint8_t>(c.first) : std::span<const std::uint8_t>();
    const QemuGeometry got = GuessQemuGeometry(first, c.sectors);
    EXPECT_EQ(got.physical.cylinders, c.physical.cylinders);
    EXPECT_EQ(got.physical.heads, c.physical.heads);
    EXPECT_EQ(got.physical.sectors, c.physical.sectors);
    EXPECT_STREQ(Name(got.translation), Name(c.translation));
    const ChsGeometry logical = BiosLogicalGeometry(got, c.sectors);
    EXPECT_EQ(logical.cylinders, c.logical.cylinders);
    EXPECT_EQ(logical.heads, c.logical.heads);
    EXPECT_EQ(logical.sectors, c.logical.sectors);
  }
}

// LARGE stops doubling as soon as the heads pass 127, and the cylinders are then clipped.
TEST(QemuGeometryTest, LargeStopsPast127HeadsAndClipsTo1024Cylinders) {
  const ChsGeometry logical =
      BiosLogicalGeometry({{16383, 16, 63}, BiosTranslation::kLarge}, 16383 * 1008);
  EXPECT_EQ(logical.cylinders, 1024u);  // 16383 -> 8191 -> 4095 -> 2047, heads 128, then 1024
  EXPECT_EQ(logical.heads, 128u);
  EXPECT_EQ(logical.sectors, 63u);
  const ChsGeometry none = BiosLogicalGeometry({{2000, 15, 17}, BiosTranslation::kNone}, 510000);
  EXPECT_EQ(none.cylinders, 1024u);
  EXPECT_EQ(none.heads, 15u);
  EXPECT_EQ(none.sectors, 17u);
}

}  // namespace
}  // namespace zandrel
