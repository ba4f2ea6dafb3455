// The help and version texts.
#include "program/linux/help_screen.h"

#include <algorithm>
#include <string_view>

#include "program/screen_texts.h"
#include "report_texts/lines.h"
#include "zandrel_version.h"

namespace zandrel {
namespace {

constexpr std::string_view kHelpAfterUsage = R"(
Disk words:
  1, 2, 3, 4      the BIOS hard disks 80h to 83h: ZANDREL_DISK1 to
                  ZANDREL_DISK4, or, when none of these is set, the host's
                  own whole disks
  PM, PS, SM, SS  the IDE controller's primary master, primary slave, secondary
                  master and secondary slave, reached through its ports
  PATH            a disk word with a / in it, not ending in .TXT: that image
                  file or block device is BIOS disk 1, the only BIOS disk
                  (ZANDREL_DISK1 to ZANDREL_DISK4 and the host's disks are not
                  used), and the run goes on as for 1:
                    zandrel ./disk.img        zandrel /dev/sdb 0 99 -SUPER

Options:
  <start cylinder> <end cylinder>
                  the cylinders to search, both included; the whole disk
                  without them
  -SUPER          disklabels only, no superblocks
  NAME.TXT        also write the report into NAME.TXT, a new file
  +NAME.TXT       append the report to the existing file NAME.TXT
  --json          anywhere: the same run, with one JSON document of all it met
                  on standard output instead of the screen (man zandrel-report)
  --from-lba N    the disk from its LBA N on, read-only, as a loop device's
                  offset shows it; the document counts LBAs from the disk's start
  --whole-disk    with --json and the disk word alone: a disk of any size,
                  searched in windows below 2^31 sectors, in one document
  Words may be typed in any case. --help and --version, each the only word,
  print this text and the version.

Variables:
  TKHEADS         IDE positions: ORIGINAL keeps the device's own heads, a
                  number fixes the head count
  TESSARIK        tundra: the IDE positions may be used while Windows runs
  ZANDREL_DISK1 .. ZANDREL_DISK4
                  the BIOS hard disks: PATH[,OPTION...], an image file or a
                  block device; options chs=C/H/S, noext, edd=C/H/S, bad=A-B:C
  ZANDREL_PM, ZANDREL_PS, ZANDREL_SM, ZANDREL_SS
                  the IDE devices: PATH[,OPTION...]; options chs=C/H/S,
                  current=H/S, nocurrent, lba=N, multiple=N, identify=FILE,
                  atapi, err=XX, short=N, hang=K, bad=A-B:C
  ZANDREL_IDE     emulated (the default), or host: the host's own IDE
                  controller at its real ports
  ZANDREL_DOS     the true DOS version, M.mm, or none (default 7.10; 5.50 is
                  Windows NT)
  ZANDREL_WINDOWS a running Windows, M.mm (default none)
  ZANDREL_TICK_MS the disk time-out's one-second tick, 1 to 60000 ms (default
                  1000)

Exit codes:
  0  the search was completed, whatever it found
  1  a refusal (its message says why), a report file that could not be opened
     or written to the end, or a screen that could not be written
  2  a wrong command line (the usage text)
  3  a disk that stayed busy ("Disk timeout.")

Disks are only ever opened read-only. The manual: man zandrel.
)";

std::string HelpScreen() {
  std::string text;
  for (const std::string& line : BannerLines()) text += line + "\n";
  for (const std::string_view line : report_texts::kUsageLines) text += std::string(line) + "\n";
  text += kHelpAfterUsage;
  return text;
}

std::string VersionScreen() {
  return "zandrel " + std::string(kZandrelVersion) +
         "\nCopyright (C) 2026 The Zandrel team. BSD-2-Clause licence.\n";
}

}  // namespace

std::optional<std::string> InformationScreen(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--help" || arguments[0] == "-h") return HelpScreen();
  if (arguments[0] == "--version" || arguments[0] == "-V") return VersionScreen();
  return std::nullopt;
}

bool TakeJsonOption(std::vector<std::string>& arguments) {
  const auto json = std::find(arguments.begin(), arguments.end(), "--json");
  if (json == arguments.end()) return false;
  arguments.erase(json);
  return true;
}

}  // namespace zandrel
