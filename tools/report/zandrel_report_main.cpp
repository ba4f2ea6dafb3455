// zandrel-report: reads a Zandrel report or a run's JSON document (a file, or standard input)
// and prints it as JSON, as a proposal for sfdisk, or as a lost label rebuilt (a script for
// util-linux fdisk, or a proto-file for bsdlabel -R). It never opens a disk.
//
// Exit codes: 0 done; 1 the report (or the --mbr file) could not be read, the output could
// not be written, or there is no label to rebuild; 2 the command line is wrong.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/document_json.h"
#include "document/document_read.h"
#include "tools/report/label_proposal.h"
#include "tools/report/report_reader.h"
#include "tools/report/sfdisk_proposal.h"
#include "zandrel_version.h"

namespace {

namespace readback = zandrel::readback;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A report of the largest disk lists far less; anything bigger is no report.
constexpr std::size_t kMaxInput = 64u << 20;
constexpr std::size_t kSectorBytes = 512;

constexpr std::string_view kUsage =
    "usage: zandrel-report --json [REPORT]\n"
    "       zandrel-report --sfdisk [--mbr FILE] [--sectors N] [--type a5|a6|a9] [REPORT]\n"
    "       zandrel-report --fdisk|--disklabel [--mbr FILE] [--sectors N] [--slice LBA] [REPORT]\n"
    "       zandrel-report --help | --version\n";

constexpr std::string_view kHelp = R"(
--json           the report as one JSON document (its schema: man zandrel-report)
--sfdisk         a proposal for sfdisk that writes the report's BSD slices back into an
                 MBR, every line after a comment saying where it comes from, a slice
                 whose label is gone too; it only prints: apply it to a copy first
--fdisk          a lost label rebuilt from its file systems' superblocks: a script
                 (sh FILE DISK) that checks the disk and writes the label with
                 util-linux fdisk's BSD mode, once the MBR holds the slice
--disklabel      the same label as a proto-file for bsdlabel -R (FreeBSD)
--mbr FILE       the MBR still on the disk, as sfdisk --dump prints it, as its first
                 sector (dd bs=512 count=1), or an image of the disk (its first sector
                 is read; never a device): its entries are kept, and a label inside a
                 partition that is not BSD's is nested, not proposed
--sectors N      the disk's size in sectors (blockdev --getsz): slices that run past it
                 are refused; without it, the scan's document's, or the report's
                 geometry and one cylinder more
--type XX        the type of every slice proposed, a5 (FreeBSD), a6 (OpenBSD) or a9
                 (NetBSD), instead of the one the rows' form says
--slice LBA      the rebuilt slice whose label is wanted, where there are several
REPORT           a report file or a saved screen, lines ended by LF or CR LF, or the
                 scan's JSON document (zandrel --json), told apart by their content;
                 without it, or with -, standard input:
                 zandrel ./disk.img | zandrel-report --json

Exit codes:
  0  done
  1  the report or the --mbr file could not be read (the message names the line), the
     output could not be written, or (--fdisk, --disklabel) there is no label to
     rebuild (the message says why)
  2  a wrong command line (this text)

It never opens a disk. The manual: man zandrel-report.
)";

int Usage() {
  std::fputs(std::string(kUsage).c_str(), stderr);
  return kExitUsage;
}

// A wrong command line that can say what is wrong with it: that, then the usage text.
int Usage(const std::string& why) {
  std::fprintf(stderr, "zandrel-report: %s\n", why.c_str());
  return Usage();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "zandrel-report: %s\n", message.c_str());
  return kExitFailed;
}

// Reads `file` to its end; with `first_sector_will_do`, only its first sector where the
// file begins with one (an image of a disk, whatever its size).
bool ReadAll(std::FILE* file, std::string& text, bool first_sector_will_do) {
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, got);
    if (first_sector_will_do && readback::IsFirstSector(text)) {
      text.resize(kSectorBytes);
      return true;
    }
    if (text.size() > kMaxInput) return false;
  }
  return !std::ferror(file);
}

// What Load reads: a report (or a document), or the --mbr file, of which a disk's first
// sector at its start is all that is read (an image of the disk, whatever its size).
enum class Input { kReport, kMbr };

