// The banner: the lines every run prints first (the usage text is report_texts/lines.h's).
#pragma once

#include <array>
#include <string>

namespace zandrel {

// The banner: an empty line, the program's name and version, the makers' line, an empty line.
std::array<std::string, 4> BannerLines();

}  // namespace zandrel
