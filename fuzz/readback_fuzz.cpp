// Fuzz target: what zandrel-report is given, a report or a run's document, told apart by its
// content as the program does; a document that reads is written again and must read back to
// that same text; then every proposal is made from it: the sfdisk proposal, with and without
// a disk size and a kept table, and the rebuilt label in both its forms.
//
// Input: the text itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "document/document_json.h"
#include "document/document_read.h"
#include "tools/report/label_proposal.h"
#include "tools/report/report_reader.h"
#include "tools/report/sfdisk_proposal.h"

namespace {

namespace readback = zandrel::readback;

void Propose(const readback::Report& report) {
  readback::ProposalOptions options;
  options.report_name = "fuzz";
  readback::ProposeSfdisk(report, options);
  options.disk_sectors = 131072;
  options.type = readback::kNetBsdType;
  options.mbr = readback::ReadCurrentMbr("label: dos\n\nd1 : start=63, size=131009, type=a5\n").mbr;
  readback::ProposeSfdisk(report, options);
  for (const auto form : {readback::LabelForm::kFdisk, readback::LabelForm::kDisklabel}) {
    readback::ProposeLabel(report, options, form, std::nullopt);
    options.mbr.reset();
    readback::ProposeLabel(report, options, form, 63);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '{') {
    const zandrel::document::DocumentRead read = zandrel::document::ReadDocument(text);
    if (!read.report) return 0;
    const std::string written = zandrel::document::DocumentJson(*read.report);
    const zandrel::document::DocumentRead again = zandrel::document::ReadDocument(written);
    if (!again.report || zandrel::document::DocumentJson(*again.report) != written) __builtin_trap();
    Propose(*read.report);
    return 0;
  }
  const readback::ReadResult read = readback::ReadReport(text);
  if (read.report) Propose(*read.report);
  return 0;
}
