// The host's own IDE controller: the /proc/ioports check, the command guard, the real ports.
#include "machine/ide/host_controller.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/characters.h"
#include "hw/ata.h"

namespace zandrel {
namespace {

using ata::kChannelPorts;

// One line of /proc/ioports: "  01f0-01f7 : 0000:00:01.1", indented by its depth.
struct IoportsEntry {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::string_view name;
};

bool IsHex(char c) { return DigitValue(c, 16) >= 0; }

std::optional<std::uint32_t> ParseHex(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (!IsHex(c)) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(DigitValue(c, 16));
  }
  return value;
}

std::optional<IoportsEntry> ParseEntry(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  const std::size_t dash = line.find('-');
  const std::size_t colon = line.find(" : ");
  if (dash == std::string_view::npos || colon == std::string_view::npos || dash > colon) {
    return std::nullopt;
  }
  const auto first = ParseHex(line.substr(0, dash));
  const auto last = ParseHex(line.substr(dash + 1, colon - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return IoportsEntry{*first, *last, line.substr(colon + 3)};
}

// A PCI device address, domain:bus:device.function: "0000:00:01.1".
bool IsPciAddress(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon < 4) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsHex(name[i])) return false;
  }
  const std::string_view rest = name.substr(colon);  // ":BB:DD.F"
  return rest.size() == 8 && rest[0] == ':' && IsHex(rest[1]) && IsHex(rest[2]) &&
         rest[3] == ':' && IsHex(rest[4]) && IsHex(rest[5]) && rest[6] == '.' &&
         rest[7] >= '0' && rest[7] <= '7';
}

std::string ChannelName(std::uint16_t base) {
  return HexText(base, 3) + "h-" + HexText(base + kChannelPorts - 1u, 3) + "h";
}

}  // namespace

std::optional<std::string> ChannelRefusal(std::string_view ioports, std::uint16_t base) {
  const std::uint32_t first = base;
  const std::uint32_t last = base + kChannelPorts - 1;
  bool controller = false;
  std::optional<std::string> holder;
  std::size_t start = 0;
  while (start < ioports.size()) {
    std::size_t end = ioports.find('\n', start);
    if (end == std::string_view::npos) end = ioports.size();
    const std::optional<IoportsEntry> entry = ParseEntry(ioports.substr(start, end - start));
    start = end + 1;
    if (!entry || entry->last < first || entry->first > last) continue;
    if (entry->name.starts_with("PCI Bus")) continue;  // a bus window, far wider than a channel
    if (IsPciAddress(entry->name) && entry->first <= first && entry->last >= last) {
      controller = true;
    } else if (!holder) {
      holder = std::string(entry->name);
    }
  }
  if (holder) return "in use by " + Printable(*holder);
  if (!controller) return std::string("no IDE controller reserves it in /proc/ioports");
  return std::nullopt;
}

HostIdeController::HostIdeController(IoportsReader read_ioports, std::unique_ptr<PortAccess> ports,
                                     std::ostream& errors)
    : read_ioports_(std::move(read_ioports)),
      ports_(std::move(ports)),
      errors_(errors),
      channels_{Channel{ata::kPrimaryBase}, Channel{ata::kSecondaryBase}} {}

std::optional<std::string> HostIdeController::Refusal(const Channel& channel) {
  const Parsed<std::string> ioports = read_ioports_();
  if (!ioports) return ioports.error;
  if (std::optional<std::string> refusal = ChannelRefusal(*ioports.value, channel.base)) {
    return refusal;
  }
  if (!ports_) return std::string("this machine has no I/O ports to reach");
  return ports_->Permit(channel.base);
}

HostIdeController::Channel* HostIdeController::Usable(std::uint16_t port) {
  for (Channel& channel : channels_) {
    if (ata::ChannelBase(port) != channel.base) continue;
    if (channel.state == State::kUnchecked) {
      const std::optional<std::string> refusal = Refusal(channel);
      if (refusal) {
        LeaveOut(channel, *refusal);
      } else {
        channel.state = State::kUsable;
      }
    }
    return channel.state == State::kUsable ? &channel : nullptr;
  }
  return nullptr;
}

void HostIdeController::LeaveOut(Channel& channel, std::string_view reason) {
  channel.state = State::kLeftOut;
  errors_ << "zandrel: ZANDREL_IDE=host: channel " << ChannelName(channel.base) << ": " << reason
          << "; channel left out\n";
  errors_.flush();
}

std::uint8_t HostIdeController::InByte(std::uint16_t port) {
  return Usable(port) != nullptr ? ports_->In8(port) : ata::kFloatingByte;
}

std::uint16_t HostIdeController::InWord(std::uint16_t port) {
  return Usable(port) != nullptr ? ports_->In16(port) : ata::kFloatingWord;
}

void HostIdeController::OutByte(std::uint16_t port, std::uint8_t value) {
  Channel* channel = Usable(port);
  if (channel == nullptr) return;
  if (ata::RegisterOf(port) == ata::Register::kCommand &&
      value != ata::kCommandIdentifyDevice && value != ata::kCommandReadSectors &&
      value != ata::kCommandReadSectorsNoRetry) {
    // A real disk never receives another command than these: nothing may write to it.
    LeaveOut(*channel, "command " + HexText(value, 2) + "h not written (only ECh, 20h and 21h are)");
    return;
  }
  ports_->Out8(port, value);
}

Parsed<std::string> ReadProcIoports() {
  std::ifstream in("/proc/ioports");
  if (!in) return SettingError{std::string("cannot read /proc/ioports: ") + std::strerror(errno)};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return SettingError{"cannot read /proc/ioports"};
  return text.str();
}

}  // namespace zandrel
