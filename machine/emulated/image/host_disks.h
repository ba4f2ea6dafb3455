// The host's own whole disks: the block devices that the kernel lists, found by name.
#pragma once

#include <string>
#include <vector>

namespace zandrel {

// Where the host's disks are found: the kernel's list of block devices and the folder of
// their device files.
struct HostFolders {
  std::string sys_block = "/sys/block";
  std::string dev = "/dev";
};

// The device files of the entries of `folders.sys_block` that are real disks (not loop, ram,
// zram, dm-, md, sr or fd devices), in name order. Opens nothing; a list that cannot be read
// gives no disks.
std::vector<std::string> ListHostDisks(const HostFolders& folders);

}  // namespace zandrel
