// The files behind a block device, as a tree shaped like the kernel's /sys tells them.
#include "machine/emulated/image/file_identity.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sector_images.h"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

// A /sys of its own: under devices/, a folder for each device holding its "dev" (and a
// partition's inside its disk's), and dev/block/MAJOR:MINOR linking to it, as the kernel lays
// them out.
class FileIdentityTest : public ImageFolderTest {
 protected:
  fs::path Sys() const { return fs::path(folder_) / "sys"; }

  // The folder of device `name` (a path under devices/virtual/block) numbered major:minor.
  fs::path Device(const std::string& name, unsigned int major_number, unsigned int minor_number) {
    const fs::path folder = Sys() / "devices/virtual/block" / name;
    fs::create_directories(folder);
    const std::string number = std::to_string(major_number) + ":" + std::to_string(minor_number);
    Write(folder / "dev", number + "\n");
    fs::create_directories(Sys() / "dev/block");
    fs::create_directory_symlink(fs::path("../../devices/virtual/block") / name,
                                 Sys() / "dev/block" / number);
    return folder;
  }
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // A device made of `under` (a name under devices/virtual/block).
  void Slave(const fs::path& device, const std::string& under) {
    fs::create_directories(device / "slaves");
    fs::create_directory_symlink(fs::path("../..") / under,
                                 device / "slaves" / fs::path(under).filename());
  }

  FileIdentity IdentityOfFile(const std::string& path) const {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return IdentityOf(status);
  }

  // In an order of their own: the order of a device's slaves/ is the kernel's.
  static std::vector<FileIdentity> Sorted(std::vector<FileIdentity> files) {
    std::sort(files.begin(), files.end(), [](const FileIdentity& a, const FileIdentity& b) {
      return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    });
    return files;
  }
  std::vector<FileIdentity> Behind(unsigned int major_number, unsigned int minor_number) const {
    return Sorted(FilesBehind(makedev(major_number, minor_number), Sys()));
  }
};

// Two loop devices over two images, a partition of the first, a device-mapper device made of
// the partition and the second loop device, and one made of that; a loop device whose file is
// gone, a disk with nothing behind it, and two devices made of each other.
TEST_F(FileIdentityTest, TheFilesBehindLoopPartitionAndMappedDevices) {
  const std::string a = MakeImage("a.img", 512);
  const std::string b = MakeImage("b.img", 512);
  Write(Device("loop0", 7, 0) / "loop/backing_file", a + "\n");
  Write(Device("loop0/loop0p1", 259, 0) / "partition", "1\n");
  Write(Device("loop1", 7, 1) / "loop/backing_file", b + "\n");
  const fs::path mapped = Device("dm-0", 253, 0);
  Slave(mapped, "loop0/loop0p1");
  Slave(mapped, "loop1");
  Slave(Device("dm-1", 253, 1), "dm-0");
  Write(Device("loop2", 7, 2) / "loop/backing_file", folder_ + "/gone.img (deleted)\n");
  Device("vda", 254, 0);
  Slave(Device("dm-2", 253, 2), "dm-3");
  Slave(Device("dm-3", 253, 3), "dm-2");

  const std::vector<FileIdentity> both = Sorted({IdentityOfFile(a), IdentityOfFile(b)});
  const std::vector<FileIdentity> only_a = {IdentityOfFile(a)};
  EXPECT_EQ(Behind(7, 0), only_a);
  EXPECT_EQ(Behind(259, 0), only_a);
  EXPECT_EQ(Behind(253, 0), both);
  EXPECT_EQ(Behind(253, 1), both);
  EXPECT_TRUE(Behind(7, 2).empty());
  EXPECT_TRUE(Behind(254, 0).empty());
  EXPECT_TRUE(Behind(253, 2).empty());
  EXPECT_TRUE(Behind(8, 0).empty());  // not in /sys at all
}

}  // namespace
}  // namespace zandrel
