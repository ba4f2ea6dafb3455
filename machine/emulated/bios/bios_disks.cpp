// The BIOS hard disks: set-up from their settings or the host's disks, and INT 13h.
#include "machine/emulated/bios/bios_disks.h"

#include <sys/stat.h>

#include <array>
#include <span>
#include <string_view>

#include "base/characters.h"
#include "base/little_endian.h"
#include "base/parsed.h"
#include "hw/bios_disk.h"
#include "hw/disk_geometry.h"
#include "hw/sector.h"
#include "machine/emulated/geometry/qemu_geometry.h"
#include "machine/emulated/settings/complaint.h"

namespace zandrel {
namespace {

constexpr int kMaxDisks = 4;
static_assert(kBiosDiskVariables.size() == kMaxDisks);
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

// The one place that ends an INT 13h call: AH and the carry flag.
void SetResult(Registers& regs, std::uint8_t ah, bool carry) {
  regs.set_ah(ah);
  regs.set_carry(carry);
}
void Succeed(Registers& regs) { SetResult(regs, kStatusSuccess, false); }
void Fail(Registers& regs, std::uint8_t status) { SetResult(regs, status, true); }

}  // namespace

BiosDisks::BiosDisks(const BiosDiskVariables& settings, std::ostream& errors,
                     const HostFolders& host, const DiskWindow& window)
    : window_(window) {
  if (!AnySet(settings)) {
    host_paths_ = ListHostDisks(host);
    host_errors_ = &errors;
    return;
  }
  FitBiosDisks(settings, errors, [this, &errors](const BiosDiskSetting& setting) {
    return AddDisk(setting, errors);
  });
}

BiosDisks::BiosDisks(const std::string& path, std::ostream& errors, const DiskWindow& window)
    : window_(window) {
  AddNamedDisk(path, "disk " + path, errors);
}

std::string BiosDisks::AddDisk(const BiosDiskSetting& setting, std::ostream& errors) {
  Parsed<std::unique_ptr<DiskImage>> image = DiskImage::Open(setting.path, &errors, window_);
  if (!image) return "cannot open " + Quoted(setting.path) + ": " + image.error;
  Disk disk;
  disk.image = std::move(*image.value);
  disk.sectors = disk.image->SectorCount();
  disk.extensions = setting.extensions;
  disk.bad = setting.bad;

  // Bad sectors do not hide the partition table from the guess.
  std::array<std::uint8_t, kSectorSize> first{};
  const bool first_read = disk.sectors > 0 && disk.image->ReadUpTo(0, 1, first).sectors == 1;
  const QemuGeometry qemu =
      GuessQemuGeometry(first_read ? std::span<const std::uint8_t>(first)
                                   : std::span<const std::uint8_t>(), disk.sectors);
  const ChsGeometry logical = BiosLogicalGeometry(qemu, disk.sectors);
  if (setting.chs) {
    disk.reported = *setting.chs;
    disk.addressing = disk.reported;
  } else {
    // SeaBIOS keeps the last cylinder back from AH=08h; CHS reads may still reach it. One
    // logical cylinder leaves none to report: AH=08h's last cylinder wraps to 1023, as there.
    disk.reported = {logical.cylinders - 1, logical.heads, logical.sectors};
    disk.addressing = logical;
  }
  disk.physical = setting.edd ? *setting.edd : qemu.physical;
  // SeaBIOS judges by the geometry QEMU gave the disk, a guess of fewer heads among them.
  disk.geometry_valid = disk.sectors <= std::uint64_t{kMaxPhysicalCylinders} *
                                            qemu.physical.heads * qemu.physical.sectors;
  disks_.push_back(std::move(disk));
  return "";
}

void BiosDisks::AddNamedDisk(const std::string& path, std::string_view subject,
                             std::ostream& errors) {
  BiosDiskSetting setting;
  setting.path = path;
  const std::string reason = AddDisk(setting, errors);
  if (!reason.empty()) Complain(errors, subject, reason, "disk left out");
}

void BiosDisks::OpenHostDisks() {
  std::vector<std::string> paths;
  paths.swap(host_paths_);
  for (const std::string& path : paths) {
    if (Count() == kMaxDisks) break;
    AddNamedDisk(path, "host disk " + path, *host_errors_);
  }
}

int BiosDisks::Count() {
  if (!host_paths_.empty()) OpenHostDisks();
  return static_cast<int>(disks_.size());
}

std::vector<FileIdentity> BiosDisks::Files() const {
  std::vector<FileIdentity> files;
  for (const Disk& disk : disks_) {
    files.insert(files.end(), disk.image->Identities().begin(), disk.image->Identities().end());
  }
  // A device's file is known by its name alone: stat opens nothing.
  for (const std::string& path : host_paths_) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) continue;
    files.push_back(IdentityOf(info));
    if (S_ISBLK(info.st_mode)) {
      const std::vector<FileIdentity> behind = FilesBehind(info.st_rdev);
      files.insert(files.end(), behind.begin(), behind.end());
    }
  }
  return files;
}

