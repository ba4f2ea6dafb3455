// A lost label rebuilt from the superblocks of its file systems (the slice plan's rebuilt
// slices, slice_plan.h): as a shell script that drives util-linux fdisk's BSD mode on Linux,
// or as a proto-file for BSD's own bsdlabel -R or disklabel -R. Rules: man/zandrel-report.1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/report/report_reader.h"
#include "tools/report/slice_plan.h"

namespace zandrel::readback {

enum class LabelForm {
  kFdisk,      // sh FILE DISK: checks the disk, then writes the label with fdisk's BSD mode
  kDisklabel,  // bsdlabel -R SLICE FILE: offsets from the slice's start
};

struct LabelProposal {
  std::string text;                 // the script or the proto-file; empty when `refusals` say why
  std::vector<std::string> refusals;  // no label to rebuild: each reason, one a line
};

// The label of the rebuilt slice that starts at `slice`, or of the first one without it.
LabelProposal ProposeLabel(const Report& report, const ProposalOptions& options, LabelForm form,
                           std::optional<std::int64_t> slice);

}  // namespace zandrel::readback
