// The files behind a block device: a loop device's backing file, and the devices under it.
#include "machine/emulated/image/file_identity.h"

#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zandrel {
namespace {

// Far more than the kernel stacks devices (a partition of a loop device under a
// device-mapper target under another).
constexpr int kMostLevels = 8;

// The device number that the kernel's encoding of one (lo_device, as st_dev is handed out)
// stands for: major in bits 8 to 19, minor in bits 0 to 7 and 20 to 31.
dev_t KernelDevice(std::uint64_t encoded) {
  const auto major_number = static_cast<unsigned int>((encoded >> 8) & 0xfff);
  const auto minor_number =
      static_cast<unsigned int>((encoded & 0xff) | ((encoded >> 12) & 0xfff00));
  return makedev(major_number, minor_number);
}

void Add(std::vector<FileIdentity>& files, FileIdentity file) {
  if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
}

// The first line of a file of /sys, without its line end; "" when it cannot be read.
std::string FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether `text` is a "MAJOR:MINOR" line; the device number it names goes to `device`.
bool DeviceNumber(const std::string& text, dev_t& device) {
  unsigned int major_number = 0;
  unsigned int minor_number = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%u:%u%c", &major_number, &minor_number, &end) != 2) return false;
  device = makedev(major_number, minor_number);
  return true;
}

// Adds the files behind `device` to `files`; `seen` holds the devices looked at so far, so that
// a tree that leads round in a circle, or to one device twice, is walked once.
void AddBehind(dev_t device, const std::filesystem::path& sys, int level,
               std::vector<dev_t>& seen, std::vector<FileIdentity>& files) {
  if (level > kMostLevels || std::find(seen.begin(), seen.end(), device) != seen.end()) return;
  seen.push_back(device);
  const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  const std::filesystem::path folder = sys / "dev" / "block" / number;
  std::error_code error;
  // A loop device: its backing file, by the name the kernel gives it now (a block device
  // as a backing file is followed in turn).
  if (const std::string backing = FirstLine(folder / "loop" / "backing_file"); !backing.empty()) {
    struct stat status {};
    if (::stat(backing.c_str(), &status) == 0) {
      if (S_ISREG(status.st_mode)) Add(files, IdentityOf(status));
      if (S_ISBLK(status.st_mode)) AddBehind(status.st_rdev, sys, level + 1, seen, files);
    }
  }
  // A partition: the whole disk it is a part of, its folder's parent.
  dev_t next = 0;
  if (std::filesystem::exists(folder / "partition", error) &&
      DeviceNumber(FirstLine(folder / ".." / "dev"), next)) {
    AddBehind(next, sys, level + 1, seen, files);
  }
  // A device made of others (device-mapper, md): each of them.
  for (const auto& entry : std::filesystem::directory_iterator(folder / "slaves", error)) {
    if (DeviceNumber(FirstLine(entry.path() / "dev"), next)) {
      AddBehind(next, sys, level + 1, seen, files);
    }
  }
}

}  // namespace

std::vector<FileIdentity> FilesBehind(dev_t device, const std::string& sys) {
  std::vector<FileIdentity> files;
  std::vector<dev_t> seen;
  AddBehind(device, sys, 0, seen, files);
  return files;
}

std::vector<FileIdentity> DiskIdentities(int fd, const struct stat& status) {
  std::vector<FileIdentity> identities = {IdentityOf(status)};
  if (!S_ISBLK(status.st_mode)) return identities;
  // Asked of loop devices only: no other driver is handed a request it does not know.
  loop_info64 info{};
  if (major(status.st_rdev) == LOOP_MAJOR && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
    Add(identities, {static_cast<std::uint64_t>(KernelDevice(info.lo_device)), info.lo_inode});
  }
  for (const FileIdentity& file : FilesBehind(status.st_rdev)) Add(identities, file);
  return identities;
}

}  // namespace zandrel
