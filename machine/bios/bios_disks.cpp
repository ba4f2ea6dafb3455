// The BIOS hard disks: set-up from the environment or the host, and INT 13h.
#include "machine/bios/bios_disks.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "base/characters.h"
#include "base/little_endian.h"
#include "hw/bios_disk.h"

namespace zandrel {
namespace {

constexpr int kMaxDisks = 4;
constexpr std::uint8_t kFirstHardDisk = 0x80;

// INT 13h status codes returned in AH.
constexpr std::uint8_t kStatusSuccess = 0x00;
constexpr std::uint8_t kStatusInvalid = 0x01;    // invalid function or parameter
constexpr std::uint8_t kStatusBadSector = 0x10;  // uncorrectable read error
constexpr std::uint8_t kExtensionsVersion = 0x30;  // AH of AH=41h: EDD 3.0

// AH=41h CX: fixed disk access, drive locking and ejecting, enhanced disk drive support.
constexpr std::uint16_t kExtensionsSubsets = 0x0007;

constexpr std::uint32_t kMaxExtendedCount = 127;
constexpr std::uint32_t kMaxChsCount = 128;
constexpr std::uint16_t kNoDpte = 0xFFFF;  // segment and offset of "no DPTE"

// QEMU's default physical geometry: 16 heads, 63 sectors, cylinders clamped 2..16383.
constexpr std::uint32_t kPhysicalHeads = 16;
constexpr std::uint32_t kPhysicalSectors = 63;
constexpr std::uint32_t kMinPhysicalCylinders = 2;
constexpr std::uint32_t kMaxPhysicalCylinders = 16383;
constexpr std::uint64_t kMaxValidGeometry =
    std::uint64_t{kMaxPhysicalCylinders} * kPhysicalHeads * kPhysicalSectors;

constexpr std::uint32_t kLogicalSectors = 63;
constexpr std::uint32_t kMaxLogicalCylinders = 1024;
constexpr std::uint32_t kMaxLogicalHeads = 255;

// The one place that ends an INT 13h call: AH and the carry flag.
void SetResult(Registers& regs, std::uint8_t ah, bool carry) {
  regs.set_ah(ah);
  regs.set_carry(carry);
}
void Succeed(Registers& regs) { SetResult(regs, kStatusSuccess, false); }
void Fail(Registers& regs, std::uint8_t status) { SetResult(regs, status, true); }

// SeaBIOS's LBA translation: 63 sectors, heads a power of two from 16 (or 255), at most
// 1024 cylinders.
void LogicalGeometry(std::uint64_t n, std::uint32_t& cylinders, std::uint32_t& heads) {
  if (n > std::uint64_t{kLogicalSectors} * kMaxLogicalHeads * kMaxLogicalCylinders) {
    heads = kMaxLogicalHeads;
    cylinders = kMaxLogicalCylinders;
    return;
  }
  const auto q = static_cast<std::uint32_t>(n / kLogicalSectors);
  const std::uint32_t wanted = q / kMaxLogicalCylinders;
  heads = kMaxLogicalHeads;
  for (const std::uint32_t step : {16u, 32u, 64u, 128u}) {
    if (wanted <= step) {
      heads = step;
      break;
    }
  }
  cylinders = std::min(q / heads, kMaxLogicalCylinders);
}

std::string DiskVariable(int number) { return "ZANDREL_DISK" + std::to_string(number); }

}  // namespace

BiosDisks::BiosDisks(const Lookup& environment, std::ostream& errors)
    : BiosDisks(environment, errors, HostFolders{}) {}

BiosDisks::BiosDisks(const Lookup& environment, std::ostream& errors, const HostFolders& host) {
  std::array<std::optional<std::string>, kMaxDisks> values;
  bool any_set = false;
  for (int i = 0; i < kMaxDisks; ++i) {
    values[static_cast<std::size_t>(i)] = environment(DiskVariable(i + 1));
    any_set = any_set || values[static_cast<std::size_t>(i)].has_value();
  }
  if (!any_set) {
    AddHostDisks(host, errors);
    return;
  }
  // Once one variable is missing or unusable, the later ones are ignored: renumbering
  // them would send a disk's reads to another disk than its variable names.
  std::optional<int> gap;
  for (int i = 0; i < kMaxDisks; ++i) {
    const std::optional<std::string>& value = values[static_cast<std::size_t>(i)];
    if (!value) {
      if (!gap) gap = i + 1;
      continue;
    }
    const std::string line = "zandrel: " + DiskVariable(i + 1) + "=" + Printable(*value) + ": ";
    if (gap) {
      errors << line << "ignored, since " << DiskVariable(*gap)
             << " before it is unset or unusable\n";
      continue;
    }
    std::string reason;
    Parsed<BiosDiskSetting> setting = ParseBiosDiskSetting(*value);
    if (!setting) {
      reason = setting.error;
    } else {
      AddDisk(*setting.value, reason, errors);
    }
    if (!reason.empty()) {
      errors << line << Printable(reason) << "; disk left out\n";
      gap = i + 1;
    }
  }
}

bool BiosDisks::AddDisk(const BiosDiskSetting& setting, std::string& reason,
                        std::ostream& errors) {
  std::string error;
  std::unique_ptr<DiskImage> image = DiskImage::Open(setting.path, error, &errors);
  if (!image) {
    reason = "cannot open " + Quoted(setting.path) + ": " + error;
    return false;
  }
  Disk disk;
  disk.sectors = image->SectorCount();
  disk.image = std::move(image);
  disk.reader = [image = disk.image.get()](std::uint64_t lba, std::uint32_t count,
                                           std::span<std::uint8_t> out) {
    return image->Read(lba, count, out);
  };
  disk.extensions = setting.extensions;
  disk.bad = setting.bad;

  std::uint32_t logical_cylinders = 0;
  std::uint32_t logical_heads = 0;
  LogicalGeometry(disk.sectors, logical_cylinders, logical_heads);
  if (setting.chs) {
    disk.reported = {static_cast<std::uint32_t>(setting.chs->cylinders),
                     static_cast<std::uint32_t>(setting.chs->heads),
                     static_cast<std::uint32_t>(setting.chs->sectors)};
    disk.addressing = disk.reported;
  } else {
    // SeaBIOS keeps the last cylinder back from AH=08h; CHS reads may still reach it.
    disk.reported = {logical_cylinders > 2 ? logical_cylinders - 1 : 1, logical_heads,
                     kLogicalSectors};
    disk.addressing = {logical_cylinders, logical_heads, kLogicalSectors};
  }
  if (setting.edd) {
    disk.physical = {static_cast<std::uint32_t>(setting.edd->cylinders),
                     static_cast<std::uint32_t>(setting.edd->heads),
                     static_cast<std::uint32_t>(setting.edd->sectors)};
  } else {
    const std::uint64_t cylinders =
        disk.sectors / (std::uint64_t{kPhysicalHeads} * kPhysicalSectors);
    disk.physical = {static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
                         cylinders, kMinPhysicalCylinders, kMaxPhysicalCylinders)),
                     kPhysicalHeads, kPhysicalSectors};
  }
  disks_.push_back(std::move(disk));
  return true;
}

