// What a run meets, handed in the order met to the users of its findings: the text report
// (the only one in the DOS program) and, on Linux, the notes beside it and the JSON document.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "disk/disk_record.h"
#include "report/report_line.h"

namespace zandrel {

// What the scan meets that the report does not list.
enum class Unlisted : std::uint8_t {
  kUfs2Superblock,           // magic 19540119h at the UFS1 magic's place
  kBigEndianUfs1Superblock,  // the UFS1 magic in big-endian order
  kBigEndianUfs2Superblock,
  kDisklabel64,              // magic C4464C59h where a disklabel's magic lies
  kBigEndianDisklabel,
};

// Where a scan goes: the disk and range it was given, the range's first and last LBA, and
// the first LBA of the last 3000 sectors that it never reads.
struct ScanPlan {
  DiskRecord Disk;
  std::int32_t StartCylinder = 0;
  std::int32_t EndCylinder = 0;
  bool SearchSuperblocks = true;
  std::int32_t First = 0;
  std::int32_t Last = 0;
  std::int32_t GuardFrom = 0;        // the geometry's sectors less 3000; may be negative
  std::int32_t GeometrySectors = 0;
  bool WholeDisk = false;            // cylinder 0 to the last cylinder
  bool ToLastCylinder = false;       // the range ends with the last cylinder
};

// How the report shows a superblock the scan met.
enum class SuperblockShown : std::uint8_t {
  kBlock,     // its block of fields
  kCopyLine,  // "Location of similar": its bytes equal the last listed candidate's
  kNothing,   // a UFS1 candidate that could not be read or whose fs_sbsize is out of range,
              // or a superblock of another kind (Unlisted)
};

// A superblock the scan met, at the magic's place in the third of its sectors.
struct SuperblockSighting {
  std::int32_t Sector = 0;               // its first sector
  bool Ufs1 = true;                      // the little-endian UFS1 magic; else `What` says
  Unlisted What = Unlisted::kUfs2Superblock;
  std::span<const std::uint8_t> Bytes;   // its 1536 bytes; empty where they could not be read
  SuperblockShown Shown = SuperblockShown::kNothing;
};

// How the scan ended.
struct ScanClosing {
  bool Completed = false;        // every sector of the range was visited; else a time-out
  std::int32_t Labels = 0;       // disklabels listed
  std::int32_t Unreadable = 0;   // sectors that could not be read
};

// The users' side: every call has a default that does nothing. The scan calls Begin, then
// the others in ascending LBA, then End; the run's calls frame them.
class Findings {
 public:
  virtual ~Findings() = default;

  // Whether the scan is to read and hand on what the report does not list (the three
  // sectors of another superblock): on DOS no user wants them, and no work is done for them.
  virtual bool WantsUnlisted() const { return false; }
  // Whether At is wanted.
  virtual bool WantsProgress() const { return false; }

  virtual void Begin(const ScanPlan& /*plan*/) {}
  // The scan has come to `lba`: called every kProgressStep sectors, when wanted.
  virtual void At(std::int32_t /*lba*/) {}
  // The report's progress line, at `lba`.
  virtual void Searched(std::int32_t /*lba*/) {}
  // A disklabel (the disk magic at the sector's start) in the sector at `lba`.
  virtual void Label(std::int32_t /*lba*/, std::span<const std::uint8_t> /*sector*/) {}
  // Another label's magic there: `what`, in the sector at `lba`.
  virtual void UnlistedLabel(Unlisted /*what*/, std::int32_t /*lba*/,
                             std::span<const std::uint8_t> /*sector*/) {}
  virtual void Superblock(const SuperblockSighting& /*sighting*/) {}
  virtual void Unreadable(std::int32_t /*lba*/) {}
  virtual void End(const ScanClosing& /*closing*/) {}

  // The run around the scan, for a user that tells all of it. Started comes first, with the
  // report whose lines the run prints; Finished last, after the line about the report file.
  virtual void Started(const Report& /*report*/) {}
  virtual void Banner() {}
  virtual void OperatingSystem(std::string_view /*line*/) {}
  // A refusal's message, one call for each of its lines; the usage text; the time-out.
  virtual void Refused(std::string_view /*message*/) {}
  virtual void Usage() {}
  virtual void TimedOut() {}
  virtual void Finished(const Report& /*report*/, int /*exit_code*/) {}

  // What the scan is to hand its findings to, given the text report's share of them: that
  // alone by default; a user that is told the scan's findings too joins it.
  virtual Findings& JoinedTo(Findings& text) { return text; }
};

inline constexpr std::int32_t kProgressStep = 4096;

}  // namespace zandrel
