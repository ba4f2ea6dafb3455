// Writes a rebuilt slice's label: fdisk's dialogue inside a script that checks the disk
// first, or bsdlabel's proto-file.
#include "tools/report/label_proposal.h"

#include <algorithm>
#include <cstdio>

namespace zandrel::readback {
namespace {

constexpr std::int64_t kSectorBytes = 512;
// The disklabel magic as od -tx1 shows the four bytes of a label's start.
constexpr std::string_view kMagicBytes = "57455682";

std::string Number(std::int64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*lld", width, static_cast<long long>(value));
  return text;
}

std::string Lba(std::int64_t value) { return "LBA " + std::to_string(value); }

class Writer {
 public:
  Writer(const Report& report, const ProposalOptions& options, LabelForm form)
      : options_(options), form_(form), plan_(PlanSlices(report, options)) {}

  LabelProposal Write(std::optional<std::int64_t> wanted) {
    LabelProposal proposal;
    std::vector<const SliceCandidate*> rebuilt;
    for (const SliceCandidate& slice : plan_.slices) {
      if (slice.label) continue;
      if (slice.Proposed()) {
        rebuilt.push_back(&slice);
      } else {
        proposal.refusals.push_back(Where(slice) + ": not proposed: " + slice.refusal + ".");
      }
    }
    const auto chosen = std::find_if(rebuilt.begin(), rebuilt.end(), [&](const SliceCandidate* slice) {
      return !wanted || slice->start == *wanted;
    });
    if (chosen == rebuilt.end()) {
      const bool slices_refused = !proposal.refusals.empty();
      if (!plan_.scanned) proposal.refusals.push_back("the report holds no scan of a disk");
      for (const std::string& unused : plan_.unused) proposal.refusals.push_back(unused);
      proposal.refusals.insert(
          proposal.refusals.begin(),
          wanted ? "no slice whose label is gone begins at " + Lba(*wanted) +
                       (rebuilt.empty() ? std::string()
                                        : " (one begins at " + Lba(rebuilt.front()->start) + ")")
                 : !slices_refused
                     ? std::string("no slice has a label to rebuild: no primary superblock lies "
                                   "outside the labels the report lists")
                     : std::string("no slice has a label to rebuild: each slice found whose label is gone is refused"));
      return proposal;
    }
    const SliceCandidate& slice = **chosen;
    Header(slice);
    for (const SliceCandidate* other : rebuilt) {
      if (other != &slice) {
        Say("The slice at " + Lba(other->start) + " has a label to rebuild too: --slice " +
            std::to_string(other->start) + ".");
      }
    }
    for (const std::string& fault : plan_.kept_faults) {
      Say("The MBR given with --mbr: " + fault + " (zandrel-report --sfdisk proposes no table).");
    }
    if (form_ == LabelForm::kFdisk) {
      Fdisk(slice);
    } else {
      Proto(slice);
    }
    proposal.text = text_;
    return proposal;
  }

 private:
  void Say(const std::string& comment) { text_ += "# " + comment + "\n"; }
  void Line(const std::string& line) { text_ += line + "\n"; }

  static std::string Where(const SliceCandidate& slice) {
    return "The slice rebuilt at " + Lba(slice.start) + " (from " + slice.partitions.front().primary + ")";
  }

  void Header(const SliceCandidate& slice) {
    if (form_ == LabelForm::kFdisk) Line("#!/bin/sh");
    Say("A BSD disklabel rebuilt by zandrel-report from the report " +
        PrintableText(options_.report_name) + ", for the slice");
    Say("at " + Lba(slice.start) + ", " + std::to_string(slice.size) + " sectors to " +
        Lba(slice.End() - 1) + ", whose label is gone.");
    if (form_ == LabelForm::kFdisk) {
      Say("It only proposes: check every line against the report, then run it on a copy of the");
      Say("disk first, once the copy's MBR holds the slice (zandrel-report --sfdisk):");
      Say("  sh FILE COPY");
      Say("It checks that the slice is the table's first BSD slice, whose label util-linux fdisk's");
      Say("BSD mode edits, and that no label is there yet; then fdisk writes the label into the");
      Say("slice's second sector, " + Lba(slice.start + 1) +
          ", and the rest of the slice's first 8 KiB as it read them (the");
      Say("boot area, which a UFS file system leaves unused), and is told to wipe no signature of a");
      Say("file system it finds (it says it finds them). fdisk makes c the whole slice and d the");
      Say("whole disk; the other partitions are the file systems:");
    } else {
      Say("A proto-file for FreeBSD's bsdlabel -R SLICE FILE, SLICE the slice's device (ada0s1 for");
      Say("the first) once the MBR holds it (zandrel-report --sfdisk); bsdlabel -R -n shows the");
      Say("label and writes nothing. Its offsets count from the slice's start, as bsdlabel's do;");
      Say("NetBSD's and OpenBSD's disklabel -R count them from the disk's: there, add " +
          std::to_string(slice.start) + " to every");
      Say("offset (and OpenBSD's c is the whole disk). It only proposes: check every line against");
      Say("the report. c is the whole slice; the other partitions are the file systems:");
    }
    for (const RebuiltPartition& partition : slice.partitions) {
      for (const std::string& note : PartitionNotes(partition)) Say(note);
    }
    for (const std::string& note : GapNotes(slice)) Say(note);
  }

