// Parsing of device setting values: comma splitting, numbers, C/H/S, sector ranges.
#include "machine/device_settings.h"

#include <algorithm>
#include <array>

namespace zandrel {

// Turns the text of a device setting into checked values. ParseBiosDiskSetting cuts the value into
// a path and options, splits each option at its `=`, and hands the values to ParseChs or
// ParseSectorRanges, which both come down to ParseNumber. A failure travels back as a
// SettingError: the first one ends the parse, and callers on the way up may put the field or
// option in front of its reason. SectorRanges collects the parsed ranges and answers lookups
// later.
std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string RangeText(NumberRange range) {
  return std::to_string(range.low) + ".." + std::to_string(range.high);
}

// The value of digit `c` in `base`, or -1.
int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  // The base decides last: `a` gives 10, which base 16 accepts and base 10 turns into -1.
  return digit < base ? digit : -1;
}

// `text` cut at every `separator`, empty parts kept.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      // Text without a separator comes back as one part, and empty text as one empty part, so the
      // result is never empty.
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

Parsed<DeviceSetting> SplitDeviceSetting(std::string_view value) {
  // The first part is the path and exists from the start, so front() is valid even for an empty
  // value.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != ',') {
      parts.back() += value[i];
    } else if (i + 1 < value.size() && value[i + 1] == ',') {
      // Pairs are taken from the left: `a,,,b` gives the parts `a,` and `b`.
      parts.back() += ',';
      ++i;
    } else {
      parts.emplace_back();
    }
  }
  if (parts.front().empty()) return SettingError{"no path"};
  DeviceSetting setting{std::move(parts.front()), {}};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // A trailing comma leaves an empty last part and is refused here.
    if (parts[i].empty()) return SettingError{"empty option"};
    setting.options.push_back(std::move(parts[i]));
  }
  return setting;
}

OptionText SplitOption(std::string_view option) {
  const std::size_t equals = option.find('=');
  if (equals == std::string_view::npos) return {option, std::nullopt};
  // Only the first `=` separates; later ones stay in the value. `bad=` has an empty value, not a
  // missing one. Both views point into the caller's text, which must outlive them.
  return {option.substr(0, equals), option.substr(equals + 1)};
}

Parsed<std::uint64_t> ParseNumber(std::string_view text, NumberRange range, int base) {
  if (text.empty()) return SettingError{"missing number"};
  std::uint64_t number = 0;
  bool overflow = false;
  for (const char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return SettingError{Quoted(text) + " is not a number"};
    const auto b = static_cast<std::uint64_t>(base);
    const auto d = static_cast<std::uint64_t>(digit);
    // Tested before the multiplication, which could wrap. For 18446744073709551616 the last digit
    // is 6 and the number so far 1844674407370955161, one above the limit of 1844674407370955160.
    // The loop runs on so that a later non-digit is still reported as such.
    if (number > (UINT64_MAX - d) / b) overflow = true;
    number = number * b + d;
  }
  if (overflow || number < range.low || number > range.high) {
    return SettingError{std::string(text) + " is out of range " + RangeText(range)};
  }
  return number;
}

Parsed<std::vector<std::uint64_t>> ParseNumbers(std::string_view text,
                                                std::span<const NumberField> fields) {
  const std::vector<std::string_view> parts = SplitAt(text, '/');
  // Equal counts let the loop below pair parts and fields by index.
  if (parts.size() != fields.size()) {
    std::string form;
    for (const NumberField& field : fields) {
      form += (form.empty() ? "" : "/") + std::string(field.name);
    }
    return SettingError{Quoted(text) + " is not of the form " + form};
  }
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Parsed<std::uint64_t> number = ParseNumber(parts[i], fields[i].range);
    if (!number) return SettingError{std::string(fields[i].name) + ": " + number.error};
    numbers.push_back(*number.value);
  }
  return numbers;
}

