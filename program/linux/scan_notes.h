// The notes beside the report: what the scan meets that the report does not list, what it
// did not search, and its progress, told on the host's channel.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "search/findings.h"

namespace zandrel {

// Each note is one line beginning "zandrel: ". Of the structures met, the first sighting of
// each is told: a superblock with the same kind, fs_id and size as one told before is a copy
// of its file system when it lies within that file system (fs_size fragments of fs_fsize
// bytes from the sighting told on; anywhere when those make no size), a 64-bit label with the
// same d_stor_uuid a copy of its label, a big-endian label with the same bytes a copy. When
// the scan completes, a range that the end guard leaves wholly unread is told, with the
// disk's size as the disk tells it (a BIOS disk's by its extensions, else its geometry's; an
// IDE device's own), and so is the part of a BIOS disk of 2^31 sectors or more that its
// geometry leaves out, when the range ends with the last cylinder, with the --from-lba that
// searches on from there. At the run's end a report
// file that lies elsewhere than its name on the screen says (a folder found whatever its
// letter case: "/SRV/CASE7/SUB.TXT" is /srv/case7/SUB.TXT) is told where. The progress (a
// percentage and the LBA) is drawn whenever the channel says one is due, fitted to the
// terminal's width, and erased at the scan's end.
class ScanNotes final : public Findings {
 public:
  // `disk_sectors` gives a disk's own size by its drive code, a BIOS disk's or an IDE
  // device's, 0 when it is not fitted or not known; `lies_elsewhere` where the report file of
  // a DOS name lies when that is not where the name leads from the working folder, else "".
  ScanNotes(HostChannel& channel, std::function<std::uint64_t(std::int16_t)> disk_sectors,
            std::function<std::string(std::string_view)> lies_elsewhere = {});

  // The disk searched is the host's disk from LBA `from` on (zandrel --from-lba and each
  // window of --whole-disk): the LBAs told count from the host disk's start. With
  // `whole_sectors` (the host disk's size; 0 for none) the progress is the whole disk's. What
  // the scan meets up to LBA `told_through` (from the host disk's start), which the windows
  // before searched and told, is not told again.
  void Window(std::int64_t from, std::uint64_t whole_sectors = 0, std::int64_t told_through = 0) {
    from_ = from;
    whole_sectors_ = whole_sectors;
    told_through_ = told_through;
  }

  bool WantsUnlisted() const override { return true; }
  bool WantsProgress() const override { return true; }
  void Begin(const ScanPlan& plan) override;
  void At(std::int32_t lba) override;
  void UnlistedLabel(Unlisted what, std::int32_t lba,
                     std::span<const std::uint8_t> sector) override;
  void Superblock(const SuperblockSighting& sighting) override;
  void End(const ScanClosing& closing) override;
  // Where the report file lies, when that is not the name the screen shows.
  void Finished(const Report& report, int exit_code) override;

 private:
  // A structure that begins at `lba`, as `bytes` hold its start, met when the scan was at
  // `examined`.
  void Met(Unlisted what, std::int32_t lba, std::int32_t examined,
           std::span<const std::uint8_t> bytes);
  void Note(const std::string& text);
  void NotSearched();

  HostChannel& channel_;
  const std::function<std::uint64_t(std::int16_t)> disk_sectors_;
  const std::function<std::string(std::string_view)> lies_elsewhere_;
  ScanPlan plan_;
  std::int64_t from_ = 0;
  std::uint64_t whole_sectors_ = 0;
  std::int64_t told_through_ = 0;
  // Where a structure told lies: `sectors` from `lba` on hold its copies.
  struct Told {
    std::int64_t lba;
    std::uint64_t sectors;
  };
  // Each structure told so far, by what tells it from the others: a vector, since file
  // systems made alike may share it, each lying elsewhere.
  std::map<std::string, std::vector<Told>> seen_;
};

}  // namespace zandrel