void BiosDisks::AddHostDisks(const HostFolders& host, std::ostream& errors) {
  // Loop, RAM, compressed-RAM, device-mapper, software RAID, optical and floppy devices.
  static constexpr std::array<std::string_view, 7> kNotDisks = {"loop", "ram", "zram", "dm-",
                                                                "md",   "sr",  "fd"};
  std::vector<std::string> names;
  std::error_code failure;
  for (std::filesystem::directory_iterator entry(host.sys_block, failure), end;
       !failure && entry != end; entry.increment(failure)) {
    const std::string name = entry->path().filename().string();
    const auto is_kind = [&](std::string_view kind) { return name.starts_with(kind); };
    const bool excluded = std::any_of(kNotDisks.begin(), kNotDisks.end(), is_kind);
    if (!excluded) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (Count() == kMaxDisks) break;
    BiosDiskSetting setting;
    setting.path = host.dev + "/" + name;
    std::string reason;
    if (!AddDisk(setting, reason, errors)) {
      errors << "zandrel: host disk " << Printable(setting.path) << ": " << Printable(reason)
             << "; disk left out\n";
    }
  }
}

int BiosDisks::Count() const { return static_cast<int>(disks_.size()); }

std::vector<FileIdentity> BiosDisks::Files() const {
  std::vector<FileIdentity> files;
  for (const Disk& disk : disks_) files.push_back(disk.image->Identity());
  return files;
}

