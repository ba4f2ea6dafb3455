// The emulated PC's BIOS hard disks 80h..83h and their INT 13h services (read-only).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "machine/host/disk_image.h"
#include "machine/host/sector_source.h"
#include "machine/settings/settings.h"
#include "machine/machine.h"
#include "machine/bios/memory_map.h"

namespace zandrel {

// The BIOS hard disks, set up once from ZANDREL_DISK1..ZANDREL_DISK4 or, when none of
// them is set, from the host's own whole disks. INT 13h answers as SeaBIOS does under
// QEMU with LBA translation; nothing here writes to a disk.
class BiosDisks {
 public:
  using Lookup = EnvironmentLookup;

  // Where the host's disks are found: the kernel's list of block devices and the folder
  // of their device files.
  struct HostFolders {
    std::string sys_block = "/sys/block";
    std::string dev = "/dev";
  };

  // Opens the disks. Every setting that cannot be used, every variable after a gap and
  // every host disk that cannot be opened is reported on `errors` in one line; such a
  // disk is left out. An empty value counts as set (and is unusable: it names no file).
  BiosDisks(const Lookup& environment, std::ostream& errors);
  BiosDisks(const Lookup& environment, std::ostream& errors, const HostFolders& host);

  // INT 13h for the drive in DL: AH=08h, 41h, 48h, 42h and 02h. Every other function, and
  // any function for a drive that is not a fitted hard disk: carry set, AH=01h. Buffers
  // are reached only through `memory`; one that does not resolve whole is refused.
  void Interrupt13(Registers& regs, MemoryMap& memory);

  // The number of BIOS hard disks (0..4).
  int Count() const;

  // The files of the disks.
  std::vector<FileIdentity> Files() const;

 private:
  // Cylinders, heads and sectors per track.
  struct Geometry {
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectors = 0;
  };

  struct Disk {
    std::unique_ptr<DiskImage> image;
    SectorReader reader;        // the image's sectors
    std::uint64_t sectors = 0;  // N, the image's sector count when opened
    Geometry reported;          // AH=08h's answer
    Geometry addressing;        // AH=02h: cylinders below this, heads and sectors per track
    Geometry physical;          // AH=48h's answer
    bool extensions = true;     // AH=41h, 42h and 48h are offered
    SectorRanges bad;           // sectors that read as unreadable
  };

  // Opens `setting` as the next disk; false (with `reason`) when it cannot be used. What the
  // disk has to say later in the run goes to `errors`.
  bool AddDisk(const BiosDiskSetting& setting, std::string& reason, std::ostream& errors);
  void AddHostDisks(const HostFolders& host, std::ostream& errors);
  // The disk that drive number `drive` names, or nullptr.
  Disk* Fitted(std::uint8_t drive);

  void GetParameters08(Registers& regs, const Disk* disk) const;
  void CheckExtensions41(Registers& regs, const Disk* disk) const;
  void ExtendedRead42(Registers& regs, Disk* disk, MemoryMap& memory);
  void GetExtendedParameters48(Registers& regs, const Disk* disk, MemoryMap& memory) const;
  void ReadSectors02(Registers& regs, Disk* disk, MemoryMap& memory);

  std::vector<Disk> disks_;  // disks_[i] is drive 80h + i
};

}  // namespace zandrel