// The content of `path`, "-" for standard input; refuses devices, which neither a report nor
// an --mbr file ever is (the disk itself is never opened; an image file is read).
std::optional<std::string> Load(const std::string& path, std::string& why,
                                Input input = Input::kReport) {
  const bool first_sector_will_do = input == Input::kMbr;
  const std::string too_big =
      input == Input::kMbr ? "more than 64 MiB that begin with no disk's first sector (55 AA at "
                             "its end, or all zero): neither sfdisk --dump text nor a disk's image"
                           : "more than 64 MiB: no report";
  std::string text;
  if (path == "-") {
    if (!ReadAll(stdin, text, first_sector_will_do)) {
      why = "standard input: " +
            (text.size() > kMaxInput ? too_big : std::string(std::strerror(errno)));
      return std::nullopt;
    }
    return text;
  }
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!error && (std::filesystem::is_block_file(status) || std::filesystem::is_character_file(status))) {
    why = readback::PrintableText(path) +
          (input == Input::kMbr
               ? ": a device (zandrel-report never opens a disk): give sfdisk --dump's text, "
                 "the first sector copied with dd, or an image file"
               : ": a device, not a report (zandrel-report never opens a disk)");
    return std::nullopt;
  }
  if (!error && std::filesystem::is_directory(status)) {
    why = readback::PrintableText(path) + (input == Input::kMbr ? ": a folder" : ": a folder, not a report");
    return std::nullopt;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    why = readback::PrintableText(path) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Room for a report file at once, so that it is not copied as it grows.
  if (!error && std::filesystem::is_regular_file(status) && input == Input::kReport) {
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size <= kMaxInput) text.reserve(static_cast<std::size_t>(size) + 1);
  }
  const bool read = ReadAll(file, text, first_sector_will_do);
  const int read_errno = errno;
  std::fclose(file);
  if (!read) {
    why = readback::PrintableText(path) + ": " +
          (text.size() > kMaxInput ? too_big : std::string(std::strerror(read_errno)));
    return std::nullopt;
  }
  return text;
}

// A document (zandrel --json, or zandrel-report --json) begins with its brace; a report
// never does (it begins with an empty line, its banner, or one of its refusals).
bool IsDocument(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

// The report or the document in `text`, told apart by their content; or why not, with the
// line at fault.
std::optional<readback::Report> ReadInput(std::string_view text, std::string& error) {
  if (IsDocument(text)) {
    zandrel::document::DocumentRead read = zandrel::document::ReadDocument(text);
    if (!read.report) error = "line " + std::to_string(read.line) + ": " + read.message;
    return std::move(read.report);
  }
  readback::ReadResult read = readback::ReadReport(text);
  if (!read.report) error = "line " + std::to_string(read.error.line) + ": " + read.error.message;
  return std::move(read.report);
}

// "a5", "a6" or "a9", in either case: the types of the BSDs' slices.
std::optional<int> BsdType(std::string_view text) {
  if (text.size() != 2 || (text[0] != 'a' && text[0] != 'A')) return std::nullopt;
  if (text[1] == '5') return readback::kFreeBsdType;
  if (text[1] == '6') return readback::kOpenBsdType;
  if (text[1] == '9') return readback::kNetBsdType;
  return std::nullopt;
}

std::optional<std::int64_t> Count(std::string_view text) {
  const std::optional<std::int64_t> value = readback::DecimalDigits(text);
  return value && *value > 0 ? value : std::nullopt;
}

int Write(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return Fail(std::string("write error: ") + std::strerror(errno));
  }
  return kExitOk;
}

// The document written to standard output as it is made, so that no copy of it is held.
int WriteDocument(const readback::Report& report) {
  zandrel::document::FileSink sink(stdout);
  zandrel::document::WriteDocumentJson(report, sink);
  if (sink.Failed()) return Fail(std::string("write error: ") + std::strerror(sink.Error()));
  if (std::fflush(stdout) != 0) return Fail(std::string("write error: ") + std::strerror(errno));
  return kExitOk;
}

enum class Mode { kNone, kJson, kSfdisk, kFdisk, kDisklabel };

// What the command line asks for, once it is read.
struct CommandLine {
  Mode mode = Mode::kNone;
  std::optional<std::string> report_path, mbr_path;
  std::optional<std::int64_t> sectors, slice;
  std::optional<int> type;
};

