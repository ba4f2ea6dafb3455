// Lock files through flock(2), which the kernel drops with the last descriptor of the file.
#include "machine/passthrough/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zandrel {

std::optional<std::string> LockFile::Take(const std::string& path) {
  Release();
  // Read-only and never truncated; a link or a FIFO planted under the name (lock folders are
  // writable by all) is neither followed nor waited for.
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot open the lock " + path + ": " + std::strerror(errno);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return "the lock " + path + " is not a regular file";
  }
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return "another run holds the lock " + path;
    return "cannot take the lock " + path + ": " + std::strerror(error);
  }
  fd_ = fd;
  return std::nullopt;
}

void LockFile::Release() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

}  // namespace zandrel