std::uint64_t BiosDisks::SectorCount(std::uint8_t drive) {
  const Disk* disk = Fitted(drive);
  return disk != nullptr ? disk->sectors : 0;
}

std::optional<DiskImageFacts> BiosDisks::Facts(std::uint8_t drive) {
  const Disk* disk = Fitted(drive);
  if (disk == nullptr || !disk->image) return std::nullopt;
  return disk->image->Facts();
}

BiosDisks::Disk* BiosDisks::Fitted(std::uint8_t drive) {
  if (drive < kFirstHardDisk || drive - kFirstHardDisk >= Count()) return nullptr;
  return &disks_[drive - kFirstHardDisk];
}

void BiosDisks::Interrupt13(Registers& regs, MemoryMap& memory) {
  if (!host_paths_.empty()) OpenHostDisks();  // at the first call, whatever the drive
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
  const bios::ChsRegisters last = bios::PackChs(
      disk->reported.cylinders - 1, disk->reported.heads - 1, disk->reported.sectors);
  regs.set_al(0);
  regs.set_ch(last.ch);
  regs.set_cl(last.cl);
  regs.set_dh(last.dh);
  regs.set_dl(static_cast<std::uint8_t>(disks_.size()));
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
  Store16(edd, bios::edd::kFlags, disk->geometry_valid ? bios::edd::kFlagGeometryValid : 0);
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

  const std::uint32_t done = Read(*disk, memory, at, lba, count, buffer);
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
  const ChsGeometry& geometry = disk->addressing;
  const std::uint32_t count = regs.al();
  const ChsAddress at = bios::UnpackChs({regs.ch(), regs.cl(), regs.dh()});
  const auto cylinder = static_cast<std::uint32_t>(at.cylinder);
  const auto head = static_cast<std::uint32_t>(at.head);
  const auto sector = static_cast<std::uint32_t>(at.sector);
  if (count == 0 || count > kMaxChsCount) return Fail(regs, kStatusInvalid);
  if (sector == 0 || sector > geometry.sectors) return Fail(regs, kStatusInvalid);
  if (head >= geometry.heads || cylinder >= geometry.cylinders) return Fail(regs, kStatusInvalid);
  const std::uint64_t lba = LbaOfChs<std::uint64_t>(cylinder, head, sector, geometry.heads,
                                                    geometry.sectors);
  if (lba > disk->sectors || count > disk->sectors - lba) return Fail(regs, kStatusInvalid);
  const FarPointer target{regs.es, regs.bx};
  const std::span<std::uint8_t> buffer = memory.Resolve(target, count * kSectorSize);
  if (buffer.empty()) return Fail(regs, kStatusInvalid);

  const std::uint32_t done = Read(*disk, memory, target, lba, count, buffer);
  regs.set_al(static_cast<std::uint8_t>(done));
  if (done < count) return Fail(regs, kStatusBadSector);
  Succeed(regs);
}

std::uint32_t BiosDisks::Read(Disk& disk, MemoryMap& memory, FarPointer address,
                              std::uint64_t lba, std::uint32_t count,
                              std::span<std::uint8_t> buffer) {
  const Copy copy = memory.Lendable(address, buffer.size()) ? Copy::kWhereNeeded : Copy::kAlways;
  const auto image = [&disk](std::uint64_t from, std::uint32_t sectors, std::span<std::uint8_t> out,
                             Copy how) { return disk.image->ReadUpTo(from, sectors, out, how); };
  const SectorsRead got = ReadUpToUnreadable(image, disk.bad, lba, count, buffer, copy);
  if (got.held != nullptr) memory.Lend(address, got.held);
  return got.sectors;
}

}  // namespace zandrel