// Reads `args` into `line`: kExitOk, or kExitUsage once the usage text is printed.
int ReadCommandLine(const std::vector<std::string>& args, CommandLine& line) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool valued = arg == "--mbr" || arg == "--sectors" || arg == "--type" || arg == "--slice";
    if (arg == "--json" || arg == "--sfdisk" || arg == "--fdisk" || arg == "--disklabel") {
      if (line.mode != Mode::kNone) return Usage();
      line.mode = arg == "--json"     ? Mode::kJson
                  : arg == "--sfdisk" ? Mode::kSfdisk
                  : arg == "--fdisk"  ? Mode::kFdisk
                                      : Mode::kDisklabel;
    } else if ((arg == "--mbr" && line.mbr_path) || (arg == "--sectors" && line.sectors) ||
               (arg == "--type" && line.type) || (arg == "--slice" && line.slice)) {
      return Usage(arg + " is given twice");
    } else if (valued && i + 1 == args.size()) {
      return Usage(arg + " needs a value after it");
    } else if (arg == "--mbr") {
      line.mbr_path = args[++i];
    } else if (arg == "--sectors" || arg == "--slice") {
      const std::optional<std::int64_t> value = Count(args[++i]);
      if (!value) {
        return Usage(arg + " \"" + readback::PrintableText(args[i]) + "\": " +
                     (arg == "--sectors" ? "the disk's size is a count of sectors"
                                         : "the slice's start is a sector number") +
                     ", 1 to 12 decimal digits and not 0");
      }
      (arg == "--sectors" ? line.sectors : line.slice) = value;
    } else if (arg == "--type") {
      line.type = BsdType(args[++i]);
      if (!line.type) {
        return Usage("--type \"" + readback::PrintableText(args[i]) +
                     "\": a BSD slice's type, a5 (FreeBSD), a6 (OpenBSD) or a9 (NetBSD)");
      }
    } else if (arg == "--") {
      if (i + 2 != args.size() || line.report_path) return Usage();
      line.report_path = args[++i];
    } else if ((arg.starts_with("-") && arg != "-") || line.report_path) {
      return Usage();
    } else {
      line.report_path = arg;
    }
  }
  const bool label = line.mode == Mode::kFdisk || line.mode == Mode::kDisklabel;
  if (line.mode == Mode::kNone || (line.mode == Mode::kJson && (line.mbr_path || line.sectors)) ||
      (line.mode != Mode::kSfdisk && line.type) || (!label && line.slice)) {
    return Usage();
  }
  return kExitOk;
}

// The sfdisk proposal or the rebuilt label of `report` (read from `name`), written out.
int Propose(const readback::Report& report, const CommandLine& line, const std::string& name) {
  readback::ProposalOptions options;
  options.report_name = name;
  options.disk_sectors = line.sectors;
  if (line.mbr_path) {
    std::string why;
    const auto bytes = Load(*line.mbr_path, why, Input::kMbr);
    if (!bytes) return Fail(why);
    const readback::MbrReadResult mbr = readback::ReadCurrentMbr(*bytes);
    if (!mbr.mbr) return Fail(readback::PrintableText(*line.mbr_path) + ": " + mbr.error);
    options.mbr = mbr.mbr;
  }
  options.type = line.type;
  if (line.mode == Mode::kSfdisk) return Write(readback::ProposeSfdisk(report, options).script);
  const readback::LabelProposal proposal = readback::ProposeLabel(
      report, options,
      line.mode == Mode::kFdisk ? readback::LabelForm::kFdisk : readback::LabelForm::kDisklabel,
      line.slice);
  if (proposal.text.empty()) {
    std::string message = readback::PrintableText(name) + ": no label to rebuild:";
    for (const std::string& reason : proposal.refusals) message += "\n  " + reason;
    return Fail(message);
  }
  return Write(proposal.text);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    return Write(std::string(kUsage) + std::string(kHelp));
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    return Write("zandrel-report " + std::string(zandrel::kZandrelVersion) +
                 "\nCopyright (C) 2026 The Zandrel team. BSD-2-Clause licence.\n");
  }
  CommandLine line;
  if (const int status = ReadCommandLine(args, line); status != kExitOk) return status;

  const std::string path = line.report_path.value_or("-");
  const std::string name = path == "-" ? "standard input" : path;
  std::string why;
  const auto text = Load(path, why);
  if (!text) return Fail(why);
  std::string error;
  const std::optional<readback::Report> report = ReadInput(*text, error);
  if (!report) return Fail(readback::PrintableText(name) + ": " + error);
  if (line.mode == Mode::kJson) return WriteDocument(*report);
  return Propose(*report, line, name);
}
