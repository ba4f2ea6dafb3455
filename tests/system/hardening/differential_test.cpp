// Random images, seeded, with disklabels and UFS1 superblocks planted where they are easy and
// hard to find; what zandrel reports must be what a plain search of the image file finds, and
// its notes on standard error those of the magics it finds in big-endian order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"

namespace zandrel::hardening {
namespace {

namespace fs = std::filesystem;
using e2e::Placement;
using e2e::RunResult;

constexpr std::size_t kSector = 512;

std::uint32_t Load32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// What a search found: the LBAs of the label sectors, and of the third sectors of the
// superblocks listed in full and as copies, each in scan order; and the closing.
struct Findings {
  std::vector<std::int64_t> labels;
  std::vector<std::int64_t> superblocks;
  std::vector<std::int64_t> copies;
  bool unreadable = false;
  std::string notes;  // standard error
  bool operator==(const Findings&) const = default;
};

void PrintTo(const Findings& findings, std::ostream* os) {
  *os << "labels " << testing::PrintToString(findings.labels) << ", superblocks "
      << testing::PrintToString(findings.superblocks) << ", copies "
      << testing::PrintToString(findings.copies) << ", unreadable " << findings.unreadable
      << ", notes " << testing::PrintToString(findings.notes);
}

// The geometry the BIOS shows for an image of n sectors: the heads of its LBA translation,
// the cylinders of AH=08h (the last one kept back); with the extensions these are raised to
// the physical cylinders when heads and sectors agree, and to the extensions' total over
// heads and sectors when that total is a positive signed 32-bit number.
struct Geometry {
  std::int64_t cylinders, heads, sectors;
};
Geometry ChsGeometry(std::uint64_t n, bool extensions) {
  std::uint64_t heads = 255;
  std::uint64_t logical = 1024;
  if (n <= 63ULL * 255 * 1024) {
    const std::uint64_t q = n / 63;
    for (const std::uint64_t step : {16, 32, 64, 128}) {
      if (q / 1024 <= step) {
        heads = step;
        break;
      }
    }
    logical = std::min<std::uint64_t>(q / heads, 1024);
  }
  std::int64_t cylinders = std::max<std::int64_t>(static_cast<std::int64_t>(logical) - 1, 1);
  const auto physical =
      static_cast<std::int64_t>(std::clamp<std::uint64_t>(n / (16 * 63), 2, 16383));
  if (extensions && heads == 16 && cylinders < physical) cylinders = physical;
  if (extensions && n > 0 && n <= 0x7FFFFFFF) {
    cylinders = std::max(cylinders, static_cast<std::int64_t>(n / (heads * 63)));
  }
  return {cylinders, static_cast<std::int64_t>(heads), 63};
}

// The plain search: every LBA from 1 up to the last that the end guard lets the scan read,
// skipping those that cannot be read; the disk magic at a sector's start is a label; the
// FFS magic at byte 348 of a sector at LBA 18 or later makes it a candidate, whose three
// sectors (ending with it) must be readable; a candidate equal to the last candidate read
// that was not itself such a copy is a copy; any other becomes that last candidate and is
// listed in full when its fs_sbsize is 1 to 32767. The magics in big-endian order there are
// noted, each structure once: a label by its first 276 bytes, a superblock by its fs_id and
// fs_size (or its LBA, when its three sectors cannot be read).
Findings PlainSearch(const std::vector<std::uint8_t>& image, const std::vector<bool>& bad,
                     bool extensions) {
  const Geometry geometry = ChsGeometry(image.size() / kSector, extensions);
  const std::int64_t end = geometry.cylinders * geometry.heads * geometry.sectors;
  const auto readable = [&](std::int64_t lba) { return !bad[static_cast<std::size_t>(lba)]; };
  Findings found;
  std::vector<std::uint8_t> previous;
  std::set<std::string> noted;
  const auto bytes = [&](std::size_t at, std::size_t count) {
    return std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                       image.begin() + static_cast<std::ptrdiff_t>(at + count));
  };
  for (std::int64_t lba = 1; lba <= end - 3 && lba + 3000 <= end - 1; ++lba) {
    if (!readable(lba)) {
      found.unreadable = true;
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(lba) * kSector;
    if (Load32(image, at) == 0x82564557) found.labels.push_back(lba);
    if (Load32(image, at) == 0x57455682 && noted.insert("L" + bytes(at, 276)).second) {
      found.notes += "zandrel: LBA " + std::to_string(lba - 1) +
                     ": a big-endian disklabel (the report lists little-endian disklabels only)\n";
    }
    if (Load32(image, at + 348) == 0x54190100 && lba >= 18) {
      const bool whole = readable(lba - 2) && readable(lba - 1);
      const std::size_t sb = at - 2 * kSector;
      if (noted.insert(whole ? "S" + bytes(sb + 144, 8) + bytes(sb + 36, 4)
                             : "@" + std::to_string(lba)).second) {
        found.notes += "zandrel: LBA " + std::to_string(lba - 2) +
                       ": a big-endian UFS1 superblock (the report lists little-endian UFS1 "
                       "only)\n";
      }
    }
    if (Load32(image, at + 348) != 0x00011954 || lba < 18) continue;
    if (!readable(lba - 2) || !readable(lba - 1)) continue;
    const std::vector<std::uint8_t> candidate(
        image.begin() + static_cast<std::ptrdiff_t>(at - 2 * kSector),
        image.begin() + static_cast<std::ptrdiff_t>(at + kSector));
    if (candidate == previous) {
      found.copies.push_back(lba);
      continue;
    }
    previous = candidate;
    const auto sbsize = static_cast<std::int32_t>(Load32(candidate, 104));
    if (sbsize > 0 && sbsize < 32768) found.superblocks.push_back(lba);
  }
  return found;
}

// The findings of a report: label lines (their LBA column plus 1), superblock location and
// copy lines (their location plus 18), and the line about unreadable sectors. Everything
// after the table header is one of the report's known lines or a label block.
Findings ParseReport(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  Findings found;
  const auto header = std::find(lines.begin(), lines.end(), e2e::kTableHeader);
  EXPECT_NE(header, lines.end()) << out;
  enum { kBetween, kInLabel, kInSuperblock } state = kBetween;
  for (auto it = header == lines.end() ? header : header + 1; it != lines.end(); ++it) {
    const std::string& line = *it;
    if (line.empty()) {
      state = kBetween;
    } else if (state == kInLabel || state == kInSuperblock) {
      // A partition row or a superblock field.
    } else if (line.starts_with("Superblock location minus 16: ")) {
      found.superblocks.push_back(std::stoll(line.substr(30, 10)) + 18);
      state = kInSuperblock;
    } else if (line.starts_with("Location of similar minus 16: ")) {
      found.copies.push_back(std::stoll(line.substr(30, 10)) + 18);
    } else if (line.starts_with("     Searched ") || line == e2e::kNoLabels) {
    } else if (line == "There was sectors, which could not be read.") {
      found.unreadable = true;
    } else {
      EXPECT_EQ(line.size(), 58u) << "not a label line: " << line;
      if (line.size() != 58) continue;
      found.labels.push_back(std::stoll(line.substr(13, 9)) + 1);
      state = kInLabel;
    }
  }
  return found;
}

// A small generator whose sequence is the same with every standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // A number from low to high, both included.
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool OneIn(int n) { return Between(1, n) == 1; }

