// Which file a descriptor or path is, so that two names of one file are known as one.
#pragma once

#include <sys/stat.h>

#include <cstdint>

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

}  // namespace zandrel