BiosDisks::Disk* BiosDisks::Fitted(std::uint8_t drive) {
  if (drive < kFirstHardDisk || drive - kFirstHardDisk >= Count()) return nullptr;
  return &disks_[drive - kFirstHardDisk];
}

void BiosDisks::Interrupt13(Registers& regs, MemoryMap& memory) {
  Disk* disk = Fitted(regs.dl());
  switch (regs.ah()) {
    case bios::kGetParameters:
      return GetParameters08(regs, disk);
    case bios::kCheckExtensions:
      return CheckExtensions41(regs, disk);
    case bios::kGetExtendedParameters:
      return GetExtendedParameters48(regs, disk, memory);
    case bios::kExtendedRead:
      return ExtendedRead42(regs, disk, memory);
    case bios::kReadSectors:
      return ReadSectors02(regs, disk, memory);
    default:
      // No write, verify, seek or reset: the disks are only ever read.
      return Fail(regs, kStatusInvalid);
  }
}

// AH=08h GET DRIVE PARAMETERS: the geometry (cylinders and sectors in CX, the last head in
// DH) and the number of hard disks in DL.
void BiosDisks::GetParameters08(Registers& regs, const Disk* disk) const {
  if (disk == nullptr) return Fail(regs, kStatusInvalid);
  const std::uint32_t last_cylinder = disk->reported.cylinders - 1;
  regs.set_al(0);
  regs.set_ch(static_cast<std::uint8_t>(last_cylinder & 0xFF));
  regs.set_cl(static_cast<std::uint8_t>(((last_cylinder >> 8) << 6) | disk->reported.sectors));
  regs.set_dh(static_cast<std::uint8_t>(disk->reported.heads - 1));
  regs.set_dl(static_cast<std::uint8_t>(Count()));
  Succeed(regs);
}

// AH=41h CHECK EXTENSIONS PRESENT: BX=AA55h, version 3.0 in AH, the subsets in CX.
void BiosDisks::CheckExtensions41(Registers& regs, const Disk* disk) const {
  if (disk == nullptr || !disk->extensions) return Fail(regs, kStatusInvalid);
  regs.bx = bios::kExtensionsAnswer;
  regs.cx = kExtensionsSubsets;
  SetResult(regs, kExtensionsVersion, false);
}

// AH=48h GET DRIVE PARAMETERS (extended): fills the result buffer at DS:SI, whose size
// word says how much the caller can take (26 bytes at least; 30 with the DPTE pointer).
void BiosDisks::GetExtendedParameters48(Registers& regs, const Disk* disk,
                                        MemoryMap& memory) const {
  if (disk == nullptr || !disk->extensions) return Fail(regs, kStatusInvalid);
  const std::span<std::uint8_t> size_word = memory.Resolve({regs.ds, regs.si}, 2);
  if (size_word.empty()) return Fail(regs, kStatusInvalid);
  const std::uint16_t size = Load16(size_word, bios::edd::kSize);
  if (size < bios::edd::kEdd1Bytes) return Fail(regs, kStatusInvalid);
  const std::uint16_t length = size >= bios::edd::kEdd2Bytes ? bios::edd::kEdd2Bytes : bios::edd::kEdd1Bytes;
  const std::span<std::uint8_t> edd = memory.Resolve({regs.ds, regs.si}, length);
  if (edd.empty()) return Fail(regs, kStatusInvalid);

  Store16(edd, bios::edd::kSize, length);
  // Flag "CHS information is valid" only while the physical geometry can describe the disk.
  Store16(edd, bios::edd::kFlags, disk->sectors > kMaxValidGeometry ? 0 : bios::edd::kFlagGeometryValid);
  Store32(edd, bios::edd::kCylinders, disk->physical.cylinders);
  Store32(edd, bios::edd::kHeads, disk->physical.heads);
  Store32(edd, bios::edd::kSectorsPerTrack, disk->physical.sectors);
  Store64(edd, bios::edd::kTotalSectors, disk->sectors);
  Store16(edd, bios::edd::kBytesPerSector, kSectorSize);
  if (length == bios::edd::kEdd2Bytes) {
    Store16(edd, bios::edd::kDpte, kNoDpte);
    Store16(edd, bios::edd::kDpte + 2, kNoDpte);
  }
  Succeed(regs);
}

