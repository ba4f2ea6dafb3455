// Fixed-width number texts and printable on-disk text.
#include "report/field_format.h"

namespace zandrel {

std::string FieldRight(std::int32_t value, std::int16_t width) {
  if (width <= 0) return "";
  const std::string digits = std::to_string(value);
  const std::size_t w = static_cast<std::size_t>(width);
  if (digits.size() <= w) return std::string(w - digits.size(), ' ') + digits;
  switch (width) {
    case 1: return "-";
    case 2: return " -";
    case 3: return " --";
    default: return std::string(w - 3, ' ') + "---";
  }
}

std::string FieldZero(std::int32_t value, std::int16_t width) {
  if (width <= 0) return "";
  const std::string padded = std::string(static_cast<std::size_t>(width), '0') + std::to_string(value);
  return padded.substr(padded.size() - static_cast<std::size_t>(width));
}

std::string CleanText(std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return clean;
}

}  // namespace zandrel
