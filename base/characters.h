// Character helpers: digits, the DOS upper-casing of letters a to z, and texts for messages.
#pragma once

#include <string>
#include <string_view>

namespace zandrel {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of digit `c` in `base` (10 or 16, letters in either case), or -1.
inline int DigitValue(char c, int base) {
  int digit = -1;
  if (IsDigit(c)) digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit < base ? digit : -1;
}

// Letters a to z as capitals; every other byte as it is (DOS upper-cases no other letter).
inline char ToCapital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string Capitals(std::string_view text) {
  std::string capitals(text);
  for (char& c : capitals) c = ToCapital(c);
  return capitals;
}

// Whether two names are equal with letters a to z compared case-free.
inline bool SameCaseFree(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToCapital(a[i]) != ToCapital(b[i])) return false;
  }
  return true;
}

// `value` as `digits` hexadecimal digits in capitals, leading zeros kept: 0x1F0, 3 gives "1F0".
std::string HexText(unsigned value, int digits);

// The text in double quotes.
inline std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A value as it may stand in one line of standard error: control bytes as \xNN.
std::string Printable(std::string_view text);

}  // namespace zandrel
