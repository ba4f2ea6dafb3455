// Texts for messages.
#include "base/characters.h"

namespace zandrel {

// Builds text for messages: a number becomes hexadecimal digits, filled in from the last place
// backwards, and control bytes in a string are escaped through that same conversion.
std::string HexText(unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) {
    text[static_cast<std::size_t>(i)] = kHex[value & 0xF];
  }
  return text;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Made unsigned first, so that bytes from 0x80 up do not compare as negative and get escaped.
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? "\\x" + HexText(byte, 2) : std::string(1, c);
  }
  return out;
}

}  // namespace zandrel
