// The emulated ATA disk: IDENTIFY data, the device's options, and its register-level commands.
#include "machine/ata_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "machine/disk_image.h"

namespace zandrel {
namespace {

// IDENTIFY DEVICE words (ATA/ATAPI-4 8.12).
constexpr std::size_t kWordConfiguration = 0;
constexpr std::size_t kWordCylinders = 1;
constexpr std::size_t kWordHeads = 3;
constexpr std::size_t kWordSectors = 6;
constexpr std::size_t kWordSerial = 10;    // 10 words of text
constexpr std::size_t kWordFirmware = 23;  // 4 words of text
constexpr std::size_t kWordModel = 27;     // 20 words of text
constexpr std::size_t kWordMultiple = 47;
constexpr std::size_t kWordCapabilities = 49;
constexpr std::size_t kWordValidity = 53;
constexpr std::size_t kWordCurrentCylinders = 54;
constexpr std::size_t kWordCurrentHeads = 55;
constexpr std::size_t kWordCurrentSectors = 56;
constexpr std::size_t kWordCurrentCapacity = 57;  // two words, low first
constexpr std::size_t kWordLbaCapacity = 60;      // two words, low first

constexpr std::uint16_t kFixedDevice = 0x0040;
constexpr std::uint16_t kMultipleWord = 0x8010;  // READ MULTIPLE up to 16 sectors
constexpr std::uint16_t kCapabilities = 0x0B00;  // LBA, DMA, IORDY
constexpr std::uint16_t kValidWords = 0x0007;    // words 54-58, 64-70 and 88 valid
constexpr std::uint16_t kCurrentValid = 0x0001;  // word 53: words 54-58 valid
// The low byte of word 47 is all that multiple=N replaces. With a plain disk, multiple=4 turns
// 8010h into 8004h.
constexpr std::uint16_t kMultipleMask = 0x00FF;

constexpr std::uint64_t kDefaultHeads = 16;
constexpr std::uint64_t kDefaultSectors = 63;
constexpr std::uint64_t kMinCylinders = 2;
constexpr std::uint64_t kMaxCylinders = 16383;
// The largest sector count that 28 bits hold. Words 60-61 are capped here, however large the disk
// is.
constexpr std::uint64_t kMaxLba28 = 0x0FFFFFFF;

constexpr std::string_view kSerial = "ZD00001";
constexpr std::string_view kFirmware = "1.0";
constexpr std::string_view kModel = "ZANDREL EMULATED DISK";

// Device/head register bits.
constexpr std::uint8_t kLbaAddressing = 0x40;
// These four bits are the head in CHS addressing and bits 24-27 of the sector number in LBA
// addressing.
constexpr std::uint8_t kHeadBits = 0x0F;

// What a device shows after power-on (ATA/ATAPI-4 9.1): diagnostic code 01h (passed) and
// the signature, which tells a packet device by its cylinder registers.
constexpr std::uint8_t kDiagnosticPassed = 0x01;
constexpr std::uint8_t kPacketSignatureLow = 0x14;
constexpr std::uint8_t kPacketSignatureHigh = 0xEB;

std::size_t Index(AtaRegister reg) { return static_cast<std::size_t>(reg); }

// An ATA text field: two characters per word, the first in the high byte, blank padded.
void PutText(IdentifyWords& words, std::size_t first, std::size_t count, std::string_view text) {
  // Text that ends early is padded up to `count` words, and text longer than 2 * `count`
  // characters is cut off. "1.0" over four words gives 312Eh, 3020h, 2020h, 2020h.
  for (std::size_t i = 0; i < count; ++i) {
    const auto high = static_cast<std::uint8_t>(2 * i < text.size() ? text[2 * i] : ' ');
    const auto low = static_cast<std::uint8_t>(2 * i + 1 < text.size() ? text[2 * i + 1] : ' ');
    words[first + i] = static_cast<std::uint16_t>((high << 8) | low);
  }
}

void PutDouble(IdentifyWords& words, std::size_t first, std::uint32_t value) {
  words[first] = static_cast<std::uint16_t>(value);
  words[first + 1] = static_cast<std::uint16_t>(value >> 16);
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The limits of one IDENTIFY word, so that the casts to 16 bits in ApplyOption lose nothing.
constexpr NumberRange kWordRange{0, 0xFFFF};

// Applies one option to `setting`; returns the reason it cannot be used, or "".
std::string ApplyOption(std::string_view option, AtaDeviceSetting& setting) {
  const OptionText text = SplitOption(option);
  const bool flag = text.name == "nocurrent" || text.name == "atapi";
  constexpr std::string_view kValued[] = {"chs", "current", "lba",  "multiple", "identify",
                                          "err", "short",   "hang", "bad"};
  const bool valued =
      std::find(std::begin(kValued), std::end(kValued), text.name) != std::end(kValued);
  // These three checks come before any branch because the branches for valued options dereference
  // text.value without testing it again. A new option must be added to `flag` or to kValued as
  // well as get its own branch.
  if (!flag && !valued) return "unknown option";
  if (flag && text.value) return "takes no value";
  if (valued && !text.value) return "needs a value";

  std::vector<IdentifyEdit>& edits = setting.edits;
  AtaFaults& faults = setting.faults;
  if (text.name == "nocurrent") {
    // Clears only bit 0 of word 53, so a plain disk's 0007h becomes 0006h. The constructor then
    // takes the CHS geometry from words 1, 3 and 6 instead of 54-56.
    edits.push_back({kWordValidity, kCurrentValid, 0});
  } else if (text.name == "atapi") {
    faults.atapi = true;
  } else if (text.name == "chs") {
    const Parsed<Chs> chs = ParseChs(*text.value, kWordRange, kWordRange, kWordRange);
    if (!chs) return chs.error;
    const auto c = static_cast<std::uint16_t>(chs.value->cylinders);
    const auto h = static_cast<std::uint16_t>(chs.value->heads);
    const auto s = static_cast<std::uint16_t>(chs.value->sectors);
    // Default and current geometry are set alike, so CHS addressing follows this option whichever
    // of the two the constructor picks. A later current= still overrides the current heads and
    // sectors, since edits apply in order.
    edits.insert(edits.end(), {{kWordCylinders, 0xFFFF, c},
                               {kWordHeads, 0xFFFF, h},
                               {kWordSectors, 0xFFFF, s},
                               {kWordCurrentCylinders, 0xFFFF, c},
                               {kWordCurrentHeads, 0xFFFF, h},
                               {kWordCurrentSectors, 0xFFFF, s}});
  } else if (text.name == "current") {
    const NumberField fields[] = {{"heads", kWordRange}, {"sectors", kWordRange}};
    const Parsed<std::vector<std::uint64_t>> hs = ParseNumbers(*text.value, fields);
    if (!hs) return hs.error;
    edits.push_back({kWordCurrentHeads, 0xFFFF, static_cast<std::uint16_t>((*hs.value)[0])});
    edits.push_back({kWordCurrentSectors, 0xFFFF, static_cast<std::uint16_t>((*hs.value)[1])});
  } else if (text.name == "lba") {
    const Parsed<std::uint64_t> n = ParseNumber(*text.value, {0, UINT32_MAX});
    if (!n) return n.error;
    // The value is split low word first: lba=70000 is 11170h and gives 1170h, then 0001h. It
    // changes only what IDENTIFY reports, as reads stay bounded by the device's real sector count.
    edits.push_back({kWordLbaCapacity, 0xFFFF, static_cast<std::uint16_t>(*n.value)});
    edits.push_back({kWordLbaCapacity + 1, 0xFFFF, static_cast<std::uint16_t>(*n.value >> 16)});
  } else if (text.name == "multiple") {
    const Parsed<std::uint64_t> n = ParseNumber(*text.value, {0, 0xFF});
    if (!n) return n.error;
    edits.push_back({kWordMultiple, kMultipleMask, static_cast<std::uint16_t>(*n.value)});
  } else if (text.name == "identify") {
    if (text.value->empty()) return "needs a file name";
    // Only the name is kept here. MakeAtaDevice reads the file before it applies any edit, so word
    // options change the file's block even when they are written before identify=.
    setting.identify_file = std::string(*text.value);
  } else if (text.name == "err") {
    const Parsed<std::uint64_t> n = ParseNumber(*text.value, {0, 0xFF}, 16);
    if (!n) return n.error;
    faults.identify_error = static_cast<std::uint8_t>(*n.value);
  } else if (text.name == "short") {
    const Parsed<std::uint64_t> n = ParseNumber(*text.value, {});
    if (!n) return n.error;
    // Capped so that IDENTIFY never offers more words than it has filled in: short=1000 acts as
    // 256. With short=0 the command completes without ever setting DRQ.
    faults.identify_offers =
        static_cast<std::size_t>(std::min<std::uint64_t>(*n.value, kIdentifyWordCount));
  } else if (text.name == "hang") {
    const Parsed<std::uint64_t> n = ParseNumber(*text.value, {1, UINT32_MAX});
    if (!n) return n.error;
    faults.hang_at = *n.value;
  } else {
    // Only "bad" can reach this last branch, because kValued admits no other name that is still
    // unhandled. A name added there without a branch of its own would be parsed as sector ranges.
    const Parsed<SectorRanges> bad = ParseSectorRanges(*text.value);
    if (!bad) return bad.error;
    faults.bad.Add(*bad.value);
  }
  return "";
}

// Reads the 512-byte IDENTIFY block at `path` into `words`; returns the reason it cannot,
// or "".
std::string ReadIdentifyBlock(const std::string& path, IdentifyWords& words) {
  const std::string what = "identify file " + Quoted(path) + ": ";
  std::string error;
  const int fd = OpenForReading(path, false, error);
  if (fd < 0) return what + error;
  std::array<std::uint8_t, 2 * kIdentifyWordCount + 1> bytes{};
  std::size_t got = 0;
  std::string reason;
  // One byte more than a block is asked for, so that a longer file shows itself.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A read interrupted by a signal has failed for no lasting reason and is repeated. A short
    // read is not an error either: the loop goes on from `got` until the buffer is full or the
    // file ends.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before the file is closed, because close may change errno.
      reason = what + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!reason.empty()) return reason;
  // A longer file fills the buffer and gives 513 here, a shorter one gives less than 512. `words`
  // is still untouched at this point, so a failure leaves it as it was.
  if (got != 2 * kIdentifyWordCount) return what + "not 512 bytes long";
  for (std::size_t i = 0; i < kIdentifyWordCount; ++i) {
    words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return "";
}

}  // namespace

IdentifyWords PlainDiskIdentify(std::uint64_t sectors) {
  // One cylinder is 16 x 63 = 1008 sectors. A disk of 1000000 sectors gets 992 cylinders, so words
  // 57-58 say 999936 while words 60-61 give the full 1000000. Below 2016 sectors the clamp makes
  // the geometry larger than the disk, and ReadSectors still refuses what lies past the end.
  const std::uint64_t cylinders =
      std::clamp(sectors / (kDefaultHeads * kDefaultSectors), kMinCylinders, kMaxCylinders);
  IdentifyWords words{};
  words[kWordConfiguration] = kFixedDevice;
  words[kWordCylinders] = static_cast<std::uint16_t>(cylinders);
  words[kWordHeads] = kDefaultHeads;
  words[kWordSectors] = kDefaultSectors;
  PutText(words, kWordSerial, 10, kSerial);
  PutText(words, kWordFirmware, 4, kFirmware);
  PutText(words, kWordModel, 20, kModel);
  words[kWordMultiple] = kMultipleWord;
  words[kWordCapabilities] = kCapabilities;
  words[kWordValidity] = kValidWords;
  words[kWordCurrentCylinders] = static_cast<std::uint16_t>(cylinders);
  words[kWordCurrentHeads] = kDefaultHeads;
  words[kWordCurrentSectors] = kDefaultSectors;
  PutDouble(words, kWordCurrentCapacity,
            static_cast<std::uint32_t>(cylinders * kDefaultHeads * kDefaultSectors));
  PutDouble(words, kWordLbaCapacity, static_cast<std::uint32_t>(std::min(sectors, kMaxLba28)));
  return words;
}

Parsed<AtaDeviceSetting> ParseAtaDeviceSetting(std::string_view value) {
  Parsed<DeviceSetting> split = SplitDeviceSetting(value);
  if (!split) return SettingError{split.error};
  AtaDeviceSetting setting;
  setting.path = split.value->path;
  // Options are applied from left to right, which keeps the edits in written order and lets a
  // later option replace an earlier one. The first unusable option ends the parse, and its text is
  // put in front of the reason.
  for (const std::string& option : split.value->options) {
    const std::string reason = ApplyOption(option, setting);
    if (!reason.empty()) return SettingError{"option " + Quoted(option) + ": " + reason};
  }
  return setting;
}

Parsed<std::unique_ptr<AtaDevice>> MakeAtaDevice(const AtaDeviceSetting& setting,
                                                 std::uint64_t sectors, SectorReader reader) {
  // The words are built in layers: the plain disk first, then the identify file over all 256
  // words, then the edits. They must be final before the device is made, because its constructor
  // derives the CHS geometry from them and keeps them const.
  IdentifyWords words = PlainDiskIdentify(sectors);
  if (setting.identify_file) {
    const std::string reason = ReadIdentifyBlock(*setting.identify_file, words);
    if (!reason.empty()) return SettingError{reason};
  }
  for (const IdentifyEdit& edit : setting.edits) {
    // Bits outside the mask keep their value, so edits to different parts of one word add up, and
    // where two overlap the later one wins.
    words[edit.word] =
        static_cast<std::uint16_t>((words[edit.word] & ~edit.mask) | (edit.bits & edit.mask));
  }
  return std::make_unique<AtaDevice>(sectors, std::move(reader), words, setting.faults);
}

AtaDevice::AtaDevice(std::uint64_t sectors, SectorReader reader, const IdentifyWords& identify,
                     AtaFaults faults)
    : sectors_(sectors),
      reader_(std::move(reader)),
      identify_(identify),
      faults_(std::move(faults)),
      data_(kMaxSectorsPerCommand * kSectorSize) {
  // The geometry of CHS addressing: the current one when word 53 says it is valid.
  const bool current = (identify_[kWordValidity] & kCurrentValid) != 0;
  // If any of the three is 0, TaskFileLba refuses every CHS address and only LBA reads can
  // succeed.
  chs_cylinders_ = identify_[current ? kWordCurrentCylinders : kWordCylinders];
  chs_heads_ = identify_[current ? kWordCurrentHeads : kWordHeads];
  chs_sectors_ = identify_[current ? kWordCurrentSectors : kWordSectors];

  // A diagnostic code, not a failure: ERR is clear in the status. The first command that runs to
  // an end replaces it.
  error_ = kDiagnosticPassed;
  task_file_[Index(AtaRegister::kSectorCount)] = 1;
  task_file_[Index(AtaRegister::kSectorNumber)] = 1;
  if (faults_.atapi) {
    task_file_[Index(AtaRegister::kCylinderLow)] = kPacketSignatureLow;
    task_file_[Index(AtaRegister::kCylinderHigh)] = kPacketSignatureHigh;
  }
}

void AtaDevice::WritePort(AtaRegister reg, std::uint8_t value) {
  // The command block belongs to the command in progress until BSY clears.
  if (Busy() || reg == AtaRegister::kData) return;
  // Offset 7 is the status register when read and the command register when written, so a value
  // written here is run and not latched. The address and count must already be in the task file.
  if (reg == AtaRegister::kStatus) {
    Execute(value);
    return;
  }
  // A features value lands in the slot of kError, but ReadPort answers that offset from error_, so
  // it never reads back.
  task_file_[Index(reg)] = value;
}

void AtaDevice::Execute(std::uint8_t command) {
  ++commands_;
  // With hang_at 3, two commands run normally and the third leaves BSY as the only status bit.
  // WritePort then drops every write, so no later command can clear it.
  if (faults_.hang_at != 0 && commands_ >= faults_.hang_at) {
    status_ = kStatusBsy;
    return;
  }
  switch (command) {
    case kIdentifyDevice:
      IdentifyDevice();
      return;
    case kReadSectors:
    case kReadSectorsNoRetry:
      ReadSectors();
      return;
    default:
      Fail(kErrorAbrt);
      return;
  }
}

void AtaDevice::IdentifyDevice() {
  if (faults_.atapi) {
    AbortPacketCommand();
    return;
  }
  // Stored low byte first, the order in which ReadData and DataWindow take words out of data_.
  for (std::size_t i = 0; i < kIdentifyWordCount; ++i) {
    data_[2 * i] = static_cast<std::uint8_t>(identify_[i]);
    data_[2 * i + 1] = static_cast<std::uint8_t>(identify_[i] >> 8);
  }
  // The status is assigned whole, which drops the DRQ of a transfer left unfinished. It must
  // precede StartTransfer, which only adds DRQ to it.
  status_ = kStatusDrdy | kStatusDsc;
  error_ = 0;
  // The test is whether a value was given, not whether it is nonzero, so err=00 also sets ERR. ERR
  // outlasts the data, as running out of words clears only DRQ.
  if (faults_.identify_error) {
    status_ |= kStatusErr;
    error_ = *faults_.identify_error;
  }
  StartTransfer(faults_.identify_offers, 0);
}

void AtaDevice::ReadSectors() {
  if (faults_.atapi) {
    AbortPacketCommand();
    return;
  }
  const std::uint8_t count_register = task_file_[Index(AtaRegister::kSectorCount)];
  const std::uint32_t count = count_register == 0 ? kMaxSectorsPerCommand : count_register;
  const std::optional<std::uint64_t> lba = TaskFileLba();
  // Written so that it cannot wrap: the whole run must lie within sectors 0 .. N - 1.
  if (!lba || *lba > sectors_ || count > sectors_ - *lba) {
    Fail(kErrorIdnf);
    return;
  }
  // If 8 sectors are asked for and the third is bad, `readable` is 2: the host gets 512 words, and
  // UNC appears only once the last of them is taken.
  const std::uint32_t readable = Fetch(*lba, count);
  if (readable == 0) {
    Fail(kErrorUnc);
    return;
  }
  status_ = kStatusDrdy | kStatusDsc;
  error_ = 0;
  StartTransfer(readable * kSectorWords, readable < count ? kErrorUnc : 0);
}

void AtaDevice::Fail(std::uint8_t error) {
  // Assigning the whole status also clears DSC and DRQ, so words left in data_ are no longer
  // offered.
  status_ = kStatusDrdy | kStatusErr;
  error_ = error;
}

void AtaDevice::AbortPacketCommand() {
  // The signature overwrites the address the host wrote, so that after the abort it can tell a
  // packet device from the cylinder registers.
  task_file_[Index(AtaRegister::kSectorCount)] = 1;
  task_file_[Index(AtaRegister::kSectorNumber)] = 1;
  task_file_[Index(AtaRegister::kCylinderLow)] = kPacketSignatureLow;
  task_file_[Index(AtaRegister::kCylinderHigh)] = kPacketSignatureHigh;
  Fail(kErrorAbrt);
}

std::optional<std::uint64_t> AtaDevice::TaskFileLba() const {
  const std::uint32_t device_head = task_file_[Index(AtaRegister::kDeviceHead)];
  const std::uint32_t sector = task_file_[Index(AtaRegister::kSectorNumber)];
  const std::uint32_t low = task_file_[Index(AtaRegister::kCylinderLow)];
  const std::uint32_t high = task_file_[Index(AtaRegister::kCylinderHigh)];
  if ((device_head & kLbaAddressing) != 0) {
    // Device/head E1h, cylinder high 02h, cylinder low 03h and sector 04h give 01020304h. No
    // geometry applies here; ReadSectors checks the range.
    return sector | (low << 8) | (high << 16) | ((device_head & kHeadBits) << 24);
  }
  const std::uint32_t cylinder = low | (high << 8);
  const std::uint32_t head = device_head & kHeadBits;
  // Sectors count from 1, heads and cylinders from 0, hence the different comparisons.
  if (sector == 0 || sector > chs_sectors_ || head >= chs_heads_ || cylinder >= chs_cylinders_) {
    return std::nullopt;
  }
  // With 16 heads and 63 sectors, cylinder 1, head 2, sector 3 is (16 + 2) * 63 + 2 = 1136. The
  // sum is done in 64 bits because three 16-bit geometry values can multiply past 32.
  return (std::uint64_t{cylinder} * chs_heads_ + head) * chs_sectors_ + (sector - 1);
}

std::uint32_t AtaDevice::Fetch(std::uint64_t lba, std::uint32_t count) {
  if (const std::optional<std::uint64_t> bad = faults_.bad.FirstWithin(lba, count)) {
    // The run is cut before the source is asked, so a bad sector is never read from it. A run that
    // starts on one becomes 0, and the reader is then not called at all.
    count = static_cast<std::uint32_t>(*bad - lba);
  }
  const std::span<std::uint8_t> out(data_.data(), std::size_t{count} * kSectorSize);
  if (count == 0 || reader_(lba, count, out)) return count;
  // The source failed somewhere in the run: find, sector by sector, how far it reads.
  std::uint32_t done = 0;
  // Starts again from the first sector, since a failed read says nothing about how much of `out`
  // is good. Each successful read overwrites its own 512 bytes, so the first `done` sectors are
  // whole.
  while (done < count && reader_(lba + done, 1, out.subspan(done * kSectorSize, kSectorSize))) {
    ++done;
  }
  return done;
}

void AtaDevice::StartTransfer(std::size_t words, std::uint8_t end_error) {
  cursor_ = 0;
  data_end_ = words;
  block_end_ = std::min(words, kSectorWords);
  end_error_ = end_error;
  // With no words DRQ stays clear, BlockRunOut never runs and `end_error` would never show.
  // ReadSectors therefore fails by itself when nothing could be read.
  if (words != 0) status_ |= kStatusDrq;
}

}  // namespace zandrel
