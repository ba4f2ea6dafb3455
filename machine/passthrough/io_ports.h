// The host's own I/O ports: the only code of the Linux program that executes in and out
// instructions (machine/x86_ports.h), used only for ZANDREL_IDE=host; and the kernel's list
// of who holds which ports, /proc/ioports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zandrel {

// What the host's IDE controller needs of the ports; tests stand in for the real ones.
class PortAccess {
 public:
  virtual ~PortAccess() = default;
  // Permits this process the eight ports from `base` (ioperm); the reason when the kernel
  // refuses (not root, no CAP_SYS_RAWIO, lockdown), nullopt when granted.
  virtual std::optional<std::string> Permit(std::uint16_t base) = 0;
  virtual std::uint8_t In8(std::uint16_t port) = 0;
  virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint16_t In16(std::uint16_t port) = 0;
};

// Whether this build can reach real ports at all (x86-64 only).
bool HostPortsExist();

// The real ports; nullptr where HostPortsExist is false.
std::unique_ptr<PortAccess> MakeHostPorts();

// Fills `text` with /proc/ioports as it is now (its storage reused from call to call); the
// reason when it cannot be read.
using IoportsReader = std::function<std::optional<std::string>(std::string& text)>;

// /proc/ioports (or the file at `path`), read from its start at every call through one
// descriptor kept open for the run. A text that took more than one read is read again until
// two agree: between two reads the kernel may add or drop an entry, and a line could be lost.
IoportsReader ProcIoportsReader(const std::string& path = "/proc/ioports");

}  // namespace zandrel
