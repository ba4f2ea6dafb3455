// Disk images for the end-to-end tests, written with the project's image tool, and the
// variable that fits one into the emulated PC as BIOS disk 1.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_zandrel.h"
#include "tools/image/disk_image_builder.h"

namespace zandrel::e2e {

// Bytes to be written at an LBA of an image.
struct Placement {
  std::uint64_t lba = 0;
  std::vector<std::uint8_t> bytes;
};

template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& block) {
  return {block.begin(), block.end()};
}

// A disklabel sector with the given type name and partition entries 1 to 8 (p_size 0 marks an
// unused entry).
inline std::vector<std::uint8_t> LabelSector(
    const std::string& type_name,
    const std::array<image::Partition, disklabel::kPartitions>& partitions = {}) {
  image::Disklabel label;
  label.d_typename = type_name;
  label.partitions = partitions;
  return Bytes(image::MakeDisklabelSector(label));
}

// Makes a sparse image of `sectors` zero sectors and writes the placements; false, with the
// reason in `why`, when anything fails.
inline bool MakeDisk(const std::filesystem::path& path, std::uint64_t sectors,
                     const std::vector<Placement>& placements, std::string& why) {
  image::ImageWriter writer;
  image::ImageError error = writer.Create(path.string(), sectors, image::CreateOptions{});
  for (const Placement& placement : placements) {
    if (error != image::ImageError::kNone) break;
    error = writer.Write(placement.lba, placement.bytes);
  }
  writer.Close();
  if (error == image::ImageError::kNone) return true;
  why = path.string() + ": " + image::ImageErrorText(error);
  return false;
}

// ZANDREL_DISK1 for an image or device, with the machine's disk options ("noext,chs=...").
inline Variable Disk1(const std::filesystem::path& path, const std::string& options = "") {
  return {"ZANDREL_DISK1", options.empty() ? path.string() : path.string() + "," + options};
}

}  // namespace zandrel::e2e
