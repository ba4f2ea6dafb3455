// The scan's own document: everything the run meets, for zandrel --json.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "report/report_line.h"
#include "search/findings.h"

namespace zandrel {

// The host's file behind a disk, as the entry point learns it from the machine.
struct HostDisk {
  std::string path;       // "" when no file of the host's stands behind the drive code
  bool device = false;    // a block device, not an image file
  std::uint64_t bytes = 0;
  std::uint64_t sectors = 0;
};

// Fills a document with what the run meets: the fields a text report carries, as the report
// prints them (but where it prints a dash mark: the document has the number), each with the
// number of its line on the screen, and the rest that only the scan knows.
class ScanDocument final : public Findings {
 public:
  // `host_disk` tells the file behind a drive code; `host_path` where a report file of a
  // DOS name lies ("" when not known).
  ScanDocument(std::function<HostDisk(std::int16_t)> host_disk,
               std::function<std::string(std::string_view)> host_path);

  // The disk searched is the host's disk from LBA `from` on: every LBA of the document
  // counts from the host disk's start (the CHS from the disk searched, as the screen's), and
  // the document says `from`.
  void Window(std::int64_t from) { from_ = from; }

  bool WantsUnlisted() const override { return true; }
  void Begin(const ScanPlan& plan) override;
  void Searched(std::int32_t lba) override;
  void Label(std::int32_t lba, std::span<const std::uint8_t> sector) override;
  void UnlistedLabel(Unlisted what, std::int32_t lba,
                     std::span<const std::uint8_t> sector) override;
  void Superblock(const SuperblockSighting& sighting) override;
  void Unreadable(std::int32_t lba) override;
  void End(const ScanClosing& closing) override;
  void Started(const Report& report) override;
  void Banner() override;
  void OperatingSystem(std::string_view line) override;
  void Refused(std::string_view message) override;
  void Usage() override;
  void TimedOut() override;
  void Finished(const Report& report, int exit_code) override;

  const document::Report& Document() const { return document_; }

 private:
  // The number of the screen's next line.
  int NextLine() const;

  const std::function<HostDisk(std::int16_t)> host_disk_;
  const std::function<std::string(std::string_view)> host_path_;
  const Report* report_ = nullptr;
  DiskRecord disk_;
  std::int64_t from_ = 0;
  document::Report document_;
  std::vector<std::uint8_t> previous_unlisted_;  // the bytes of the last unlisted superblock
  Unlisted previous_what_ = Unlisted::kUfs2Superblock;
};

// Each file system that begins inside a label's partition lies in the smallest such row.
void LinkRows(document::Report& report);

}  // namespace zandrel