 private:
  std::mt19937_64 engine_;
};

image::SuperblockBytes RandomSuperblock(Random& random, std::int32_t sbsize) {
  image::Superblock superblock;
  superblock.fs_sblkno = static_cast<std::int32_t>(random.Between(0, 100));
  superblock.fs_time = static_cast<std::int32_t>(random.Between(-5, 2000000000));
  superblock.fs_size = static_cast<std::int32_t>(random.Between(-10, 2000000000));
  superblock.fs_bsize = static_cast<std::int32_t>(random.Between(0, 65536));
  superblock.fs_sbsize = sbsize;
  superblock.fs_fsmnt = random.OneIn(2) ? "" : "/m" + std::to_string(random.Between(0, 99999));
  return image::MakeSuperblock(superblock);
}

// An image of `sectors` sectors with things planted at random, the sectors given as bad,
// and the ZANDREL_DISK1 options that say so.
struct RandomDisk {
  std::vector<Placement> placements;
  std::vector<bool> bad;
  std::string options;
  bool extensions = true;
};

RandomDisk PlantAtRandom(Random& random, std::int64_t sectors) {
  RandomDisk disk;
  disk.bad.assign(static_cast<std::size_t>(sectors), false);
  std::vector<std::int64_t> bad_ends;  // the last sector of each bad range
  for (std::int64_t ranges = random.Between(0, 3); ranges > 0; --ranges) {
    const std::int64_t first = random.Between(0, sectors - 1);
    const std::int64_t last = std::min(sectors - 1, first + random.Between(0, 20));
    disk.options += (disk.options.empty() ? "bad=" : ":") + std::to_string(first) +
                    (last > first ? "-" + std::to_string(last) : "");
    for (std::int64_t lba = first; lba <= last; ++lba)
      disk.bad[static_cast<std::size_t>(lba)] = true;
    bad_ends.push_back(last);
  }
  const std::int64_t unscanned = sectors - (sectors / 1008) * 1008 + 3000;  // the tail never read
  std::vector<std::uint8_t> last_superblock;
  std::int64_t last_superblock_lba = 0;
  for (std::int64_t things = random.Between(5, 25); things > 0; --things) {
    // Where the superblock's first sector goes (its third sector is the candidate).
    std::int64_t first = random.Between(0, sectors - 3);
    std::int32_t sbsize = static_cast<std::int32_t>(random.Between(1, 32767));
    std::vector<std::uint8_t> bytes;
    switch (random.Between(0, 8)) {
      case 0: {  // a label, with a few partitions
        std::array<image::Partition, disklabel::kPartitions> entries{};
        for (auto& entry : entries) {
          if (random.OneIn(3)) {
            entry = {static_cast<std::uint32_t>(random.Between(1, 100000)),
                     static_cast<std::uint32_t>(random.Between(0, 100000)),
                     0,
                     static_cast<std::uint8_t>(random.Between(0, 20)),
                     0,
                     0};
          }
        }
        disk.placements.push_back(
            {static_cast<std::uint64_t>(random.Between(0, sectors - 1)),
             e2e::LabelSector("RND" + std::to_string(random.Between(0, 99999)), entries)});
        continue;
      }
      case 1:  // an exact copy of the superblock planted before, a little later on
        if (!last_superblock.empty()) {
          first = std::min(sectors - 3, last_superblock_lba + random.Between(3, 300));
          bytes = last_superblock;
        }
        break;
      case 2:  // fs_sbsize out of range
        sbsize = std::array<std::int32_t, 5>{0, -1, 32768, 100000, INT32_MIN}[random.Between(0, 4)];
        break;
      case 3:  // its first or second sector the last of a bad range
        if (!bad_ends.empty()) {
          first =
              std::clamp<std::int64_t>(bad_ends[static_cast<std::size_t>(random.Between(
                                           0, static_cast<std::int64_t>(bad_ends.size()) - 1))] -
                                           random.Between(0, 1),
                                       0, sectors - 3);
        }
        break;
      case 4:  // its third sector below LBA 18, or just at it
        first = random.Between(0, 17);
        break;
      case 5:  // in or near the tail the scan never reads
        first = random.Between(std::max<std::int64_t>(0, sectors - unscanned - 5), sectors - 3);
        break;
      case 6: {  // a sector that is both a label and a superblock's third sector
        const std::vector<std::uint8_t> label = e2e::LabelSector("BOTH");
        const auto superblock = RandomSuperblock(random, sbsize);
        bytes.assign(superblock.begin(), superblock.end());
        std::copy(label.begin(), label.begin() + disklabel::kLabelBytes, bytes.begin() + 2 * kSector);
        break;
      }
      case 7: {  // the magic numbers where they do not count: byte-swapped, or off by one
        std::vector<std::uint8_t> sector(kSector, 0);
        const std::size_t at = random.OneIn(2) ? 0 : 348;
        const std::array<std::uint8_t, 4> swapped =
            at == 0 ? std::array<std::uint8_t, 4>{0x82, 0x56, 0x45, 0x57}
                    : std::array<std::uint8_t, 4>{0x00, 0x01, 0x19, 0x54};
        std::copy(swapped.begin(), swapped.end(),
                  sector.begin() + static_cast<std::ptrdiff_t>(at + random.Between(0, 1)));
        disk.placements.push_back(
            {static_cast<std::uint64_t>(random.Between(0, sectors - 1)), sector});
        continue;
      }
      default:
        break;
    }
    if (bytes.empty()) {
      const auto superblock = RandomSuperblock(random, sbsize);
      bytes.assign(superblock.begin(), superblock.end());
    }
    disk.placements.push_back({static_cast<std::uint64_t>(first), bytes});
    last_superblock = bytes;
    last_superblock_lba = first;
  }
  if (random.OneIn(4)) {  // the CHS read too
    disk.extensions = false;
    disk.options += disk.options.empty() ? "noext" : ",noext";
  }
  return disk;
}

class DifferentialTest : public e2e::ZandrelTest {};

TEST_F(DifferentialTest, ReportEqualsAPlainSearchOfTheImage) {
  Random random(20261014);
  for (int round = 0; round < 50; ++round) {
    const std::int64_t sectors = random.Between(4000, 40000);
    const RandomDisk disk = PlantAtRandom(random, sectors);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(sectors) +
                 " sectors, options \"" + disk.options + "\"");
    const fs::path path = ImagePath("random.img");
    fs::remove(path);
    std::string why;
    ASSERT_TRUE(e2e::MakeDisk(path, static_cast<std::uint64_t>(sectors), disk.placements, why))
        << why;
    const std::string content = e2e::ReadWholeFile(path);
    const std::vector<std::uint8_t> image(content.begin(), content.end());

    const RunResult result = Run({"1"}, {e2e::Disk1(path, disk.options)});
    ASSERT_TRUE(result.ran) << testing::PrintToString(result);
    EXPECT_EQ(result.exit_code, 0);
    const Findings expected = PlainSearch(image, disk.bad, disk.extensions);
    Findings reported = ParseReport(result.out);
    reported.notes = result.err;
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(result.out.find(e2e::kNoLabels) != std::string::npos, expected.labels.empty());
  }
}

}  // namespace
}  // namespace zandrel::hardening
