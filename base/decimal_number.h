// Numbers typed by the user (cylinder words, TKHEADS), read as a decimal number.
#pragma once

#include <cstdint>
#include <string_view>

namespace zandrel {

// Reads a decimal number from the start of `text`: optional sign, digits, optional decimal
// point and fraction, optional exponent (E or e). Reading stops at the first character that
// does not fit; a text that does not begin with a number reads as 0. The value is rounded
// to the nearest whole number, a half to the even neighbour, and saturates at the limits
// of a signed 32-bit integer.
std::int32_t ReadDecimalNumber(std::string_view text);

// The same reading, unrounded.
double ReadDecimalValue(std::string_view text);

// Nearest whole number, a half to the even neighbour, saturated to signed 32 bits.
std::int32_t RoundToInt32(double value);

}  // namespace zandrel
