// The ZANDREL_* settings: device values by their tables of options, versions, the tick.
#include "machine/emulated/settings/settings.h"

#include <algorithm>
#include <array>

#include "base/characters.h"
#include "machine/passthrough/io_ports.h"
#include "machine/emulated/settings/complaint.h"

namespace zandrel {

namespace {

std::string RangeText(NumberRange range) {
  return std::to_string(range.low) + ".." + std::to_string(range.high);
}

// `text` cut at every `separator`, empty parts kept.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Whether `text` is one or more digits of `base` and nothing else.
bool IsDigitsOnly(std::string_view text, int base) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (DigitValue(c, base) < 0) return false;
  }
  return true;
}

}  // namespace

Parsed<DeviceSetting> SplitDeviceSetting(std::string_view value) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != ',') {
      parts.back() += value[i];
    } else if (i + 1 < value.size() && value[i + 1] == ',') {
      parts.back() += ',';
      ++i;
    } else {
      parts.emplace_back();
    }
  }
  if (parts.front().empty()) return SettingError{"no path"};
  DeviceSetting setting{std::move(parts.front()), {}};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) return SettingError{"empty option"};
    setting.options.push_back(std::move(parts[i]));
  }
  return setting;
}

OptionText SplitOption(std::string_view option) {
  const std::size_t equals = option.find('=');
  if (equals == std::string_view::npos) return {option, std::nullopt};
  return {option.substr(0, equals), option.substr(equals + 1)};
}