// AH=42h EXTENDED READ: the disk address packet at DS:SI names count, buffer and LBA. At a
// bad sector the packet's count becomes the number of sectors transferred.
void BiosDisks::ExtendedRead42(Registers& regs, Disk* disk, MemoryMap& memory) {
  if (disk == nullptr || !disk->extensions) return Fail(regs, kStatusInvalid);
  const std::span<std::uint8_t> packet = memory.Resolve({regs.ds, regs.si}, bios::packet::kBytes);
  if (packet.empty()) return Fail(regs, kStatusInvalid);
  const std::uint32_t count = Load16(packet, bios::packet::kCount);
  const FarPointer at{Load16(packet, bios::packet::kBufferSegment),
                      Load16(packet, bios::packet::kBufferOffset)};
  const std::uint64_t lba = Load64(packet, bios::packet::kLba);
  if (count == 0 || count > kMaxExtendedCount) return Fail(regs, kStatusInvalid);
  if (lba > disk->sectors || count > disk->sectors - lba) return Fail(regs, kStatusInvalid);
  const std::span<std::uint8_t> buffer = memory.Resolve(at, count * kSectorSize);
  if (buffer.empty()) return Fail(regs, kStatusInvalid);

  const std::uint32_t done = ReadUpToUnreadable(disk->reader, disk->bad, lba, count, buffer);
  if (done < count) {
    Store16(packet, bios::packet::kCount, static_cast<std::uint16_t>(done));
    return Fail(regs, kStatusBadSector);
  }
  Succeed(regs);
}

// AH=02h READ SECTORS: AL sectors from cylinder CH (+ CL bits 6-7 as bits 8-9), head DH,
// sector CL bits 0-5 into ES:BX. AL returns the number of sectors transferred.
void BiosDisks::ReadSectors02(Registers& regs, Disk* disk, MemoryMap& memory) {
  if (disk == nullptr) return Fail(regs, kStatusInvalid);
  const Geometry& geometry = disk->addressing;
  const std::uint32_t count = regs.al();
  const std::uint32_t sector = regs.cl() & 0x3Fu;
  const std::uint32_t head = regs.dh();
  const std::uint32_t cylinder = ((regs.cl() & 0xC0u) << 2) | regs.ch();
  if (count == 0 || count > kMaxChsCount) return Fail(regs, kStatusInvalid);
  if (sector == 0 || sector > geometry.sectors) return Fail(regs, kStatusInvalid);
  if (head >= geometry.heads || cylinder >= geometry.cylinders) return Fail(regs, kStatusInvalid);
  const std::uint64_t lba =
      (std::uint64_t{cylinder} * geometry.heads + head) * geometry.sectors + sector - 1;
  if (lba > disk->sectors || count > disk->sectors - lba) return Fail(regs, kStatusInvalid);
  const std::span<std::uint8_t> buffer = memory.Resolve({regs.es, regs.bx}, count * kSectorSize);
  if (buffer.empty()) return Fail(regs, kStatusInvalid);

  const std::uint32_t done = ReadUpToUnreadable(disk->reader, disk->bad, lba, count, buffer);
  regs.set_al(static_cast<std::uint8_t>(done));
  if (done < count) return Fail(regs, kStatusBadSector);
  Succeed(regs);
}

}  // namespace zandrel
