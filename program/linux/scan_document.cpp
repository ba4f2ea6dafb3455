// The scan's own document.
#include "program/linux/scan_document.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/int32.h"
#include "base/little_endian.h"
#include "document/document_json.h"
#include "hw/disklabel.h"
#include "hw/sector.h"
#include "hw/ufs_superblock.h"
#include "program/screen_texts.h"
#include "report/disk_summary.h"
#include "report/display_chs.h"
#include "report/field_format.h"
#include "report_texts/columns.h"
#include "report_texts/lines.h"
#include "search/disklabel.h"
#include "search/superblock.h"
#include "search/write_time.h"
#include "zandrel_version.h"

namespace zandrel {
namespace {

using document::Chs;

constexpr std::string_view kOsLineStart = report_texts::kOsStart;

Chs ChsOf(std::int32_t lba, const DiskRecord& disk) {
  const ChsAddress chs = LbaToChs(lba, disk);
  return {chs.cylinder, chs.head, chs.sector};
}

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A text field of `count` bytes from `at`, up to its first NUL, byte for byte.
std::string TextField(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  std::string text(reinterpret_cast<const char*>(bytes.data()) + at, count);
  return text.substr(0, text.find('\0'));
}

// A superblock's fields in its own byte order.
struct Fields {
  std::span<const std::uint8_t> bytes;
  bool big_endian;
  std::uint32_t U32(std::size_t at) const {
    if (!big_endian) return Load32(bytes, at);
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  }
  std::int32_t S32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  std::int64_t S64(std::size_t at) const {
    const std::uint64_t low = U32(at + (big_endian ? 4 : 0));
    const std::uint64_t high = U32(at + (big_endian ? 0 : 4));
    return static_cast<std::int64_t>(high << 32 | low);
  }
};

bool PowerOfTwoWithin(std::int64_t value, std::int64_t least, std::int64_t most) {
  return value >= least && value <= most && std::has_single_bit(static_cast<std::uint64_t>(value));
}

// Where a UFS2 file system begins if the superblock at `sector` is its primary: fs_sblockloc
// before it where that is a place of a primary, else 64 KiB before it.
std::int64_t Ufs2Start(const Fields& fields, std::int32_t sector) {
  const std::int64_t location = fields.S64(ufs::fs_sblockloc);
  const bool known = std::ranges::count(ufs::kUfs2PrimaryBytes, location) > 0;
  const std::int64_t before = known ? location / static_cast<std::int64_t>(kSectorSize)
                                    : static_cast<std::int64_t>(ufs::kUfs2PrimarySectors);
  return std::int64_t{sector} - before;
}

// The file system a superblock tells, read as its kind and byte order have it.
document::SuperblockDetail FileSystemOf(const SuperblockSighting& sighting) {
  const bool ufs1 = sighting.Ufs1 || sighting.What == Unlisted::kBigEndianUfs1Superblock;
  const Fields fields{sighting.Bytes, !sighting.Ufs1 && sighting.What != Unlisted::kUfs2Superblock};
  document::SuperblockDetail fs;
  fs.ufs = ufs1 ? 1 : 2;
  fs.big_endian = fields.big_endian;
  fs.fs_start = ufs1 ? std::int64_t{sighting.Sector} - std::int64_t{ufs::kPrimarySectors}
                     : Ufs2Start(fields, sighting.Sector);
  fs.bsize = fields.S32(ufs::fs_bsize);
  fs.fsize = fields.S32(ufs::fs_fsize);
  fs.size_fragments = ufs1 ? fields.S32(ufs::fs_size) : fields.S64(ufs::fs2_size);
  fs.sblkno = fields.S32(ufs::fs_sblkno);
  // Sizes that make a file system: a fragment of 512 bytes to a block, blocks of at most
  // 64 KiB and at most eight fragments, and some fragments.
  fs.sound = PowerOfTwoWithin(fs.fsize, kSectorSize, ufs::kMaxBlockBytes) &&
             PowerOfTwoWithin(fs.bsize, fs.fsize, ufs::kMaxBlockBytes) &&
             fs.bsize / fs.fsize <= static_cast<std::int64_t>(ufs::kMaxFragmentsPerBlock) &&
             fs.size_fragments > 0 &&
             fs.size_fragments <= INT64_MAX / static_cast<std::int64_t>(ufs::kMaxBlockBytes);
  fs.mount = TextField(sighting.Bytes, ufs::fs_fsmnt, ufs::kFsmntUfs2Bytes);
  if (!ufs1) fs.volume_name = TextField(sighting.Bytes, ufs::fs_volname, ufs::kVolnameBytes);
  fs.write_seconds = ufs1 ? fields.S32(ufs::fs_time) : fields.S64(ufs::fs2_time);
  fs.id[0] = fields.U32(ufs::fs_id);
  fs.id[1] = fields.U32(ufs::fs_id + 4);
  return fs;
}

std::string_view UnlistedLabelName(Unlisted what) {
  return what == Unlisted::kDisklabel64 ? "disklabel64" : "big-endian disklabel";
}

// The fields of a label's header, as the label holds them.
document::LabelDetail HeaderDetail(std::span<const std::uint8_t> sector) {
  document::LabelDetail detail;
  detail.type_name = TextField(sector, disklabel::d_typename, disklabel::kTextBytes);
  detail.pack_name = TextField(sector, disklabel::d_packname, disklabel::kTextBytes);
  detail.secsize = Load32(sector, disklabel::d_secsize);
  detail.nsectors = Load32(sector, disklabel::d_nsectors);
  detail.ntracks = Load32(sector, disklabel::d_ntracks);
  detail.ncylinders = Load32(sector, disklabel::d_ncylinders);
  detail.secpercyl = Load32(sector, disklabel::d_secpercyl);
  detail.secperunit = Load32(sector, disklabel::d_secperunit);
  detail.npartitions = Load16(sector, disklabel::d_npartitions);
  detail.version = Load16(sector, disklabel::d_version);
  detail.bstart = std::int64_t{Load16(sector, disklabel::d_bstarth)} << 32 |
                  Load32(sector, disklabel::d_bstart);
  detail.bend = std::int64_t{Load16(sector, disklabel::d_bendh)} << 32 |
                Load32(sector, disklabel::d_bend);
  return detail;
}

}  // namespace

ScanDocument::ScanDocument(std::function<HostDisk(std::int16_t)> host_disk,
                           std::function<std::string(std::string_view)> host_path)
    : host_disk_(std::move(host_disk)), host_path_(std::move(host_path)) {}

int ScanDocument::NextLine() const { return report_ != nullptr ? report_->ScreenLines + 1 : 1; }

void ScanDocument::Started(const Report& report) {
  report_ = &report;
  document_.scan.emplace();
  if (from_ != 0) document_.scan->from_lba = from_;
}

void ScanDocument::Banner() {
  document_.version = kZandrelVersion;
  document_.notice = BannerLines()[2];
}

void ScanDocument::OperatingSystem(std::string_view line) {
  if (line.starts_with(kOsLineStart)) document_.os = std::string(line.substr(kOsLineStart.size()));
}

void ScanDocument::Refused(std::string_view message) {
  if (document_.outcome != document::Outcome::kRefused) {
    document_.outcome = document::Outcome::kRefused;
    // The report file's refusal is told once the screen shows it, as its only line.
    const bool shown = report_ != nullptr && !report_->OpeningRefusal.empty() &&
                       message == report_->OpeningRefusal;
    document_.outcome_line = shown ? report_->ScreenLines : NextLine();
  }
  document_.messages.emplace_back(message);
}

void ScanDocument::Usage() { document_.outcome = document::Outcome::kUsage; }

void ScanDocument::TimedOut() {
  document_.outcome = document::Outcome::kTimeOut;
  document_.outcome_line = NextLine() + 1;  // after an empty line
  document_.messages = {std::string(report_texts::kDiskTimeout)};
}

void ScanDocument::Begin(const ScanPlan& plan) {
  disk_ = plan.Disk;
  document::DiskLine line;
  line.line = NextLine();
  line.word = IsBiosDisk(disk_.DriveCode) ? std::to_string(disk_.DriveCode - 127)
                                           : std::string(IdePositionWord(disk_.DriveCode));
  line.cylinders = disk_.Cylinders;
  line.heads = disk_.Heads;
  line.sectors = disk_.Sectors;
  line.mb = DiskMegabytes(disk_);
  document_.disk = line;
  // The range line follows the disk line's empty line.
  document_.range = document::RangeLine{NextLine() + 2, plan.StartCylinder, plan.EndCylinder,
                                        !plan.SearchSuperblocks};
  document::ScanDetail& scan = *document_.scan;
  const HostDisk host = host_disk_ ? host_disk_(disk_.DriveCode) : HostDisk{};
  scan.disk_path = host.path;
  if (!host.path.empty()) {
    scan.disk_kind = host.device ? "device" : "image";
    scan.disk_sectors = static_cast<std::int64_t>(host.sectors);
    scan.disk_bytes = static_cast<std::int64_t>(host.bytes);
  }
  scan.geometry_sectors = plan.GeometrySectors;
  // The last LBA read: the range's, or the one before the end guard.
  const std::int64_t last = std::min<std::int64_t>(plan.Last, std::int64_t{plan.GuardFrom} - 1);
  if (plan.First <= last) scan.searched = document::SectorRange{from_ + plan.First, from_ + last};
  if (plan.GeometrySectors > 0) {
    scan.never_read = document::SectorRange{from_ + std::max<std::int64_t>(plan.GuardFrom, 0),
                                            from_ + std::int64_t{plan.GeometrySectors} - 1};
  }
}

void ScanDocument::Searched(std::int32_t lba) {
  document_.searched.push_back({NextLine(), ChsOf(lba, disk_)});
}

void ScanDocument::Label(std::int32_t lba, std::span<const std::uint8_t> sector) {
  document::LabelBlock label;
  label.line = NextLine();
  const std::int32_t slice = Sub32(lba, 1);
  label.type_name = TrimRight(CleanText(std::string_view(
      reinterpret_cast<const char*>(sector.data()) + disklabel::d_typename,
      report_texts::kLabelName.width)));
  label.lba = from_ + slice;
  label.chs = ChsOf(slice, disk_);
  document::LabelDetail detail = HeaderDetail(sector);
  std::vector<disklabel::RowExtent> extents;
  for (std::size_t i = 0; i < disklabel::kPartitions; ++i) {
    const auto entry = sector.subspan(disklabel::Partition(i), disklabel::kPartitionBytes);
    const std::int32_t p_size = LoadSigned32(entry, disklabel::p_size);
    if (p_size == 0) continue;
    const std::int32_t p_offset = LoadSigned32(entry, disklabel::p_offset);
    document::PartitionRow row;
    row.line = label.line + 1 + static_cast<int>(label.rows.size());
    row.n = static_cast<int>(i + 1);
    row.id = entry[disklabel::p_fstype];
    row.type = std::string(FsTypeName(entry[disklabel::p_fstype]));
    row.lba = p_offset;
    row.offset = from_ == 0 ? Sub32(p_offset, slice) : p_offset - (from_ + slice);
    row.num = p_size;
    row.mb = p_size / 2 / 1024;
    row.start = ChsOf(p_offset, disk_);
    row.end = ChsOf(Sub32(Add32(p_offset, p_size), 1), disk_);
    document::RowDetail row_detail;
    row_detail.fsize = Load32(entry, disklabel::p_fsize);
    row_detail.frag = entry[disklabel::p_frag];
    row_detail.cpg = Load16(entry, disklabel::p_cpg);
    row_detail.size = Load32(entry, disklabel::p_size);
    row_detail.start_lba = Load32(entry, disklabel::p_offset);
    row.detail = row_detail;
    extents.push_back({static_cast<std::uint8_t>(row.n), row_detail.start_lba, row_detail.size});
    label.rows.push_back(std::move(row));
  }
  const document::ScanDetail& scan = *document_.scan;
  const std::int64_t disk_sectors = scan.disk_sectors.value_or(scan.geometry_sectors);
  const std::int64_t disk_slice = from_ + slice;
  detail.counts_from_slice =
      disklabel::RowsCountFromSlice(disk_slice, disk_sectors, extents.data(), extents.size());
  if (detail.counts_from_slice) {
    for (document::PartitionRow& row : label.rows) row.detail->start_lba += disk_slice;
  }
  label.detail = std::move(detail);
  document_.labels.push_back(std::move(label));
}

void ScanDocument::UnlistedLabel(Unlisted what, std::int32_t lba,
                                 std::span<const std::uint8_t> /*sector*/) {
  document_.scan->unlisted_labels.push_back(
      {std::string(UnlistedLabelName(what)), from_ + lba - 1});
}

void ScanDocument::Superblock(const SuperblockSighting& sighting) {
  document::SuperblockEntry entry;
  entry.sector = from_ + sighting.Sector;
  const std::int32_t location = sighting.Sector - static_cast<std::int32_t>(ufs::kPrimarySectors);
  const std::span<const std::uint8_t> bytes = sighting.Bytes;
  switch (sighting.Shown) {
    case SuperblockShown::kBlock: {
      entry.kind = document::SuperblockKind::kSuperblock;
      const std::int32_t size = LoadSigned32(bytes, ufs::fs_size);
      entry.has_size_times_2 = size > 0 && size < 1000000000;
      if (entry.has_size_times_2) entry.size_times_2 = Mul32(size, 2);
      entry.size = size;
      entry.bsize = LoadSigned32(bytes, ufs::fs_bsize);
      entry.sblkno = LoadSigned32(bytes, ufs::fs_sblkno);
      entry.sbsize = LoadSigned32(bytes, ufs::fs_sbsize);
      entry.mount = MountPoint(bytes);
      const std::int32_t time = LoadSigned32(bytes, ufs::fs_time);
      entry.write_time_text = WriteTimeText(time);
      entry.write_seconds = time;
      if (time > 0) entry.write_time_iso = document::IsoTime(time);
      break;
    }
    case SuperblockShown::kCopyLine:
      entry.kind = document::SuperblockKind::kCopy;
      break;
    case SuperblockShown::kNothing:
      entry.kind = document::SuperblockKind::kUnlisted;
      break;
  }
  if (entry.kind != document::SuperblockKind::kUnlisted) {
    entry.line = NextLine();
    entry.location = from_ + location;
    entry.chs = ChsOf(location, disk_);
  }
  if (!bytes.empty()) {
    entry.detail = FileSystemOf(sighting);
    entry.detail->fs_start += from_;
    if (sighting.Ufs1) {
      entry.detail->copy = sighting.Shown == SuperblockShown::kCopyLine;
    } else {
      entry.detail->copy = sighting.What == previous_what_ &&
                           std::ranges::equal(bytes, previous_unlisted_);
      previous_unlisted_.assign(bytes.begin(), bytes.end());
      previous_what_ = sighting.What;
    }
  }
  document_.superblocks.push_back(std::move(entry));
}

void ScanDocument::Unreadable(std::int32_t window_lba) {
  const std::int64_t lba = from_ + window_lba;
  std::vector<document::SectorRange>& ranges = document_.scan->unreadable;
  if (!ranges.empty() && ranges.back().last + 1 == lba) {
    ranges.back().last = lba;
  } else {
    ranges.push_back({lba, lba});
  }
}

void ScanDocument::End(const ScanClosing& closing) {
  if (closing.Completed) {
    document_.no_disklabels_found = closing.Labels == 0;
    document_.unreadable_sectors = closing.Unreadable > 0;
  }
  LinkRows(document_);
}

void LinkRows(document::Report& report) {
  for (document::SuperblockEntry& entry : report.superblocks) {
    if (!entry.detail) continue;
    std::optional<std::int64_t> smallest;
    for (std::size_t i = 0; i < report.labels.size(); ++i) {
      for (const document::PartitionRow& row : report.labels[i].rows) {
        const document::RowDetail& extent = *row.detail;
        const std::int64_t start = entry.detail->fs_start;
        if (start < extent.start_lba || start >= extent.start_lba + extent.size) continue;
        if (smallest && extent.size >= *smallest) continue;
        smallest = extent.size;
        entry.detail->row = document::LabelRowRef{static_cast<int>(i), row.n};
      }
    }
  }
}

void ScanDocument::Finished(const Report& report, int exit_code) {
  document_.lines = report.ScreenLines;
  document::ScanDetail& scan = *document_.scan;
  scan.exit_code = exit_code;
  const bool opened = report.FileHandle >= 0;
  if (!report.ReportFileName.empty() && (opened || report.WriteFailed)) {
    document_.report_file = report.ReportFileName;
    document_.report_file_told = opened && !report.WriteFailed;
    document_.report_file_appended = report.ReportAppend;
    document_.report_file_write_error = report.WriteFailed;
    if (opened && host_path_) scan.report_file_host_path = host_path_(report.ReportFileName);
  }
}

}  // namespace zandrel
