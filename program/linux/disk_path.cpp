// The disk named by its path, and the hint for a file named without one.
#include "program/linux/disk_path.h"

#include <string_view>

#include "base/characters.h"
#include "disk/disk_record.h"

namespace zandrel {
namespace {

bool IsReportFileWord(std::string_view argument) { return Capitals(argument).ends_with(".TXT"); }
bool IsSuperOption(std::string_view argument) { return Capitals(argument) == "-SUPER"; }
bool HoldsPathSeparator(std::string_view argument) {
  return argument.find('/') != std::string_view::npos;
}

}  // namespace

std::optional<std::size_t> DiskWordArgument(const std::vector<std::string>& arguments) {
  bool report_file_seen = false;
  bool super_seen = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.find_first_not_of(' ') == std::string::npos) continue;
    if (!report_file_seen && IsReportFileWord(argument)) {
      report_file_seen = true;
    } else if (!super_seen && IsSuperOption(argument)) {
      super_seen = true;
    } else {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::string> TakeDiskPath(std::vector<std::string>& arguments) {
  const std::optional<std::size_t> at = DiskWordArgument(arguments);
  if (!at || !HoldsPathSeparator(arguments[*at]) || IsReportFileWord(arguments[*at])) {
    return std::nullopt;
  }
  std::string path = arguments[*at];
  arguments[*at] = "1";
  return path;
}

std::string DiskFileHint(const std::vector<std::string>& arguments,
                         bool (*names_disk_file)(const std::string& path)) {
  const std::optional<std::size_t> at = DiskWordArgument(arguments);
  if (!at) return "";
  const std::string& word = arguments[*at];
  if (HoldsPathSeparator(word) || SelectDrive(Capitals(word)) != 0) return "";
  if (!names_disk_file(word)) return "";
  return "zandrel: to scan the file " + Printable(word) + ", name it ./" + Printable(word);
}

}  // namespace zandrel
