// Real port access through ioperm(2) and the in and out instructions.
#include "machine/host/io_ports.h"

#include <cerrno>
#include <cstring>

#if defined(__x86_64__)
#include <sys/io.h>

#include "machine/x86_ports.h"
#endif

namespace zandrel {
namespace {

#if defined(__x86_64__)
// Gives access to real I/O ports on x86-64 and reads a kernel text file consistently. Permit has
// to succeed before the port methods are used, because an in or out instruction without permission
// faults. On other builds the class does not exist and MakeHostPorts returns null. The reader from
// ProcIoportsReader is separate from the ports: it repeats ReadWhole until the text can be taken
// as one state.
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

}  // namespace zandrel
