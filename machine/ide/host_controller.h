// The host's own IDE controller (ZANDREL_IDE=host): the legacy command blocks 1F0h-1F7h and
// 170h-177h reached as real ports, each channel only after /proc/ioports shows a controller
// there that no driver holds, and with only IDENTIFY DEVICE and READ SECTORS ever written to
// a real command register.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "machine/host/io_ports.h"
#include "machine/settings/settings.h"

namespace zandrel {

// Whether the channel whose command block starts at `base` may be used, by the text of
// /proc/ioports: every line is one the kernel writes (an entry nested in its parent, after
// its previous sibling), an entry named by a PCI device address (the controller's
// reservation) covers the eight ports, and no other entry overlaps them or the channel's
// control port (3F6h, 376h) but the controller's own reservation of that port; top-level bus
// windows ("PCI Bus 0000:00" alone) count as neither. Nothing when it may; otherwise the
// reason (the first line that does not parse, quoted), for one line of standard error.
std::optional<std::string> ChannelRefusal(std::string_view ioports, std::uint16_t base);

// The two channels at their real ports. A channel is checked at its first access; a channel
// refused then, or whose ports the kernel does not grant, is left out with one line on
// `errors`, and so is a channel that was about to receive a command other than ECh, 20h or
// 21h (the byte is not written). A channel left out, and every other port, is an empty bus:
// it reads FFh (words FFFFh) and ignores writes.
class HostIdeController {
 public:
  // The text of /proc/ioports, or the reason it cannot be read.
  using IoportsReader = std::function<Parsed<std::string>()>;

  HostIdeController(IoportsReader read_ioports, std::unique_ptr<PortAccess> ports,
                    std::ostream& errors);

  std::uint8_t InByte(std::uint16_t port);
  void OutByte(std::uint16_t port, std::uint8_t value);
  std::uint16_t InWord(std::uint16_t port);

 private:
  enum class State { kUnchecked, kUsable, kLeftOut };
  struct Channel {
    std::uint16_t base;
    State state = State::kUnchecked;
  };

  // The channel of `port` once it may be used; nullptr for a channel left out or a port of
  // no channel. A channel is checked at its first access.
  Channel* Usable(std::uint16_t port);
  // Why `channel` may not be used (/proc/ioports, ioperm), or nothing.
  std::optional<std::string> Refusal(const Channel& channel);
  void LeaveOut(Channel& channel, std::string_view reason);

  IoportsReader read_ioports_;
  std::unique_ptr<PortAccess> ports_;
  std::ostream& errors_;
  std::array<Channel, 2> channels_;
};

// /proc/ioports as it is now.
Parsed<std::string> ReadProcIoports();

}  // namespace zandrel
