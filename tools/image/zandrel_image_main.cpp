// zandrel-image: writes the project's disk images (the sample disk, blank images, labels,
// superblocks).
//
// Exit codes: 0 the image was written; 1 it could not be (the file exists, is not a regular
// file, is too small for what was asked, or a write failed); 2 the command line is wrong.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/image/disk_image_builder.h"

namespace {

namespace image = zandrel::image;

// The Run functions return these values and main passes them on unchanged as the process status,
// so changing one changes what calling scripts see.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Kept in step by hand with the option names compared in the Run functions and with the slot range
// in ParsePart; nothing derives one from the other.
constexpr const char* kUsage =
    "usage: zandrel-image sample PATH [--sectors N | --size 64M|1G|4G] [--random SEED] [--force]\n"
    "       zandrel-image blank PATH SECTORS [--force]\n"
    "       zandrel-image label PATH LBA [--typename T] [--part N:SIZE:OFFSET:FSTYPE]...\n"
    "       zandrel-image super PATH LBA --size N --bsize N --sbsize N [--time T] [--mount M]\n"
    "                           [--sblkno N]\n"
    "\n"
    "sample  the project's sample disk (default 131072 sectors, 64 MiB; see "
    "tools/image/SAMPLE.md)\n"
    "blank   a sparse image of SECTORS zero sectors\n"
    "label   writes a disklabel sector at LBA of an existing image; N is 1-8 or a-h\n"
    "super   writes the three superblock sectors from LBA of an existing image\n"
    "Numbers are decimal or 0x hexadecimal; 32-bit fields also take negative values.\n";

// Returns the exit code so that a caller can print the help and leave in one statement, "return
// Usage();".
int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int Fail(const std::string& path, image::ImageError error) {
  std::fprintf(stderr, "zandrel-image: %s: %s\n", path.c_str(), image::ImageErrorText(error));
  return kExitFailed;
}

// Accepts the whole text or nothing. from_chars takes no sign or leading space for an unsigned
// type, so "-5", "+5" and " 5" all give nullopt, and a value above 2^64 - 1 comes back as an error
// rather than wrapped.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
  int base = 10;
  // from_chars does not recognise a 0x prefix itself, so it is cut off here. A bare "0x" is too
  // short for this branch; it is then read as decimal, stops at the "x" and is refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The end check refuses trailing characters: "12k" parses as 12 but stops before the "k".
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A 32-bit on-disk field: -2^31 .. 2^32 - 1, stored modulo 2^32.
std::optional<std::uint32_t> ParseField32(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const auto magnitude = ParseUnsigned(negative ? text.substr(1) : text);
  if (!magnitude) return std::nullopt;
  if (negative) {
    // The magnitude may be one larger than the greatest positive signed value, because -2^31 has a
    // 32-bit form (80000000h) while +2^31 has no signed one.
    if (*magnitude > 0x80000000u) return std::nullopt;
    // Unsigned subtraction wraps modulo 2^32, which yields the two's complement pattern without
    // signed overflow: "-1" gives FFFFFFFFh and "-0x10" gives FFFFFFF0h.
    return static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(*magnitude));
  }
  if (*magnitude > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(*magnitude);
}

// "64M", "1G": a size in MiB or GiB, as sectors.
std::optional<std::uint64_t> ParseSize(std::string_view text) {
  // At least one digit and the unit letter are needed; the check also keeps back() off an empty
  // view.
  if (text.size() < 2) return std::nullopt;
  const char unit = text.back();
  // With 512-byte sectors a MiB is 2048 sectors, so "64M" gives 64 x 2048 = 131072. An unknown
  // unit gives 0, which is refused below.
  const std::uint64_t sectors_per_unit = (unit == 'M' || unit == 'm')   ? 2048
                                         : (unit == 'G' || unit == 'g') ? 2048 * 1024
                                                                        : 0;
  const auto count = ParseUnsigned(text.substr(0, text.size() - 1));
  // The cap is tested before multiplying: 2^40 units of at most 2^21 sectors make 2^61, which
  // still fits in 64 bits.
  if (sectors_per_unit == 0 || !count || *count > (std::uint64_t{1} << 40)) return std::nullopt;
  return *count * sectors_per_unit;
}

// The words after the command word, walked one at a time.
class Words {
 public:
  // Needs argc of at least 2, otherwise the range would begin past its end; main checks that
  // before constructing this. With argc exactly 2 the list is empty and the first Next() gives
  // nullopt.
  Words(int argc, char** argv) : words_(argv + 2, argv + argc) {}
  bool Done() const { return next_ >= words_.size(); }
  std::optional<std::string> Next() {
    if (Done()) return std::nullopt;
    return words_[next_++];
  }

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 0;
};

// Options may come in any order, but the size may be given only once, by either --sectors or
// --size. A repeated --random simply takes the last value.
int RunSample(Words& words) {
  const auto path = words.Next();
  if (!path) return Usage();
  image::SampleOptions options;
  bool sized = false;
  while (!words.Done()) {
    const std::string option = *words.Next();
    // Handled before a value is fetched, since --force is the one option here that has none;
    // otherwise it would swallow the next word.
    if (option == "--force") {
      options.overwrite = true;
      continue;
    }
    const auto value = words.Next();
    if (!value) return Usage();
    // Stays empty for an unknown option, a second size option or an unparsable number, so the
    // single test at the end of the loop body covers all three. The value_or(0) fallbacks never
    // get past it.
    std::optional<std::uint64_t> number;
    if (option == "--sectors" && !sized) {
      number = ParseUnsigned(*value);
      options.total_sectors = number.value_or(0);
      sized = true;
    } else if (option == "--size" && !sized) {
      number = ParseSize(*value);
      options.total_sectors = number.value_or(0);
      sized = true;
    } else if (option == "--random") {
      number = ParseUnsigned(*value);
      options.random_seed = number.value_or(0);
    }
    if (!number) return Usage();
  }
  // Checked before the image is written, so a size out of range leaves an existing file alone even
  // with --force.
  if (options.total_sectors < image::kSampleMinSectors ||
      options.total_sectors > image::kSampleMaxSectors) {
    std::fprintf(stderr, "zandrel-image: the sample needs %llu to %llu sectors\n",
                 static_cast<unsigned long long>(image::kSampleMinSectors),
                 static_cast<unsigned long long>(image::kSampleMaxSectors));
    return Usage();
  }
  const image::ImageError error = image::WriteSampleImage(*path, options);
  return error == image::ImageError::kNone ? kExitOk : Fail(*path, error);
}

int RunBlank(Words& words) {
  const auto path = words.Next();
  const auto count = words.Next();
  // A missing path implies a missing count as well, since the words are taken in order.
  const auto sectors = count ? ParseUnsigned(*count) : std::nullopt;
  if (!path || !sectors) return Usage();
  // random_seed keeps its default 0, which is what makes the new image sparse and zero-filled.
  image::CreateOptions options;
  while (!words.Done()) {
    if (*words.Next() != "--force") return Usage();
    options.overwrite = true;
  }
  image::ImageWriter writer;
  const image::ImageError error = writer.Create(*path, *sectors, options);
  return error == image::ImageError::kNone ? kExitOk : Fail(*path, error);
}

// "N:SIZE:OFFSET:FSTYPE" into the label's entry N (1-8 or a-h).
bool ParsePart(std::string_view text, image::Disklabel& label) {
  std::vector<std::string_view> fields;
  // Splits at each colon. On the last field colon is npos, and substr clamps the huge length to
  // the rest of the text. Empty fields are kept, so "a::63:7" still has four fields and fails on
  // its empty size.
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (fields.size() != 4 || fields[0].size() != 1) return false;
  const char slot = fields[0][0];
  // Digits and letters name the same entries: "1" and "a" are both index 0, "8" and "h" both index
  // 7.
  const int index = (slot >= '1' && slot <= '8')   ? slot - '1'
                    : (slot >= 'a' && slot <= 'h') ? slot - 'a'
                                                   : -1;
  const auto size = ParseField32(fields[1]);
  const auto offset = ParseField32(fields[2]);
  const auto fstype = ParseUnsigned(fields[3]);
  // Everything is validated before the label is touched, so a refused text changes nothing. The
  // type must fit its one-byte field.
  if (index < 0 || !size || !offset || !fstype || *fstype > 255) return false;
  // "a:2048:63:7" sets entry 0 to size 2048, offset 63, type 7. The fragment and group fields are
  // not set here, and a later --part for the same entry replaces these three.
  image::Partition& part = label.partitions[static_cast<std::size_t>(index)];
  part.p_size = *size;
  part.p_offset = *offset;
  part.p_fstype = static_cast<std::uint8_t>(*fstype);
  return true;
}

int RunLabel(Words& words) {
  const auto path = words.Next();
  const auto lba_word = words.Next();
  const auto lba = lba_word ? ParseUnsigned(*lba_word) : std::nullopt;
  if (!path || !lba) return Usage();
  image::Disklabel label;
  label.d_typename = "ZANDREL IMAGE";
  while (!words.Done()) {
    const std::string option = *words.Next();
    const auto value = words.Next();
    if (!value) return Usage();
    if (option == "--typename") {
      label.d_typename = *value;
    } else if (option != "--part" || !ParsePart(*value, label)) {
      return Usage();
    }
  }
  image::ImageWriter writer;
  image::ImageError error = writer.OpenExisting(*path);
  if (error != image::ImageError::kNone) return Fail(*path, error);
  const zandrel::ChsGeometry geometry = image::BiosGeometryFor(writer.Sectors());
  label.d_nsectors = geometry.sectors;
  label.d_ntracks = geometry.heads;
  label.d_secpercyl = geometry.heads * geometry.sectors;
  label.d_ncylinders = static_cast<std::uint32_t>(writer.Sectors() / label.d_secpercyl);
  label.d_secperunit = static_cast<std::uint32_t>(writer.Sectors());
  error = writer.Write(*lba, image::MakeDisklabelSector(label));
  return error == image::ImageError::kNone ? kExitOk : Fail(*path, error);
}

int RunSuper(Words& words) {
  const auto path = words.Next();
  const auto lba_word = words.Next();
  const auto lba = lba_word ? ParseUnsigned(*lba_word) : std::nullopt;
  if (!path || !lba) return Usage();
  image::Superblock superblock;
  // Separate flags record that an option was present, because 0 is a value the user may ask for
  // and cannot serve as "not given".
  bool has_size = false, has_bsize = false, has_sbsize = false;
  while (!words.Done()) {
    const std::string option = *words.Next();
    const auto value = words.Next();
    if (!value) return Usage();
    // Taken before the numeric parse below, since a mount point is text and would be refused
    // there.
    if (option == "--mount") {
      superblock.fs_fsmnt = *value;
      continue;
    }
    const auto number = ParseField32(*value);
    if (!number) return Usage();
    // Reinterprets the 32-bit pattern as signed, so 0xFFFFFFFF and -1 store the same bytes.
    const auto field = static_cast<std::int32_t>(*number);
    if (option == "--size") {
      superblock.fs_size = field;
      has_size = true;
    } else if (option == "--bsize") {
      superblock.fs_bsize = field;
      has_bsize = true;
    } else if (option == "--sbsize") {
      superblock.fs_sbsize = field;
      has_sbsize = true;
    } else if (option == "--time") {
      superblock.fs_time = field;
    } else if (option == "--sblkno") {
      superblock.fs_sblkno = field;
    } else {
      return Usage();
    }
  }
  if (!has_size || !has_bsize || !has_sbsize) return Usage();
  image::ImageWriter writer;
  image::ImageError error = writer.OpenExisting(*path);
  // An open error skips the write and falls through to the shared report below.
  if (error == image::ImageError::kNone)
    error = writer.Write(*lba, image::MakeSuperblock(superblock));
  return error == image::ImageError::kNone ? kExitOk : Fail(*path, error);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before both argv[1] and the Words constructor, which rely on a command word being
  // there.
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  Words words(argc, argv);
  if (command == "sample") return RunSample(words);
  if (command == "blank") return RunBlank(words);
  if (command == "label") return RunLabel(words);
  if (command == "super") return RunSuper(words);
  return Usage();
}