Parsed<Chs> ParseChs(std::string_view text, NumberRange cylinders, NumberRange heads,
                     NumberRange sectors) {
  const std::array<NumberField, 3> fields{{
      {"cylinders", cylinders},
      {"heads", heads},
      {"sectors", sectors},
  }};
  Parsed<std::vector<std::uint64_t>> numbers = ParseNumbers(text, fields);
  if (!numbers) return SettingError{numbers.error};
  const std::vector<std::uint64_t>& n = *numbers.value;
  // ParseNumbers returns exactly one number per field, so these three indexes exist.
  return Chs{n[0], n[1], n[2]};
}

void SectorRanges::Add(std::uint64_t first, std::uint64_t last) {
  ranges_.emplace_back(first, last);
}

void SectorRanges::Add(const SectorRanges& other) {
  ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
}

std::optional<std::uint64_t> SectorRanges::FirstWithin(std::uint64_t first,
                                                       std::uint64_t count) const {
  // A count of zero would wrap in `count - 1` below.
  if (count == 0) return std::nullopt;
  // Written so that it cannot wrap: the run's last sector, held at the top of the range.
  const std::uint64_t last = count - 1 > UINT64_MAX - first ? UINT64_MAX : first + (count - 1);
  std::optional<std::uint64_t> lowest;
  for (const auto& [low, high] : ranges_) {
    if (low > last || high < first) continue;
    // Ranges may overlap and stand in any order, so all are looked at. With 50-60 and 10-20, a run
    // of 40 from 15 ends at 54: the hits are 50 and then 15, and 15 wins.
    const std::uint64_t hit = std::max(low, first);
    if (!lowest || hit < *lowest) lowest = hit;
  }
  return lowest;
}

Parsed<SectorRanges> ParseSectorRanges(std::string_view text) {
  SectorRanges ranges;
  for (const std::string_view part : SplitAt(text, ':')) {
    const std::size_t dash = part.find('-');
    // Without a dash, substr takes the whole part and the range is that single sector. `-5` leaves
    // nothing before the dash and fails as a missing number.
    Parsed<std::uint64_t> first = ParseNumber(part.substr(0, dash), {});
    if (!first) return SettingError{first.error};
    std::uint64_t last = *first.value;
    if (dash != std::string_view::npos) {
      Parsed<std::uint64_t> end = ParseNumber(part.substr(dash + 1), {});
      if (!end) return SettingError{end.error};
      last = *end.value;
      if (last < *first.value) return SettingError{Quoted(part) + " ends before it starts"};
    }
    ranges.Add(*first.value, last);
  }
  return ranges;
}

Parsed<BiosDiskSetting> ParseBiosDiskSetting(std::string_view value) {
  Parsed<DeviceSetting> split = SplitDeviceSetting(value);
  if (!split) return SettingError{split.error};
  BiosDiskSetting setting;
  setting.path = split.value->path;
  for (const std::string& option : split.value->options) {
    const OptionText text = SplitOption(option);
    const auto fail = [&](const std::string& why) {
      return SettingError{"option " + Quoted(option) + ": " + why};
    };
    const bool wants_value = text.name == "chs" || text.name == "edd" || text.name == "bad";
    if (!wants_value && text.name != "noext") return fail("unknown option");
    if (wants_value && !text.value) return fail("needs a value");
    if (!wants_value && text.value) return fail("takes no value");

    if (text.name == "noext") {
      setting.extensions = false;
    } else if (text.name == "chs") {
      // The upper bounds match the register fields of a CHS read: ten bits of cylinder and eight
      // of head, both counted from 0, and six of sector, counted from 1.
      Parsed<Chs> chs = ParseChs(*text.value, {1, 1024}, {1, 256}, {0, 63});
      if (!chs) return fail(chs.error);
      setting.chs = chs.value;
    } else if (text.name == "edd") {
      const NumberRange word32{0, UINT32_MAX};
      Parsed<Chs> edd = ParseChs(*text.value, word32, word32, word32);
      if (!edd) return fail(edd.error);
      setting.edd = edd.value;
    } else {
      Parsed<SectorRanges> bad = ParseSectorRanges(*text.value);
      if (!bad) return fail(bad.error);
      setting.bad.Add(*bad.value);
    }
  }
  return setting;
}

}  // namespace zandrel
