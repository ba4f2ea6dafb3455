// The host's whole disks, listed from the kernel's block devices.
#include "machine/emulated/image/host_disks.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zandrel {

std::vector<std::string> ListHostDisks(const HostFolders& folders) {
  // Loop, RAM, compressed-RAM, device-mapper, software RAID, optical and floppy devices.
  static constexpr std::array<std::string_view, 7> kNotDisks = {"loop", "ram", "zram", "dm-",
                                                                "md",   "sr",  "fd"};
  std::vector<std::string> names;
  std::error_code failure;
  for (std::filesystem::directory_iterator entry(folders.sys_block, failure), end;
       !failure && entry != end; entry.increment(failure)) {
    const std::string name = entry->path().filename().string();
    const auto is_kind = [&](std::string_view kind) { return name.starts_with(kind); };
    const bool excluded = std::any_of(kNotDisks.begin(), kNotDisks.end(), is_kind);
    if (!excluded) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(folders.dev + "/" + name);
  return paths;
}

}  // namespace zandrel
