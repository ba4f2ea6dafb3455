// The ZANDREL_* settings of the emulated PC, all read and parsed here into one record: device
// values PATH[,OPTION[,OPTION...]] by one table of options per kind of device, the DOS and
// Windows versions, the tick length, the IDE ports' kind; each parser gives a value or the
// reason there is none (Parsed).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/parsed.h"
#include "hw/ata.h"
#include "hw/disk_geometry.h"
#include "machine/emulated/image/sector_reads.h"

namespace zandrel {

// A host environment variable's value, or nullopt when it is not set. An empty value counts
// as set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// Why a setting cannot be used, in words fit for one line of standard error.
using SettingError = ParseFailure;

// ---- Pieces of a value ----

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

// A geometry written `C/H/S`, each number within its range and 32 bits.
Parsed<ChsGeometry> ParseChs(std::string_view text, NumberRange cylinders, NumberRange heads,
                             NumberRange sectors);

// Sector ranges written `A` or `A-B` (A <= B), joined with `:`.
Parsed<SectorRanges> ParseSectorRanges(std::string_view text);

// One option of a kind of device: its name, whether it takes a value, and what it does to
// the setting (the reason it cannot be used, or "").
template <typename Setting>
struct OptionRule {
  std::string_view name;
  bool takes_value;
  std::string (*apply)(std::string_view value, Setting& setting);
};

// A device variable as read at start-up: its name, its value as written (an empty value
// counts as set, and names no file) and what the value asks for, or why it cannot be used.
// Nothing is opened: the room that fits the device opens its files.
template <typename Setting>
struct DeviceVariable {
  std::string name;
  std::string value;
  Parsed<Setting> setting;
};

// ---- BIOS hard disks (ZANDREL_DISK1 .. ZANDREL_DISK4) ----

// The variables of the BIOS hard disks 80h..83h.
inline constexpr std::array<const char*, 4> kBiosDiskVariables = {
    "ZANDREL_DISK1", "ZANDREL_DISK2", "ZANDREL_DISK3", "ZANDREL_DISK4"};

// What a BIOS disk's value asks for. Options apply in the order written: a later `chs=`
// or `edd=` replaces an earlier one, and `bad=` ranges add up.
struct BiosDiskSetting {
  std::string path;
  std::optional<ChsGeometry> chs;  // replaces the reported and the CHS-read geometry
  std::optional<ChsGeometry> edd;  // replaces the physical geometry of AH=48h
  bool extensions = true;          // false with `noext`
  SectorRanges bad;                // sectors that cannot be read
};

// Parses `PATH[,OPTION...]` with the options chs=C/H/S (C 1..1024, H 1..256, S 0..63),
// noext, edd=C/H/S (each 0..4294967295) and bad=RANGES. Opens nothing.
Parsed<BiosDiskSetting> ParseBiosDiskSetting(std::string_view value);

// ZANDREL_DISK1..4 in order; nullopt where a variable is not set.
using BiosDiskVariables = std::array<std::optional<DeviceVariable<BiosDiskSetting>>, 4>;

// Reads and parses ZANDREL_DISK1..4; tells nothing (FitBiosDisks does, as it fits them).
BiosDiskVariables ReadBiosDiskVariables(const EnvironmentLookup& environment);

// Whether any of ZANDREL_DISK1..4 is set (else the BIOS disks are the host's own).
bool AnySet(const BiosDiskVariables& disks);

// Opens a BIOS disk's setting as the next disk: "" when it is fitted, else the reason.
using FitBiosDisk = std::function<std::string(const BiosDiskSetting&)>;

// The disks have no gaps: hands the settings to `fit` in the order of their variables, up to
// the first variable that is unset or unusable (its value does not parse, or `fit` cannot
// open it); such a variable, and every set variable after the gap, is told on `errors` in one
// line and left out. The disks are never renumbered, so that a disk's reads never reach
// another disk than the one its variable names.
void FitBiosDisks(const BiosDiskVariables& disks, std::ostream& errors, const FitBiosDisk& fit);

// ---- IDE devices (ZANDREL_PM, _PS, _SM, _SS) ----

// The variables of the IDE positions, in the order primary master, primary slave, secondary
// master, secondary slave.
inline constexpr std::array<const char*, 4> kIdeDeviceVariables = {"ZANDREL_PM", "ZANDREL_PS",
                                                                    "ZANDREL_SM", "ZANDREL_SS"};

// One change that an option makes to the IDENTIFY words: the bits of `mask` in word
// `word` take those of `bits`.
struct IdentifyEdit {
  std::size_t word = 0;
  std::uint16_t mask = 0xFFFF;
  std::uint16_t bits = 0;
};

// How a device departs from a plain, healthy disk.
struct AtaFaults {
  // A packet device: it aborts IDENTIFY DEVICE and READ SECTORS.
  bool atapi = false;
  // IDENTIFY sets ERR with this error value, then still offers its data.
  std::optional<std::uint8_t> identify_error;
  // The words IDENTIFY offers, at most 256.
  std::size_t identify_offers = ata::kIdentifyWords;
  // From this command on (the first is 1) BSY stays set for ever; 0: never.
  std::uint64_t hang_at = 0;
  // Sectors that cannot be read.
  SectorRanges bad;
};

// What an IDE device's value `PATH[,OPTION...]` asks for.
struct AtaDeviceSetting {
  std::string path;
  std::optional<std::string> identify_file;  // the last identify=FILE
  std::vector<IdentifyEdit> edits;           // of the other word options, in the order written
  AtaFaults faults;
};

// Parses the options chs=C/H/S, current=H/S (each 0..65535), nocurrent, lba=N
// (0..4294967295), multiple=N (0..255), identify=FILE, atapi, err=XX (hex, 00..FF),
// short=N, hang=K (1..4294967295) and bad=RANGES. A later err=, short= or hang= replaces an
// earlier one; bad= ranges add up. Opens nothing.
Parsed<AtaDeviceSetting> ParseAtaDeviceSetting(std::string_view value);

// ZANDREL_PM, _PS, _SM and _SS in order; nullopt where a variable is not set.
using IdeDeviceVariables = std::array<std::optional<DeviceVariable<AtaDeviceSetting>>, 4>;

// Reads and parses ZANDREL_PM..SS; tells nothing (the controller does, as it fits them).
IdeDeviceVariables ReadIdeDeviceVariables(const EnvironmentLookup& environment);

// ---- The machine itself ----

struct Version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// `M.mm`: a major version of one to three digits, at most 255, and a minor of two digits.
Parsed<Version> ParseVersion(std::string_view text);

inline constexpr int kDefaultTickMs = 1000;
// A tick length in milliseconds, 1 to 60000.
Parsed<int> ParseTickMs(std::string_view text);

// Every ZANDREL_* variable, read once at start-up.
struct MachineSettings {
  BiosDiskVariables disks;
  IdeDeviceVariables ide_devices;
  std::optional<Version> dos = Version{7, 10};  // nullopt: DOS lacks function 3306h
  std::optional<Version> windows;               // nullopt: no Windows answers 160Ah
  int tick_ms = kDefaultTickMs;
  bool host_ide = false;  // the IDE ports are the host's real controller, not emulated devices
};

// The variable that chooses what answers at the IDE ports, and its value for the host's real
// controller, which names itself by both in each line it tells.
inline constexpr const char* kIdeVariable = "ZANDREL_IDE";
inline constexpr const char* kRealIdeValue = "host";

// Reads every variable: ZANDREL_DISK1..4 and ZANDREL_PM..SS (told later, by the rooms that
// fit their devices), ZANDREL_DOS (M.mm, or `none`), ZANDREL_WINDOWS, ZANDREL_TICK_MS and
// ZANDREL_IDE (`emulated` or `host`; `host` only on x86-64 and only while none of
// ZANDREL_PM..SS is set). A version, tick or IDE kind that cannot be used is told on `errors`
// now, in one line (variable, value, reason, what holds instead), and its default holds.
MachineSettings ReadMachineSettings(const EnvironmentLookup& environment, std::ostream& errors);

}  // namespace zandrel
