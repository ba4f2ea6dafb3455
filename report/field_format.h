// The fixed-width pieces that report lines are built of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zandrel {

// `value` right-justified in exactly `width` characters; a value too wide shows the
// overflow mark instead: (width - 3) blanks and "---", or " --", " -", "-" for widths 3, 2,
// 1. A width of 0 or less gives "".
std::string FieldRight(std::int32_t value, std::int16_t width);

// The last `width` characters of `value`'s decimal text behind `width` zeros: no overflow
// mark, a too-wide number loses its leading characters.
std::string FieldZero(std::int32_t value, std::int16_t width);

// A copy of on-disk text with every character below code 32 (NUL included) made a blank.
std::string CleanText(std::string_view text);

}  // namespace zandrel
