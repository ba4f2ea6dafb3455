// The handler that erases the progress line when a signal ends the run.
#include "machine/emulated/host/progress_erasure.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace zandrel {
namespace {

// Read by the handler, which may interrupt their writers at any point: lock-free atomics are
// what a handler may read.
std::atomic<int> progress_fd{-1};
std::atomic<std::size_t> progress_shown{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Writes `bytes` to `fd` whole, if it can; write(2) only.
void WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void EraseAndEnd(int signal) {
  const int saved_errno = errno;
  const int fd = progress_fd.load();
  std::size_t left = progress_shown.load();
  if (fd >= 0 && left > 0) {
    static constexpr char kBlanks[] = "                                ";  // 32
    WriteAll(fd, "\r", 1);
    while (left > 0) {
      const std::size_t count = std::min(left, sizeof kBlanks - 1);
      WriteAll(fd, kBlanks, count);
      left -= count;
    }
    WriteAll(fd, "\r", 1);
  }
  errno = saved_errno;
  // SA_RESETHAND has put the default action back, and the signal is blocked until this
  // handler returns: then it ends the process, as it would have without the handler.
  raise(signal);
}

}  // namespace

void EraseProgressOnTermination(int fd) {
  progress_fd.store(fd);
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction erase {};
    erase.sa_handler = EraseAndEnd;
    sigemptyset(&erase.sa_mask);
    erase.sa_flags = SA_RESETHAND;
    sigaction(signal, &erase, nullptr);
  }
}

void ProgressShown(std::size_t length) { progress_shown.store(length); }

}  // namespace zandrel
