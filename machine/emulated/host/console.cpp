// The screen on the host's standard output.
#include "machine/emulated/host/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace zandrel {

Console::Console(int fd, std::ostream& errors) : fd_(fd), errors_(errors) {
  std::signal(SIGPIPE, SIG_IGN);
}

void Console::Flush() {
  std::string_view left = pending_;
  while (!left.empty()) {
    const ssize_t written = write(fd_, left.data(), left.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A pipe that nobody reads any more: nobody wants the screen, which is no fault.
      if (written < 0 && errno != EPIPE && !failed_) {
        failed_ = true;
        errors_ << "zandrel: write error: " << std::strerror(errno) << '\n';
      }
      break;
    }
    left.remove_prefix(static_cast<std::size_t>(written));
  }
  pending_.clear();
}

}  // namespace zandrel
