// Parsing of the values that set up the emulated PC's devices: PATH[,OPTION[,OPTION...]].
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zandrel {

// A value as it may stand in one line of standard error: control bytes as \xNN.
std::string Printable(std::string_view text);

// Why a setting cannot be used, in words fit for one line of standard error.
struct SettingError {
  std::string reason;
};

// A parsed value, or the reason there is none. Converts from T and from SettingError so
// that a parser can `return value;` or `return SettingError{"..."};`.
template <typename T>
struct Parsed {
  Parsed(T parsed) : value(std::move(parsed)) {}
  Parsed(SettingError failure) : error(std::move(failure.reason)) {}

  explicit operator bool() const { return value.has_value(); }

  std::optional<T> value;  // set on success
  std::string error;       // the reason, when value is empty
};

// ---- Generic pieces, shared by every kind of device ----

// A device value cut at its commas: the path and the options in the order written.
struct DeviceSetting {
  std::string path;
  std::vector<std::string> options;
};

// Splits `value` at single commas; two commas stand for one comma inside a part (in the
// path and in an option's value alike). An empty path or an empty option is an error.
Parsed<DeviceSetting> SplitDeviceSetting(std::string_view value);

// An option `NAME=VALUE` as name and value; an option without `=` has no value.
struct OptionText {
  std::string_view name;
  std::optional<std::string_view> value;
};
OptionText SplitOption(std::string_view option);

// The closed range of values a number may take.
struct NumberRange {
  std::uint64_t low = 0;
  std::uint64_t high = UINT64_MAX;
};

// A number written with digits of `base` only (no sign, no prefix, no blanks), within
// `range`. Base 10 or 16 (letters in either case).
Parsed<std::uint64_t> ParseNumber(std::string_view text, NumberRange range, int base = 10);

// One of several numbers written together: its name (for error texts) and its range.
struct NumberField {
  std::string_view name;
  NumberRange range;
};

// Exactly fields.size() decimal numbers joined by `/` (as in `C/H/S` or `H/S`), the i-th
// within fields[i].range. The error names the field that is wrong.
Parsed<std::vector<std::uint64_t>> ParseNumbers(std::string_view text,
                                                std::span<const NumberField> fields);

// A geometry written `C/H/S`.
struct Chs {
  std::uint64_t cylinders = 0;
  std::uint64_t heads = 0;
  std::uint64_t sectors = 0;
};
Parsed<Chs> ParseChs(std::string_view text, NumberRange cylinders, NumberRange heads,
                     NumberRange sectors);

// A set of sector numbers, written as ranges `A` or `A-B` (A <= B) joined with `:`.
class SectorRanges {
 public:
  // Adds sectors first..last (first <= last).
  void Add(std::uint64_t first, std::uint64_t last);
  // Adds every sector of `other`.
  void Add(const SectorRanges& other);

  bool Empty() const { return ranges_.empty(); }
  // The lowest sector of the set within first .. first + count - 1, if any.
  std::optional<std::uint64_t> FirstWithin(std::uint64_t first, std::uint64_t count) const;

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;  // inclusive bounds, as added
};
Parsed<SectorRanges> ParseSectorRanges(std::string_view text);

// ---- BIOS hard disks (ZANDREL_DISK1 .. ZANDREL_DISK4) ----

// What a BIOS disk's value asks for. Options apply in the order written: a later `chs=`
// or `edd=` replaces an earlier one, and `bad=` ranges add up.
struct BiosDiskSetting {
  std::string path;
  std::optional<Chs> chs;  // replaces the reported and the CHS-read geometry
  std::optional<Chs> edd;  // replaces the physical geometry of AH=48h
  bool extensions = true;  // false with `noext`
  SectorRanges bad;        // sectors that cannot be read
};

// Parses `PATH[,OPTION...]` with the options chs=C/H/S (C 1..1024, H 1..256, S 0..63),
// noext, edd=C/H/S (each 0..4294967295) and bad=RANGES. Opens nothing.
Parsed<BiosDiskSetting> ParseBiosDiskSetting(std::string_view value);

}  // namespace zandrel