Parsed<std::uint64_t> ParseNumber(std::string_view text, NumberRange range, int base) {
  if (text.empty()) return SettingError{"missing number"};
  if (!IsDigitsOnly(text, base)) return SettingError{Quoted(text) + " is not a number"};
  std::uint64_t number = 0;
  bool overflow = false;
  for (const char c : text) {
    const int digit = DigitValue(c, base);
    const auto b = static_cast<std::uint64_t>(base);
    const auto d = static_cast<std::uint64_t>(digit);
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

Parsed<ChsGeometry> ParseChs(std::string_view text, NumberRange cylinders, NumberRange heads,
                             NumberRange sectors) {
  // A geometry's fields are 32 bits wide: no range reaches beyond them.
  const auto held = [](NumberRange range) {
    return NumberRange{range.low, std::min<std::uint64_t>(range.high, UINT32_MAX)};
  };
  const std::array<NumberField, 3> fields{{
      {"cylinders", held(cylinders)},
      {"heads", held(heads)},
      {"sectors", held(sectors)},
  }};
  Parsed<std::vector<std::uint64_t>> numbers = ParseNumbers(text, fields);
  if (!numbers) return SettingError{numbers.error};
  const std::vector<std::uint64_t>& n = *numbers.value;
  return ChsGeometry{static_cast<std::uint32_t>(n[0]), static_cast<std::uint32_t>(n[1]),
                     static_cast<std::uint32_t>(n[2])};
}

Parsed<SectorRanges> ParseSectorRanges(std::string_view text) {
  SectorRanges ranges;
  for (const std::string_view part : SplitAt(text, ':')) {
    const std::size_t dash = part.find('-');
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

namespace {

// Applies `rules` to the options of `value` in the order written.
template <typename Setting>
Parsed<Setting> ParseDeviceValue(std::string_view value,
                                 std::span<const OptionRule<Setting>> rules) {
  Parsed<DeviceSetting> split = SplitDeviceSetting(value);
  if (!split) return SettingError{split.error};
  Setting setting;
  setting.path = split.value->path;
  for (const std::string& option : split.value->options) {
    const OptionText text = SplitOption(option);
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const OptionRule<Setting>& r) { return r.name == text.name; });
    std::string reason;
    if (rule == rules.end()) {
      reason = "unknown option";
    } else if (rule->takes_value && !text.value) {
      reason = "needs a value";
    } else if (!rule->takes_value && text.value) {
      reason = "takes no value";
    } else {
      reason = rule->apply(text.value.value_or(""), setting);
    }
    if (!reason.empty()) return SettingError{"option " + Quoted(option) + ": " + reason};
  }
  return setting;
}

// The reason a parse failed, or "" after it stored its value with `store`.
template <typename T, typename Store>
std::string Take(const Parsed<T>& parsed, Store store) {
  if (!parsed) return parsed.error;
  store(*parsed.value);
  return "";
}

constexpr NumberRange kWord32{0, UINT32_MAX};

const OptionRule<BiosDiskSetting> kBiosDiskRules[] = {
    {"chs", true,
     [](std::string_view v, BiosDiskSetting& s) {
       return Take(ParseChs(v, {1, 1024}, {1, 256}, {0, 63}),
                   [&](const ChsGeometry& c) { s.chs = c; });
     }},
    {"noext", false,
     [](std::string_view, BiosDiskSetting& s) {
       s.extensions = false;
       return std::string();
     }},
    {"edd", true,
     [](std::string_view v, BiosDiskSetting& s) {
       return Take(ParseChs(v, kWord32, kWord32, kWord32),
                   [&](const ChsGeometry& c) { s.edd = c; });
     }},
    {"bad", true,
     [](std::string_view v, BiosDiskSetting& s) {
       return Take(ParseSectorRanges(v), [&](const SectorRanges& r) { s.bad.Add(r); });
     }},
};

constexpr NumberRange kWordRange{0, 0xFFFF};

// The options that change IDENTIFY words.
void EditWord(AtaDeviceSetting& s, std::size_t word, std::uint64_t value,
              std::uint16_t mask = 0xFFFF) {
  s.edits.push_back({word, mask, static_cast<std::uint16_t>(value)});
}

std::string ApplyChs(std::string_view v, AtaDeviceSetting& s) {
  namespace id = ata::identify;
  return Take(ParseChs(v, kWordRange, kWordRange, kWordRange), [&](const ChsGeometry& c) {
    EditWord(s, id::kCylinders, c.cylinders);
    EditWord(s, id::kHeads, c.heads);
    EditWord(s, id::kSectorsPerTrack, c.sectors);
    EditWord(s, id::kCurrentCylinders, c.cylinders);
    EditWord(s, id::kCurrentHeads, c.heads);
    EditWord(s, id::kCurrentSectors, c.sectors);
  });
}

std::string ApplyCurrent(std::string_view v, AtaDeviceSetting& s) {
  const NumberField fields[] = {{"heads", kWordRange}, {"sectors", kWordRange}};
  return Take(ParseNumbers(v, fields), [&](const std::vector<std::uint64_t>& hs) {
    EditWord(s, ata::identify::kCurrentHeads, hs[0]);
    EditWord(s, ata::identify::kCurrentSectors, hs[1]);
  });
}

std::string ApplyLba(std::string_view v, AtaDeviceSetting& s) {
  return Take(ParseNumber(v, kWord32), [&](std::uint64_t n) {
    EditWord(s, ata::identify::kLbaCapacity, n & 0xFFFF);
    EditWord(s, ata::identify::kLbaCapacity + 1, n >> 16);
  });
}

const OptionRule<AtaDeviceSetting> kAtaDeviceRules[] = {
    {"chs", true, ApplyChs},
    {"current", true, ApplyCurrent},
    {"nocurrent", false,
     [](std::string_view, AtaDeviceSetting& s) {
       s.edits.push_back({ata::identify::kValidity, ata::identify::kValidityCurrent, 0});
       return std::string();
     }},
    {"lba", true, ApplyLba},
    {"multiple", true,
     [](std::string_view v, AtaDeviceSetting& s) {
       return Take(ParseNumber(v, {0, 0xFF}), [&](std::uint64_t n) {
         EditWord(s, ata::identify::kMultiple, n, ata::identify::kMultipleMask);
       });
     }},
    {"identify", true,
     [](std::string_view v, AtaDeviceSetting& s) {
       if (v.empty()) return std::string("needs a file name");
       s.identify_file = std::string(v);
       return std::string();
     }},
    {"atapi", false,
     [](std::string_view, AtaDeviceSetting& s) {
       s.faults.atapi = true;
       return std::string();
     }},
    {"err", true,
     [](std::string_view v, AtaDeviceSetting& s) {
       return Take(ParseNumber(v, {0, 0xFF}, 16), [&](std::uint64_t n) {
         s.faults.identify_error = static_cast<std::uint8_t>(n);
       });
     }},
    {"short", true,
     [](std::string_view v, AtaDeviceSetting& s) {
       return Take(ParseNumber(v, {}), [&](std::uint64_t n) {
         s.faults.identify_offers =
             static_cast<std::size_t>(std::min<std::uint64_t>(n, ata::kIdentifyWords));
       });
     }},
    {"hang", true,
     [](std::string_view v, AtaDeviceSetting& s) {
       return Take(ParseNumber(v, {1, UINT32_MAX}), [&](std::uint64_t n) { s.faults.hang_at = n; });
     }},
    {"bad", true,
     [](std::string_view v, AtaDeviceSetting& s) {
       return Take(ParseSectorRanges(v), [&](const SectorRanges& r) { s.faults.bad.Add(r); });
     }},
};

constexpr NumberRange kTickMsRange{1, 60000};

// Reads variable `name` with `parse` into `target`; a value that cannot be used is told.
template <typename T, typename Parse>
void ReadVariable(const EnvironmentLookup& environment, std::ostream& errors,
                  const std::string& name, Parse parse, std::string_view outcome, T& target) {
  const std::optional<std::string> value = environment(name);
  if (!value) return;
  auto parsed = parse(*value);
  if (!parsed) {
    Complain(errors, name + "=" + *value, parsed.error, outcome);
    return;
  }
  target = *parsed.value;
}

// The variables `names` as they are set, each value parsed with `parse`.
template <typename Setting>
std::array<std::optional<DeviceVariable<Setting>>, 4> ReadDeviceVariables(
    const EnvironmentLookup& environment, const std::array<const char*, 4>& names,
    Parsed<Setting> (*parse)(std::string_view)) {
  std::array<std::optional<DeviceVariable<Setting>>, 4> variables;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::optional<std::string> value = environment(names[i]);
    if (!value) continue;
    Parsed<Setting> setting = parse(*value);
    variables[i] = DeviceVariable<Setting>{names[i], std::move(*value), std::move(setting)};
  }
  return variables;
}

}  // namespace

Parsed<BiosDiskSetting> ParseBiosDiskSetting(std::string_view value) {
  return ParseDeviceValue<BiosDiskSetting>(value, kBiosDiskRules);
}

Parsed<AtaDeviceSetting> ParseAtaDeviceSetting(std::string_view value) {
  return ParseDeviceValue<AtaDeviceSetting>(value, kAtaDeviceRules);
}

BiosDiskVariables ReadBiosDiskVariables(const EnvironmentLookup& environment) {
  return ReadDeviceVariables(environment, kBiosDiskVariables, ParseBiosDiskSetting);
}

bool AnySet(const BiosDiskVariables& disks) {
  return std::any_of(disks.begin(), disks.end(), [](const auto& disk) { return disk.has_value(); });
}

void FitBiosDisks(const BiosDiskVariables& disks, std::ostream& errors, const FitBiosDisk& fit) {
  const char* gap = nullptr;  // the first variable that is unset or unusable
  for (std::size_t i = 0; i < disks.size(); ++i) {
    if (!disks[i]) {
      if (gap == nullptr) gap = kBiosDiskVariables[i];
      continue;
    }
    const DeviceVariable<BiosDiskSetting>& disk = *disks[i];
    const std::string subject = disk.name + "=" + disk.value;
    if (gap != nullptr) {
      Complain(errors, subject,
               "ignored, since " + std::string(gap) + " before it is unset or unusable", "");
      continue;
    }
    const std::string reason = disk.setting ? fit(*disk.setting.value) : disk.setting.error;
    if (!reason.empty()) {
      Complain(errors, subject, reason, "disk left out");
      gap = kBiosDiskVariables[i];
    }
  }
}

IdeDeviceVariables ReadIdeDeviceVariables(const EnvironmentLookup& environment) {
  return ReadDeviceVariables(environment, kIdeDeviceVariables, ParseAtaDeviceSetting);
}

Parsed<Version> ParseVersion(std::string_view text) {
  const SettingError malformed{"not a version of the form M.mm"};
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 3 || text.size() != dot + 3) {
    return malformed;
  }
  int major = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != dot && !IsDigit(text[i])) return malformed;
    if (i < dot) major = major * 10 + (text[i] - '0');
  }
  if (major > 255) return SettingError{"major version above 255"};
  return Version{static_cast<std::uint8_t>(major),
                 static_cast<std::uint8_t>((text[dot + 1] - '0') * 10 + (text[dot + 2] - '0'))};
}

