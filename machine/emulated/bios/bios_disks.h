// The emulated PC's BIOS hard disks 80h..83h and their INT 13h services (read-only).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hw/disk_geometry.h"
#include "machine/emulated/image/disk_image.h"
#include "machine/emulated/image/host_disks.h"
#include "machine/emulated/image/sector_reads.h"
#include "machine/emulated/settings/settings.h"
#include "machine/machine.h"
#include "machine/emulated/bios/memory_map.h"

namespace zandrel {

// The BIOS hard disks, set up once from the settings of ZANDREL_DISK1..ZANDREL_DISK4, from a
// disk named on the command line or, when none of the variables is set, from the host's own
// whole disks. INT 13h answers as SeaBIOS does under QEMU, in the geometry QEMU guesses
// (machine/emulated/geometry); nothing here writes to a disk.
class BiosDisks {
 public:
  using HostFolders = zandrel::HostFolders;

  // Opens the disks of the variables, by the gap rule of FitBiosDisks. Every setting that
  // cannot be used, every variable after a gap and every host disk that cannot be opened is
  // reported on `errors` in one line; such a disk is left out. An empty value counts as set
  // (and is unusable: it names no file). When no variable is set, the host's disks in
  // `host` are only listed here: they are opened, and those that cannot be are reported, at
  // the first Interrupt13 or Count, so that a run that asks the BIOS nothing opens no disk of
  // the host; `errors` must outlive this. Each disk presents `window` of its file.
  BiosDisks(const BiosDiskVariables& settings, std::ostream& errors,
            const HostFolders& host = {}, const DiskWindow& window = {});

  // The one disk at `path` (the whole path, taken literally) as disk 80h, the only one. One
  // that cannot be opened is reported on `errors` in one line naming the path, and then
  // there is no disk.
  BiosDisks(const std::string& path, std::ostream& errors, const DiskWindow& window = {});

  // INT 13h for the drive in DL: AH=08h, 41h, 48h, 42h and 02h. Every other function, and
  // any function for a drive that is not a fitted hard disk: carry set, AH=01h. Buffers
  // are reached only through `memory`; one that does not resolve whole is refused.
  void Interrupt13(Registers& regs, MemoryMap& memory);

  // The number of BIOS hard disks (0..4).
  int Count();

  // The sectors of the disk with drive number `drive` (80h on), 0 when none is fitted.
  std::uint64_t SectorCount(std::uint8_t drive);
  // The file behind drive `drive`, or nothing when no disk is fitted there.
  std::optional<DiskImageFacts> Facts(std::uint8_t drive);

  // Whether the host's disks are listed and not yet opened.
  bool HostDisksPending() const { return !host_paths_.empty(); }

  // The files of the disks, and of every host disk listed and not yet opened (found by
  // its name without opening it), with the files that the block devices among them show.
  std::vector<FileIdentity> Files() const;

 private:
  struct Disk {
    std::unique_ptr<DiskImage> image;
    std::uint64_t sectors = 0;  // N, the image's sector count when opened
    ChsGeometry reported;       // AH=08h's answer
    ChsGeometry addressing;     // AH=02h: cylinders below this, heads and sectors per track
    ChsGeometry physical;       // AH=48h's answer
    bool geometry_valid = true;  // AH=48h's flag: QEMU's physical geometry reaches sector N-1
    bool extensions = true;     // AH=41h, 42h and 48h are offered
    SectorRanges bad;           // sectors that read as unreadable
  };

  // Opens `setting` as the next disk: "" when it is fitted, else the reason it cannot be.
  // What the disk has to say later in the run goes to `errors`.
  std::string AddDisk(const BiosDiskSetting& setting, std::ostream& errors);
  // Opens the disk at `path` with no options; one that cannot be opened is told on `errors`
  // as `subject` and left out.
  void AddNamedDisk(const std::string& path, std::string_view subject, std::ostream& errors);
  // Opens the listed host disks, at most four, once.
  void OpenHostDisks();
  // The disk that drive number `drive` names, or nullptr.
  Disk* Fitted(std::uint8_t drive);

  void GetParameters08(Registers& regs, const Disk* disk) const;
  void CheckExtensions41(Registers& regs, const Disk* disk) const;
  void ExtendedRead42(Registers& regs, Disk* disk, MemoryMap& memory);
  void GetExtendedParameters48(Registers& regs, const Disk* disk, MemoryMap& memory) const;
  void ReadSectors02(Registers& regs, Disk* disk, MemoryMap& memory);
  // Reads the `count` sectors from `lba` on into `buffer`, the memory at `address`, up to the
  // first that cannot be read; returns how many were read. Into a buffer that the program
  // only reads, a whole run is left where the image holds it and lent to the buffer instead.
  static std::uint32_t Read(Disk& disk, MemoryMap& memory, FarPointer address,
                            std::uint64_t lba, std::uint32_t count,
                            std::span<std::uint8_t> buffer);

  std::vector<Disk> disks_;  // disks_[i] is drive 80h + i
  // The device files of the host's disks still to be opened, and where to report those
  // that cannot be; empty once they are opened.
  std::vector<std::string> host_paths_;
  std::ostream* host_errors_ = nullptr;
  DiskWindow window_;  // what each disk presents of its file
};

}  // namespace zandrel
