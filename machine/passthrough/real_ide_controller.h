// The host's own IDE controller (ZANDREL_IDE=host): the legacy command blocks 1F0h-1F7h and
// 170h-177h reached as real ports, each channel only while /proc/ioports shows a controller
// there that no driver holds and no other run uses it, and with only IDENTIFY DEVICE and
// READ SECTORS ever written to a real command register.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "machine/passthrough/io_ports.h"
#include "machine/passthrough/lock_file.h"

namespace zandrel {

// Whether the channel whose command block starts at `base` may be used, by the text of
// /proc/ioports: every line is one the kernel writes (an entry nested in its parent, after
// its previous sibling), an entry named by a PCI device address (the controller's
// reservation) covers the eight ports, and no other entry overlaps them or the channel's
// control port (3F6h, 376h) but the controller's own reservation of that port; top-level bus
// windows ("PCI Bus 0000:00" alone) count as neither. Nothing when it may; otherwise the
// reason (the first line that does not parse, quoted), for one line of standard error.
std::optional<std::string> ChannelRefusal(std::string_view ioports, std::uint16_t base);

// The two channels at their real ports. A channel is checked at its first access: a channel
// refused then (/proc/ioports, the lock against a second run, ioperm) is left out, told once
// through `left_out`, and reads as an empty bus (FFh, words FFFFh; writes ignored), as every
// other port does. Before every command written to a channel's command register the channel
// is checked again: a channel that a driver or anything else has claimed since is left out
// (told the same way), and from then on answers as a device that stays busy (80h) and takes no
// byte, so the run ends at the disk time-out. A channel that was about to receive a command
// other than ECh, 20h or 21h is left out too (the byte is not written).
class RealIdeController {
 public:
  using IoportsReader = zandrel::IoportsReader;
  // Told once for each channel left out: why (naming the channel, "channel 1F0h-1F7h: ...")
  // and what follows from it; the emulated PC writes it as one line of standard error.
  using LeftOut = std::function<void(std::string_view reason, std::string_view outcome)>;

  // `lock_folder` holds the channels' lock files, zandrel-ide-1f0.lock and -170.lock.
  RealIdeController(IoportsReader read_ioports, std::unique_ptr<PortAccess> ports,
                    std::string lock_folder, LeftOut left_out);

  std::uint8_t InByte(std::uint16_t port);
  void OutByte(std::uint16_t port, std::uint8_t value);
  std::uint16_t InWord(std::uint16_t port);

 private:
  enum class State { kUnchecked, kUsable, kLeftOut, kBusy };
  struct Channel {
    explicit Channel(std::uint16_t first_port) : base(first_port) {}
    std::uint16_t base;
    State state = State::kUnchecked;
    LockFile lock;  // held from the check on, for the rest of the run
  };

  // The channel of `port`, checked at its first access; nullptr for a port of no channel.
  Channel* Of(std::uint16_t port);
  // Why `channel` may not be used, by /proc/ioports as it is now, or nothing.
  std::optional<std::string> Claim(const Channel& channel);
  // Why `channel` may not be used at all (/proc/ioports, the lock, ioperm), or nothing.
  std::optional<std::string> Refusal(Channel& channel);
  void LeaveOut(Channel& channel, State state, std::string_view reason);

  IoportsReader read_ioports_;
  std::unique_ptr<PortAccess> ports_;
  std::string lock_folder_;
  LeftOut left_out_;
  std::string ioports_;  // the last text read, its storage kept for the next read
  std::array<Channel, 2> channels_;
};

}  // namespace zandrel
