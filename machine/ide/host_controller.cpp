// The host's own IDE controller: the /proc/ioports check, the command guard, the real ports.
#include "machine/ide/host_controller.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/characters.h"
#include "hw/ata.h"

namespace zandrel {
namespace {

constexpr std::uint8_t kFloatingByte = 0xFF;
constexpr std::uint16_t kFloatingWord = 0xFFFF;
constexpr std::uint16_t kChannelPorts = 8;

// One line of /proc/ioports as the kernel writes it: two blanks per level of nesting, the
// first and last port in four (or eight) hex digits, " : " and the owner's name.
struct IoportsEntry {
  std::size_t depth = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::string_view name;
};

bool IsHex(char c) { return DigitValue(c, 16) >= 0; }

bool AllHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsHex);
}

std::uint32_t HexValue(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) value = value * 16 + static_cast<std::uint32_t>(DigitValue(c, 16));
  return value;
}

std::optional<IoportsEntry> ParseEntry(std::string_view line) {
  const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
  if (indent % 2 != 0) return std::nullopt;
  line.remove_prefix(indent);
  const std::size_t width = line.find('-');
  if (width != 4 && width != 8) return std::nullopt;
  const std::string_view first = line.substr(0, width);
  const std::string_view last = line.substr(width + 1, width);
  const std::string_view separator = line.substr(std::min(2 * width + 1, line.size()), 3);
  const std::string_view name = line.substr(std::min(2 * width + 4, line.size()));
  if (!AllHex(first) || last.size() != width || !AllHex(last) || separator != " : " ||
      name.empty()) {
    return std::nullopt;
  }
  IoportsEntry entry{indent / 2, HexValue(first), HexValue(last), name};
  if (entry.last < entry.first) return std::nullopt;
  return entry;
}

bool AllHexOfSize(std::string_view text, std::size_t size) {
  return text.size() == size && AllHex(text);
}

// A PCI device address, domain:bus:device.function: "0000:00:01.1".
bool IsPciAddress(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon < 4) return false;
  const std::string_view rest = name.substr(colon);  // ":BB:DD.F"
  return AllHex(name.substr(0, colon)) && rest.size() == 8 && rest[0] == ':' &&
         AllHexOfSize(rest.substr(1, 2), 2) && rest[3] == ':' &&
         AllHexOfSize(rest.substr(4, 2), 2) && rest[6] == '.' && rest[7] >= '0' && rest[7] <= '7';
}

// A bus window: a top-level "PCI Bus DDDD:BB" with nothing more on the line.
bool IsBusWindow(const IoportsEntry& entry) {
  constexpr std::string_view kBus = "PCI Bus ";
  if (entry.depth != 0 || !entry.name.starts_with(kBus)) return false;
  const std::string_view bus = entry.name.substr(kBus.size());
  const std::size_t colon = bus.find(':');
  return colon != std::string_view::npos && colon >= 4 && AllHex(bus.substr(0, colon)) &&
         AllHexOfSize(bus.substr(colon + 1), 2);
}

// Whether `entry` may follow the entries of `path` (the ones enclosing the line before it, one
// per level): one level deeper at most, inside its parent, and after its previous sibling, as
// the kernel's tree of port ranges always is.
bool FitsTree(const std::vector<IoportsEntry>& path, const IoportsEntry& entry) {
  if (entry.depth > path.size()) return false;
  if (entry.depth > 0) {
    const IoportsEntry& parent = path[entry.depth - 1];
    if (entry.first < parent.first || entry.last > parent.last) return false;
  }
  return entry.depth == path.size() || path[entry.depth].last < entry.first;
}

// The channel's port in the control block (device control, alternate status): 3F6h, 376h.
constexpr std::uint32_t kControlOffset = 0x206;

std::string ChannelName(std::uint16_t base) {
  return HexText(base, 3) + "h-" + HexText(base + kChannelPorts - 1u, 3) + "h";
}

}  // namespace

std::optional<std::string> ChannelRefusal(std::string_view ioports, std::uint16_t base) {
  const std::uint32_t first = base;
  const std::uint32_t last = base + kChannelPorts - 1;
  const std::uint32_t control = base + kControlOffset;
  std::optional<std::string_view> controller;
  std::vector<std::string_view> control_claims;
  std::optional<std::string_view> holder;
  // The entries enclosing the current line, one per level.
  std::vector<IoportsEntry> path;
  std::size_t start = 0;
  while (start < ioports.size()) {
    const std::size_t end = ioports.find('\n', start);
    const std::string_view line =
        ioports.substr(start, end == std::string_view::npos ? end : end - start);
    const std::optional<IoportsEntry> entry =
        end == std::string_view::npos ? std::nullopt : ParseEntry(line);
    if (!entry || !FitsTree(path, *entry)) {
      return "cannot parse /proc/ioports line " + Quoted(Printable(line));
    }
    start = end + 1;
    path.resize(entry->depth);
    path.push_back(*entry);
    if (IsBusWindow(*entry)) continue;  // far wider than a channel, and no claim on it
    if (entry->first <= last && entry->last >= first) {
      if (!controller && IsPciAddress(entry->name) && entry->first <= first &&
          entry->last >= last) {
        controller = entry->name;
      } else if (!holder) {
        holder = entry->name;
      }
    }
    if (entry->first <= control && entry->last >= control) control_claims.push_back(entry->name);
  }
  // The controller's own reservation of the control port is the only claim it may have.
  for (std::size_t i = 0; i < control_claims.size() && !holder; ++i) {
    if (i > 0 || control_claims[i] != controller) holder = control_claims[i];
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
    if ((port & ~(kChannelPorts - 1u)) != channel.base) continue;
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
  return Usable(port) != nullptr ? ports_->In8(port) : kFloatingByte;
}

std::uint16_t HostIdeController::InWord(std::uint16_t port) {
  return Usable(port) != nullptr ? ports_->In16(port) : kFloatingWord;
}

void HostIdeController::OutByte(std::uint16_t port, std::uint8_t value) {
  Channel* channel = Usable(port);
  if (channel == nullptr) return;
  if ((port & (kChannelPorts - 1)) == static_cast<std::uint16_t>(ata::Register::kStatus) &&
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
