// Which file a descriptor or path is, so that two names of one file are known as one; and
// which files a block device shows, so that a disk is known under those names too.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zandrel {

// Two names of one file (links) have the same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file that `status` describes.
inline FileIdentity IdentityOf(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

// The files whose bytes the block device numbered `device` (a st_rdev) shows, as the kernel
// tells them under `sys` (its /sys, or a copy of its shape): a loop device's backing file
// (loop/backing_file), and in turn those behind a partition's whole disk and behind each
// device under slaves/ (of a device-mapper or md device). None where nothing is known to lie
// behind it. Only files are read; no device is opened.
std::vector<FileIdentity> FilesBehind(dev_t device, const std::string& sys = "/sys");

// The identities of a disk open on `fd`, as `status` describes it: its own, and for a block
// device the files it shows, a loop device's backing file first as LOOP_GET_STATUS64 (which
// only reads) tells it, then FilesBehind.
std::vector<FileIdentity> DiskIdentities(int fd, const struct stat& status);

}  // namespace zandrel
