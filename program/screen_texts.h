// The banner and the usage text: the lines every run and the usage screen print.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zandrel {

// The banner: an empty line, the program's name and version, the makers' line, an empty line.
std::array<std::string, 4> BannerLines();

// The usage text, printed after the banner when the command line is wrong.
inline constexpr std::array<std::string_view, 10> kUsageLines = {
    "Searches for BSD disklabels. If the disk is larger than",
    "supported by BIOS, the supported part is examined.",
    "",
    "Usage: Zandrel <disknumber> [<start cylinder> <end cylinder>]",
    "",
    "<disknumber>   1, 2, 3 or 4.",
    "",
    "The report can be written to a file. Add the filename to the",
    "command line. File extension must be .txt. To append to current",
    "report file, use +<filename>.",
};

}  // namespace zandrel
