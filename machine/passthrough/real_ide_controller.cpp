// The host's own IDE controller: the /proc/ioports check, the channel locks, the command
// guard, the real ports.
#include "machine/passthrough/real_ide_controller.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/characters.h"
#include "hw/ata.h"

namespace zandrel {
namespace {

using ata::kChannelPorts;
// A device that keeps BSY set shows its status in every register.
constexpr std::uint16_t kBusyWord = 0x8080;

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

// The lock file of the channel at `base`: FOLDER/zandrel-ide-1f0.lock.
std::string LockPath(const std::string& folder, std::uint16_t base) {
  char name[32];
  std::snprintf(name, sizeof name, "/zandrel-ide-%03x.lock", static_cast<unsigned>(base));
  return folder + name;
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

RealIdeController::RealIdeController(IoportsReader read_ioports, std::unique_ptr<PortAccess> ports,
                                     std::string lock_folder, LeftOut left_out)
    : read_ioports_(std::move(read_ioports)),
      ports_(std::move(ports)),
      lock_folder_(std::move(lock_folder)),
      left_out_(std::move(left_out)),
      channels_{Channel{ata::kPrimaryBase}, Channel{ata::kSecondaryBase}} {}

std::optional<std::string> RealIdeController::Claim(const Channel& channel) {
  if (std::optional<std::string> error = read_ioports_(ioports_)) return error;
  return ChannelRefusal(ioports_, channel.base);
}

std::optional<std::string> RealIdeController::Refusal(Channel& channel) {
  if (std::optional<std::string> claim = Claim(channel)) return claim;
  if (!ports_) return std::string("this machine has no I/O ports to reach");
  if (std::optional<std::string> held = channel.lock.Take(LockPath(lock_folder_, channel.base))) {
    return held;
  }
  std::optional<std::string> refused = ports_->Permit(channel.base);
  if (refused) channel.lock.Release();
  return refused;
}

RealIdeController::Channel* RealIdeController::Of(std::uint16_t port) {
  for (Channel& channel : channels_) {
    if (ata::ChannelBase(port) != channel.base) continue;
    if (channel.state == State::kUnchecked) {
      if (const std::optional<std::string> refusal = Refusal(channel)) {
        LeaveOut(channel, State::kLeftOut, *refusal);
      } else {
        channel.state = State::kUsable;
      }
    }
    return &channel;
  }
  return nullptr;
}

void RealIdeController::LeaveOut(Channel& channel, State state, std::string_view reason) {
  channel.state = state;
  left_out_("channel " + ChannelName(channel.base) + ": " + std::string(reason),
            state == State::kBusy
                ? "channel left out during the run: it answers busy until the disk time-out"
                : "channel left out");
}

std::uint8_t RealIdeController::InByte(std::uint16_t port) {
  const Channel* channel = Of(port);
  if (channel == nullptr || channel->state == State::kLeftOut) return ata::kFloatingByte;
  if (channel->state == State::kBusy) return ata::kStatusBsy;
  return ports_->In8(port);
}

std::uint16_t RealIdeController::InWord(std::uint16_t port) {
  const Channel* channel = Of(port);
  if (channel == nullptr || channel->state == State::kLeftOut) return ata::kFloatingWord;
  if (channel->state == State::kBusy) return kBusyWord;
  return ports_->In16(port);
}

void RealIdeController::OutByte(std::uint16_t port, std::uint8_t value) {
  Channel* channel = Of(port);
  if (channel == nullptr || channel->state != State::kUsable) return;
  if (ata::RegisterOf(port) == ata::Register::kCommand) {
    if (value != ata::kCommandIdentifyDevice && value != ata::kCommandReadSectors &&
        value != ata::kCommandReadSectorsNoRetry) {
      // A real disk never receives another command than these: nothing may write to it.
      LeaveOut(*channel, State::kLeftOut,
               "command " + HexText(value, 2) + "h not written (only ECh, 20h and 21h are)");
      return;
    }
    // A driver loaded since the last command would share the channel with this run.
    if (const std::optional<std::string> claim = Claim(*channel)) {
      LeaveOut(*channel, State::kBusy, *claim);
      return;
    }
  }
  ports_->Out8(port, value);
}

}  // namespace zandrel
