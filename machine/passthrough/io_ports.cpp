// Real port access through ioperm(2) and the in and out instructions; /proc/ioports read.
#include "machine/passthrough/io_ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <sys/io.h>

#include "machine/x86_ports.h"
#endif

namespace zandrel {
namespace {

#if defined(__x86_64__)
class HostPorts final : public PortAccess {
 public:
  std::optional<std::string> Permit(std::uint16_t base) override {
    if (ioperm(base, 8, 1) != 0) return std::string("ioperm: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::uint8_t In8(std::uint16_t port) override { return InByteInstruction(port); }
  void Out8(std::uint16_t port, std::uint8_t value) override { OutByteInstruction(port, value); }
  std::uint16_t In16(std::uint16_t port) override { return InWordInstruction(port); }
};
#endif

}  // namespace

bool HostPortsExist() {
#if defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

std::unique_ptr<PortAccess> MakeHostPorts() {
#if defined(__x86_64__)
  return std::make_unique<HostPorts>();
#else
  return nullptr;
#endif
}

namespace {

// The whole of the file at `fd` from its start, into `text`: the number of reads that
// brought data, or nothing with `error` set.
std::optional<int> ReadWhole(int fd, const std::string& path, std::string& text,
                             std::string& error) {
  constexpr std::size_t kRead = 4096;  // the kernel gives a page a read at most
  std::size_t size = 0;
  int reads = 0;
  for (;;) {
    if (text.size() < size + kRead) text.resize(size + kRead);
    const ssize_t got = pread(fd, text.data() + size, text.size() - size, static_cast<off_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    ++reads;
  }
  text.resize(size);
  return reads;
}

}  // namespace

IoportsReader ProcIoportsReader(const std::string& path) {
  struct File {
    int fd = -1;
    std::string again;
    ~File() {
      if (fd >= 0) close(fd);
    }
  };
  auto file = std::make_shared<File>();
  return [file, path](std::string& text) -> std::optional<std::string> {
    if (file->fd < 0) {
      file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (file->fd < 0) return "cannot read " + path + ": " + std::strerror(errno);
    }
    std::string error;
    std::optional<int> reads = ReadWhole(file->fd, path, text, error);
    for (int attempt = 0; reads && *reads > 1 && attempt < 10; ++attempt) {
      const std::optional<int> again = ReadWhole(file->fd, path, file->again, error);
      if (!again) return error;
      if (file->again == text) return std::nullopt;
      std::swap(text, file->again);
      reads = again;
    }
    if (!reads) return error;
    if (*reads > 1) return "cannot read " + path + ": it changed at every read";
    return std::nullopt;
  };
}

}  // namespace zandrel
