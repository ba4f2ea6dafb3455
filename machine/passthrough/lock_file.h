// An exclusive advisory lock on a file of its own, for as long as the run needs a resource
// that two runs must not share (a channel of the host's IDE controller).
#pragma once

#include <optional>
#include <string>

namespace zandrel {

class LockFile {
 public:
  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile() { Release(); }

  // Takes the lock (flock, exclusive, without waiting) on the file at `path`, creating it
  // when it is missing; the file is never truncated or written. The reason, naming the path,
  // when another holder has it or it cannot be taken (no such folder, not a regular file).
  std::optional<std::string> Take(const std::string& path);
  // Lets the lock go; the file stays.
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace zandrel