Parsed<int> ParseTickMs(std::string_view text) {
  if (!IsDigitsOnly(text, 10)) return SettingError{"not a whole number of milliseconds"};
  const Parsed<std::uint64_t> ms = ParseNumber(text, kTickMsRange);
  if (!ms) {
    return SettingError{"outside " + std::to_string(kTickMsRange.low) + " to " +
                        std::to_string(kTickMsRange.high)};
  }
  return static_cast<int>(*ms.value);
}

MachineSettings ReadMachineSettings(const EnvironmentLookup& environment, std::ostream& errors) {
  MachineSettings settings;
  settings.disks = ReadBiosDiskVariables(environment);
  settings.ide_devices = ReadIdeDeviceVariables(environment);
  const auto dos = [](std::string_view text) -> Parsed<std::optional<Version>> {
    if (text == "none") return std::optional<Version>();
    Parsed<Version> version = ParseVersion(text);
    if (!version) return SettingError{version.error};
    return std::optional<Version>(*version.value);
  };
  const auto windows = [](std::string_view text) -> Parsed<std::optional<Version>> {
    Parsed<Version> version = ParseVersion(text);
    if (!version) return SettingError{version.error};
    return std::optional<Version>(*version.value);
  };
  ReadVariable(environment, errors, "ZANDREL_DOS", dos, "DOS 7.10 answers", settings.dos);
  ReadVariable(environment, errors, "ZANDREL_WINDOWS", windows, "no Windows answers",
               settings.windows);
  ReadVariable(environment, errors, "ZANDREL_TICK_MS", ParseTickMs,
               "a tick lasts " + std::to_string(kDefaultTickMs) + " ms", settings.tick_ms);
  const auto ide = [&settings](std::string_view text) -> Parsed<bool> {
    if (text == "emulated") return false;
    if (text != kRealIdeValue) return SettingError{"neither emulated nor host"};
    for (const auto& device : settings.ide_devices) {
      if (device) return SettingError{device->name + " is set too"};
    }
    if (!HostPortsExist()) return SettingError{"real ports are reached only on x86-64"};
    return true;
  };
  ReadVariable(environment, errors, kIdeVariable, ide, "the emulated devices answer",
               settings.host_ide);
  return settings;
}

}  // namespace zandrel