  void Fdisk(const SliceCandidate& slice) {
    const std::string place = std::to_string(slice.start) + " " + std::to_string(slice.size);
    const std::int64_t label_byte = (slice.start + 1) * kSectorBytes;
    Line("set -eu");
    Line("disk=${1:?usage: sh FILE DISK (a copy of the disk, whose MBR holds the slice)}");
    Line("first=$(sfdisk --dump \"$disk\" | sed -n 's/^.* : start= *\\([0-9]*\\), size= *\\([0-9]*\\), "
         "type=a[569].*$/\\1 \\2/p' | head -n 1)");
    Line("if [ \"$first\" != \"" + place + "\" ]; then");
    Line("  echo \"$disk: its first BSD slice is not the one at " + Lba(slice.start) + ", " +
         std::to_string(slice.size) + " sectors (${first:-none}):\" \\");
    Line("    \"write the table first (zandrel-report --sfdisk)\" >&2");
    Line("  exit 1");
    Line("fi");
    Line("if [ \"$(od -An -tx1 -j " + std::to_string(label_byte) + " -N 4 \"$disk\" | tr -d ' \\n')\" = " +
         std::string(kMagicBytes) + " ]; then");
    Line("  echo \"$disk: " + Lba(slice.start + 1) + " holds a disklabel already: nothing is rebuilt\" >&2");
    Line("  exit 1");
    Line("fi");
    std::string dialogue = "b y";  // the BSD label of the first BSD slice, made anew
    for (const RebuiltPartition& partition : slice.partitions) {
      const std::string letter(1, partition.letter);
      // n: its letter, first sector, last as +count; t: its type, 7 for 4.2BSD.
      dialogue += " n " + letter + " " + std::to_string(partition.start) + " +" +
                  std::to_string(partition.size - 1) + " t " + letter + " 7";
    }
    dialogue += " w";
    // fdisk, told never to wipe, leaves the file systems' signatures it warns of as they are.
    Line("printf '%s\\n' " + dialogue + " | fdisk --wipe never --wipe-partitions never \"$disk\" >/dev/null");
    Line("echo \"$disk: a label written into " + Lba(slice.start + 1) + "; check it: partx --show $disk\"");
  }

  void Proto(const SliceCandidate& slice) {
    struct Entry {
      char letter;
      std::string line;
    };
    std::vector<Entry> entries;
    for (const RebuiltPartition& partition : slice.partitions) {
      entries.push_back({partition.letter,
                         "  " + std::string(1, partition.letter) + ": " + Number(partition.size, 8) + " " +
                             Number(partition.start - slice.start, 8) + "    4.2BSD " +
                             Number(partition.fsize, 8) + " " + Number(partition.bsize, 5)});
    }
    entries.push_back({'c', "  c: " + Number(slice.size, 8) + " " + Number(0, 8) + "    unused " +
                                Number(0, 8) + " " + Number(0, 5)});
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.letter < b.letter; });
    Line("");
    Line("8 partitions:");
    Line("#        size   offset    fstype   [fsize bsize bps/cpg]");
    for (const Entry& entry : entries) Line(entry.line);
  }

  const ProposalOptions& options_;
  LabelForm form_;
  SlicePlan plan_;
  std::string text_;
};

}  // namespace

LabelProposal ProposeLabel(const Report& report, const ProposalOptions& options, LabelForm form,
                           std::optional<std::int64_t> slice) {
  return Writer(report, options, form).Write(slice);
}

}  // namespace zandrel::readback
