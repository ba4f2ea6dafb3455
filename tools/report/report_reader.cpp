// Reads a Zandrel report line by line, each line by its fixed columns.
#include "tools/report/report_reader.h"

#include <array>
#include <cstddef>
#include <utility>

#include "report_texts/columns.h"
#include "report_texts/lines.h"

namespace zandrel::readback {
namespace {

namespace texts = report_texts;
using texts::Column;

// Refusals before the introduction, and after the operating-system line.
constexpr std::array<std::string_view, 4> kEarlyRefusals = {
    texts::kWindowsNt, texts::kInvalidDiskNumber, texts::kDosModeOnly, texts::kDiskNotFound};
constexpr std::array<std::string_view, 2> kGeometryRefusals = {texts::kCylindersUnknown,
                                                               texts::kDiskNotFound};
// The range checks, in the order they are reported; any of them, each once.
constexpr std::array<std::string_view, 5> kRangeRefusals = {
    texts::kStartAfterEnd, texts::kStartOutOfRange, texts::kEndOutOfRange, texts::kTooManyHeads,
    texts::kTooManySectors};

constexpr std::string_view kTimeout = texts::kDiskTimeout;
constexpr std::string_view kNoLabels = texts::kNoDisklabels;
constexpr std::string_view kUnreadable = texts::kUnreadableSectors;
constexpr std::string_view kSearchedStart = texts::kSearched;
constexpr std::string_view kLogged = texts::kOutputLogged;
constexpr std::string_view kAppended = texts::kOutputAppended;
constexpr std::string_view kWriteError = texts::kErrorWriting;
constexpr std::string_view kTitleStart = texts::kTitleStart;

constexpr std::string_view kReportFileEnd = ".TXT";
constexpr std::string_view kNoteStart = "zandrel: ";
constexpr std::string_view kCutName =
    "a line about the report file whose name does not end in \".TXT\", as every report "
    "file's does (a cut screen?)";
constexpr std::string_view kSecondReport =
    "a second report begins here (a file appended to by several runs?)";

// "mount: " and the characters of fs_fsmnt the report shows at most.
constexpr std::size_t kMountLineWidth = texts::Width(texts::kMountStart) + texts::kMountShown;
// The disk line of a scan: the run refuses more heads or sectors before it prints one.
constexpr std::int64_t kMaxHeads = 255;
constexpr std::int64_t kMaxSectors = 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of decimal digits, without leading zeros (but "0"), within the 32-bit signed range
// together with its sign; nullopt otherwise, and for "-0", which the program never prints.
std::optional<std::int64_t> Digits(std::string_view text, bool negative) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  if (negative && text == "0") return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
  return value;
}

// A right-justified number of exactly piece.size() characters, or its dash mark (a Number
// without value). nullopt: the piece is neither.
std::optional<Number> Field(std::string_view piece) {
  const std::size_t width = piece.size();
  std::string dashes;
  if (width >= 4) {
    dashes = std::string(width - 3, ' ') + "---";
  } else if (width == 3) {
    dashes = " --";
  } else if (width == 2) {
    dashes = " -";
  } else if (width == 1) {
    dashes = "-";
  }
  if (!dashes.empty() && piece == dashes) return Number{};
  std::size_t first = 0;
  while (first < width && piece[first] == ' ') ++first;
  std::string_view rest = piece.substr(first);
  const bool negative = !rest.empty() && rest[0] == '-';
  if (negative) rest.remove_prefix(1);
  const auto value = Digits(rest, negative);
  if (!value) return std::nullopt;
  return Number{*value};
}

// The number text of the disk summary and the range line: a blank or a minus sign, then the
// digits; `at` moves past it.
std::optional<std::int64_t> SignedText(std::string_view line, std::size_t& at) {
  if (at >= line.size() || (line[at] != ' ' && line[at] != '-')) return std::nullopt;
  const bool negative = line[at] == '-';
  std::size_t end = at + 1;
  while (end < line.size() && IsDigit(line[end])) ++end;
  const auto value = Digits(line.substr(at + 1, end - at - 1), negative);
  if (value) at = end;
  return value;
}

bool Take(std::string_view line, std::size_t& at, std::string_view text) {
  if (line.substr(at, text.size()) != text) return false;
  at += text.size();
  return true;
}

// The report file's name as the screen shows it: the command word, which ends in ".TXT".
bool IsReportFileName(std::string_view name) { return name.ends_with(kReportFileEnd); }

bool AllBlanks(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The line with blanks added up to `width`: a copy may have lost a layout's trailing blanks.
std::string Padded(std::string_view line, std::size_t width) {
  std::string text(line);
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string TrimRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string_view Piece(std::string_view line, Column column) {
  return line.substr(column.at, column.width);
}

// Cylinder, head and sector, one after another from `at`.
std::optional<Chs> ChsAt(std::string_view line, std::size_t at) {
  const Column cylinder_column{at, texts::kCylinderWidth};
  const Column head_column{cylinder_column.end(), texts::kHeadWidth};
  const Column sector_column{head_column.end(), texts::kSectorWidth};
  const auto cylinder = Field(Piece(line, cylinder_column));
  const auto head = Field(Piece(line, head_column));
  const auto sector = Field(Piece(line, sector_column));
  if (!cylinder || !head || !sector) return std::nullopt;
  return Chs{*cylinder, *head, *sector};
}

std::optional<LabelBlock> LabelLine(std::string_view raw) {
  if (raw.size() > texts::kLabelLineWidth) return std::nullopt;
  const std::string line = Padded(raw, texts::kLabelLineWidth);
  const auto lba = Field(Piece(line, texts::kLabelLba));
  if (!lba || !AllBlanks(Piece(line, texts::kLabelBlanks))) return std::nullopt;
  const auto chs = ChsAt(line, texts::kLabelChsAt);
  if (!chs) return std::nullopt;
  LabelBlock label;
  label.type_name = TrimRight(Piece(line, texts::kLabelName));
  label.lba = *lba;
  label.chs = *chs;
  return label;
}

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<PartitionRow> RowLine(std::string_view raw) {
  if (raw.size() > texts::kRowWidth || raw.size() < 2) return std::nullopt;
  const std::string text = Padded(raw, texts::kRowWidth);
  const std::string_view line = text;
  const std::size_t n_at = texts::kRowNumber.at;
  const std::size_t id_at = texts::kRowId.at;
  if (line[n_at] < '1' || line[n_at] > '8' || line[n_at + 1] != ' ' ||
      line[texts::kRowId.end()] != ' ') {
    return std::nullopt;
  }
  const int high = HexDigit(line[id_at]);
  const int low = HexDigit(line[id_at + 1]);
  if (high < 0 || low < 0) return std::nullopt;
  PartitionRow row;
  row.n = line[n_at] - '0';
  row.id = high * 16 + low;
  const std::string_view name =
      row.id < static_cast<int>(texts::kTypeNames.size()) ? texts::kTypeNames[row.id] : "";
  if (Piece(line, texts::kRowType) != Padded(name, texts::kRowType.width)) return std::nullopt;
  row.type = std::string(name);
  const auto lba = Field(Piece(line, texts::kRowLba));
  const auto offset = Field(Piece(line, texts::kRowOffset));
  const auto num = Field(Piece(line, texts::kRowNum));
  const auto mb = Field(Piece(line, texts::kRowMb));
  const auto start = ChsAt(line, texts::kRowStartChsAt);
  const auto end = ChsAt(line, texts::kRowEndChsAt);
  if (!lba || !offset || !num || !mb || !start || !end ||
      line.substr(texts::kRowEndChsAt + texts::kChsWidth) != texts::kRowEnd) {
    return std::nullopt;
  }
  row.lba = *lba;
  row.offset = *offset;
  row.num = *num;
  row.mb = *mb;
  row.start = *start;
  row.end = *end;
  return row;
}

// "Superblock location minus 16:" or "Location of similar minus 16:" lines: the text, P in
// width 10, 6 blanks, the CHS of P.
bool LocationLine(std::string_view raw, std::string_view start, SuperblockEntry& entry) {
  if (!raw.starts_with(start) || raw.size() > texts::kLabelLineWidth) return false;
  const std::string line = Padded(raw, texts::kLabelLineWidth);
  const auto location = Field(Piece(line, texts::kLocation));
  if (!location || !AllBlanks(Piece(line, texts::kLocationBlanks))) return false;
  const auto chs = ChsAt(line, texts::kLocationChsAt);
  if (!chs) return false;
  entry.location = *location;
  entry.chs = *chs;
  return true;
}

// One of the superblock's number lines: its 38-character label, then width 10.
std::optional<Number> FieldLine(std::string_view line, std::string_view label) {
  if (line.size() != texts::kFieldValue.end() || !line.starts_with(label)) return std::nullopt;
  return Field(Piece(line, texts::kFieldValue));
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

std::string TwoDigits(std::int64_t value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// "2026.10.14  09:30:00", or the number of a time stamp of 0 or less (" 0", "-5").
bool WriteTime(std::string_view text, SuperblockEntry& entry) {
  entry.write_time_text = std::string(text);
  std::size_t at = 0;
  if (!text.empty() && (text[0] == ' ' || text[0] == '-')) {
    const auto value = SignedText(text, at);
    if (!value || at != text.size() || (text[0] == ' ' && *value != 0)) return false;
    entry.write_seconds = *value;
    return true;
  }
  constexpr std::string_view kShape = "dddd.dd.dd  dd:dd:dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kShape[i]) return false;
  }
  auto number = [text](std::size_t from, std::size_t count) {
    std::int64_t value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::int64_t year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const std::int64_t hour = number(12, 2), minute = number(15, 2), second = number(18, 2);
  // No scan prints a date or time out of range: a text that does holds no calendar time.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return true;
  }
  entry.write_seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                        second;
  entry.write_time_iso = std::string(text.substr(0, 4)) + "-" + TwoDigits(month) + "-" +
                         TwoDigits(day) + "T" + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" +
                         TwoDigits(second) + "Z";
  return true;
}

// The "Disk:" line.
std::optional<DiskLine> DiskSummary(std::string_view line) {
  DiskLine disk;
  std::size_t at = 0;
  if (!Take(line, at, texts::kDiskStart)) return std::nullopt;
  bool named = false;
  for (std::string_view position : {"PM", "PS", "SM", "SS"}) {
    if (line.substr(at).starts_with(" " + std::string(position) + " ")) {
      disk.word = std::string(position);
      at += 3;
      named = true;
    }
  }
  if (!named) {
    const auto number = SignedText(line, at);
    if (!number) return std::nullopt;
    disk.word = std::to_string(*number);
  }
  std::optional<std::int64_t> cylinders, heads, sectors, mb;
  const auto word = [&line, &at](std::string_view text) {
    return Take(line, at, texts::kSummaryGap) && Take(line, at, text);
  };
  if (!word(texts::kCylindersWord) || !(cylinders = SignedText(line, at)) ||
      !word(texts::kHeadsWord) || !(heads = SignedText(line, at)) ||
      !word(texts::kSectorsWord) || !(sectors = SignedText(line, at)) ||
      !word(texts::kMbWord) || !(mb = SignedText(line, at)) || at != line.size()) {
    return std::nullopt;
  }
  disk.cylinders = *cylinders;
  disk.heads = *heads;
  disk.sectors = *sectors;
  disk.mb = *mb;
  return disk;
}

std::optional<RangeLine> Range(std::string_view line) {
  RangeLine range;
  std::size_t at = 0;
  std::optional<std::int64_t> start, end;
  if (!Take(line, at, texts::kRangeStart) || !(start = SignedText(line, at)) ||
      !Take(line, at, texts::kRangeEnd) || !(end = SignedText(line, at))) {
    return std::nullopt;
  }
  if (at != line.size()) {
    if (!Take(line, at, texts::kDisklabelsOnly) || at != line.size()) return std::nullopt;
    range.disklabels_only = true;
  }
  range.start_cylinder = *start;
  range.end_cylinder = *end;
  return range;
}

template <std::size_t N>
bool OneOf(std::string_view line, const std::array<std::string_view, N>& texts) {
  for (std::string_view text : texts) {
    if (line == text) return true;
  }
  return false;
}

class Reader {
 public:
  explicit Reader(std::string_view text) { Split(text); }

  ReadResult Read() {
    if (!Banner()) return Failed();
    return Finished() ? Done() : Failed();
  }

 private:
  void Split(std::string_view text) {
    int number = 0;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      const bool crlf = line.ends_with('\r');
      if (crlf) line.remove_suffix(1);
      ++number;
      if (crlf) ++report_.crlf_lines;
      // The screen tells a failed write into the report file once, right after the line that
      // failed, wherever that is.
      if (!report_.report_file_write_error && line.starts_with(kWriteError) &&
          IsReportFileName(line.substr(kWriteError.size())) && !LabelLine(line)) {
        report_.report_file_write_error = true;
        report_.report_file = std::string(line.substr(kWriteError.size()));
      } else {
        lines_.push_back(line);
        numbers_.push_back(number);
      }
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    report_.lines = number;
    end_number_ = number + 1;
  }

  bool AtEnd() const { return at_ >= lines_.size(); }
  std::string_view Line() const { return AtEnd() ? std::string_view() : lines_[at_]; }
  std::string_view LineAfter() const {
    return at_ + 1 < lines_.size() ? lines_[at_ + 1] : std::string_view();
  }
  bool OnlyEmptyLinesLeft() const {
    for (std::size_t i = at_; i < lines_.size(); ++i) {
      if (!lines_[i].empty()) return false;
    }
    return true;
  }
  int LineNumber() const { return AtEnd() ? end_number_ : numbers_[at_]; }

  // The line at fault is named for what it is when it is a note that zandrel wrote on its
  // standard error, which a pipe of both outputs mixes into the report.
  bool Fail(std::string message) {
    if (!error_.message.empty()) return false;
    if (Line().starts_with(kNoteStart)) {
      message = "a note of zandrel's standard error, not a report line (pipe the report alone: "
                "zandrel ... 2>/dev/null | zandrel-report)";
    }
    error_ = {LineNumber(), std::move(message)};
    return false;
  }

  // The empty line and the banner that begin the next run's report in a file appended to.
  bool SecondBanner() const { return Line() == "" && LineAfter().starts_with(kTitleStart); }
  ReadResult Failed() const { return ReadResult{std::nullopt, error_}; }
  ReadResult Done() { return ReadResult{std::move(report_), {}}; }

  // The exact line `text`, described as `what` when it is missing.
  bool Expect(std::string_view text, std::string_view what) {
    if (AtEnd()) return Fail("the report ends where " + std::string(what) + " belongs (a cut file?)");
    if (Line() != text) return Fail("expected " + std::string(what));
    ++at_;
    return true;
  }

  // The banner, then whatever follows it, up to the run's last line.
  bool Banner() {
    if (AtEnd()) return Fail("the text is empty: no report");
    if (Line() != "" || !LineAfter().starts_with(kTitleStart) ||
        !LineAfter().ends_with(".")) {
      if (OpeningRefusal()) return true;
      return Fail("not a Zandrel report: it does not begin with its banner");
    }
    ++at_;
    const std::string_view title = Line();
    report_.version =
        std::string(title.substr(kTitleStart.size(), title.size() - kTitleStart.size() - 1));
    ++at_;
    if (AtEnd()) return Fail("the report ends inside its banner (a cut file?)");
    report_.notice = std::string(Line());
    ++at_;
    if (!Expect("", "the empty line after the banner")) return false;
    if (Line() == texts::kUsageLines[0]) return Usage();
    if (OneOf(Line(), kEarlyRefusals)) return Refusal();
    for (std::string_view line : texts::kIntroductionLines) {
      if (!Expect(line, "the introduction's line \"" + std::string(line) + "\"")) return false;
    }
    if (!Expect("", "the introduction's line \"\"")) return false;
    const std::string_view os_start = texts::kOsStart;
    if (AtEnd() || !Line().starts_with(os_start) || Line().size() == os_start.size()) {
      return AtEnd() ? Fail("the report ends before its operating-system line (a cut file?)")
                     : Fail("expected the operating-system line \"OS:  ...\"");
    }
    report_.os = std::string(Line().substr(os_start.size()));
    ++at_;
    if (!Expect("", "the empty line after the operating-system line")) return false;
    if (TimeOut()) return true;
    if (OneOf(Line(), kGeometryRefusals)) return Refusal();
    if (OneOf(Line(), kRangeRefusals)) return RangeRefusals();
    return Scan();
  }

  // The file name in a refusal of the report file ("The file R.TXT not found."), or nullopt
  // for a line of another kind.
  static std::optional<std::string_view> RefusedFileName(std::string_view line) {
    constexpr std::string_view kTheFile = texts::kTheFile;
    constexpr std::string_view kOpening = texts::kErrorOpening;
    if (line.starts_with(kOpening)) return line.substr(kOpening.size());
    for (std::string_view end : {texts::kNotFound, texts::kAlreadyExists}) {
      if (line.starts_with(kTheFile) && line.ends_with(end) &&
          line.size() >= kTheFile.size() + end.size()) {
        return line.substr(kTheFile.size(), line.size() - kTheFile.size() - end.size());
      }
    }
    return std::nullopt;
  }

  // A screen of one report file refusal and nothing else: the run ended before its banner.
  bool OpeningRefusal() {
    if (lines_.size() > 2 || (lines_.size() == 2 && lines_[1] != "")) return false;
    const std::string_view line = lines_[0];
    const auto name = RefusedFileName(line);
    if (!name) return false;
    if (!IsReportFileName(*name)) return Fail(std::string(kCutName));
    report_.outcome = Outcome::kRefused;
    report_.messages.push_back(std::string(line));
    report_.outcome_line = numbers_[0];
    at_ = lines_.size();
    opening_refusal_ = true;
    return true;
  }

  bool Usage() {
    for (std::string_view line : texts::kUsageLines) {
      if (!Expect(line, "the usage text's line \"" + std::string(line) + "\"")) return false;
    }
    report_.outcome = Outcome::kUsage;
    return true;
  }

  // One refusal line: the run ended there.
  bool Refusal() {
    report_.outcome = Outcome::kRefused;
    report_.outcome_line = LineNumber();
    report_.messages.push_back(std::string(Line()));
    ++at_;
    return true;
  }

  bool RangeRefusals() {
    report_.outcome = Outcome::kRefused;
    report_.outcome_line = LineNumber();
    std::size_t next = 0;
    while (!AtEnd()) {
      std::size_t i = next;
      while (i < kRangeRefusals.size() && Line() != kRangeRefusals[i]) ++i;
      if (i == kRangeRefusals.size()) break;
      report_.messages.push_back(std::string(Line()));
      next = i + 1;
      ++at_;
    }
    return true;
  }

  // An empty line and "Disk timeout.": the run ended there.
  bool TimeOut() {
    if (Line() != "" || LineAfter() != kTimeout || AtEnd()) return false;
    ++at_;
    report_.outcome = Outcome::kTimeOut;
    report_.outcome_line = LineNumber();
    report_.messages.push_back(std::string(kTimeout));
    ++at_;
    return true;
  }

  bool Scan() {
    if (AtEnd()) return Fail("the report ends before its disk line (a cut file?)");
    const auto disk = DiskSummary(Line());
    if (!disk) return Fail("expected the disk line \"Disk: ...   Cylinders: ...\" or a refusal");
    if (disk->heads < 0 || disk->heads > kMaxHeads || disk->sectors < 0 ||
        disk->sectors > kMaxSectors) {
      return Fail("a disk line of " + std::to_string(disk->heads) + " heads and " +
                  std::to_string(disk->sectors) + " sectors, which no scan shows (it refuses "
                  "more than 255 heads or 63 sectors)");
    }
    report_.disk = *disk;
    report_.disk->line = LineNumber();
    ++at_;
    if (!Expect("", "the empty line after the disk line")) return false;
    if (AtEnd()) return Fail("the report ends before its range line (a cut file?)");
    const auto range = Range(Line());
    if (!range) return Fail("expected the range line \"Start cylinder: ...   End cylinder: ...\"");
    report_.range = *range;
    report_.range->line = LineNumber();
    ++at_;
    if (!Expect("", "the empty line after the range line")) return false;
    if (!Expect(texts::kTableHeader, "the table header")) return false;
    return Body();
  }

  // The scan's output after the table header, then its closing lines.
  bool Body() {
    while (!AtEnd()) {
      const std::string_view line = Line();
      if (line == "") {
        if (TimeOut()) return true;
        if (OnlyEmptyLinesLeft()) break;
        if (LineAfter() == kUnreadable) return Unreadable();
        if (SecondBanner()) return Fail(std::string(kSecondReport));
        return Fail("an empty line where a block, a \"Searched\" line or the closing belongs");
      }
      if (line == kNoLabels) {
        if (!report_.labels.empty()) {
          return Fail("\"No disklabels found.\" after a label was listed");
        }
        report_.no_disklabels_found = true;
        closing_seen_ = true;
        ++at_;
        if (Line() == "" && LineAfter() == kUnreadable) return Unreadable();
        return true;
      }
      if (auto label = LabelLine(line)) {
        if (!Label(std::move(*label))) return false;
        continue;
      }
      if (line.starts_with(texts::kSuperblockLocation)) {
        if (!Superblock()) return false;
        continue;
      }
      if (line.starts_with(texts::kCopyLocation)) {
        if (!Copy()) return false;
        continue;
      }
      if (line.starts_with(kSearchedStart)) {
        if (!Searched()) return false;
        continue;
      }
      break;
    }
    return Closed();
  }

  // The scan ended without its closing lines: only a run that found a label does.
  bool Closed() {
    if (report_.labels.empty()) {
      if (AtEnd()) return Fail("the report ends before \"No disklabels found.\" (a cut file?)");
      return Fail("the line fits none of the report's layouts");
    }
    return true;
  }

  bool Unreadable() {
    at_ += 2;
    report_.unreadable_sectors = true;
    closing_seen_ = true;
    return true;
  }

  bool Label(LabelBlock label) {
    label.line = LineNumber();
    ++at_;
    int last_row = 0;
    while (!AtEnd() && Line() != "") {
      auto row = RowLine(Line());
      if (!row) return Fail("expected a partition row of the label on line " +
                            std::to_string(label.line) + ", or its empty line");
      if (row->n <= last_row) return Fail("partition rows out of order");
      last_row = row->n;
      row->line = LineNumber();
      label.rows.push_back(std::move(*row));
      ++at_;
    }
    if (AtEnd()) return Fail("the report ends inside a label block (a cut file?)");
    ++at_;
    report_.labels.push_back(std::move(label));
    return true;
  }

  bool Superblock() {
    SuperblockEntry entry;
    entry.line = LineNumber();
    if (!LocationLine(Line(), texts::kSuperblockLocation, entry)) {
      return Fail("a \"Superblock location minus 16:\" line that does not fit its columns");
    }
    ++at_;
    if (!AtEnd() && Line().starts_with("size * 2 ")) {
      const auto value = FieldLine(Line(), texts::kSizeTimes2Label);
      if (!value) return Fail("a \"size * 2\" line that does not fit its columns");
      entry.has_size_times_2 = true;
      entry.size_times_2 = *value;
      ++at_;
    }
    struct Wanted {
      std::string_view label;
      Number* value;
    };
    const std::array<Wanted, 4> fields = {{
        {texts::kSizeLabel, &entry.size},
        {texts::kBsizeLabel, &entry.bsize},
        {texts::kSblknoLabel, &entry.sblkno},
        {texts::kSbsizeLabel, &entry.sbsize},
    }};
    for (const Wanted& wanted : fields) {
      if (AtEnd()) return Fail("the report ends inside a superblock block (a cut file?)");
      const auto value = FieldLine(Line(), wanted.label);
      if (!value) return Fail("expected the superblock line \"" + TrimRight(wanted.label) + "\"");
      *wanted.value = *value;
      ++at_;
    }
    if (AtEnd()) return Fail("the report ends inside a superblock block (a cut file?)");
    const std::string_view mount_start = texts::kMountStart;
    if (Line() != TrimRight(mount_start) && !Line().starts_with(mount_start)) {
      return Fail("expected the superblock's \"mount: \" line");
    }
    if (Line().size() > kMountLineWidth) {
      return Fail("a \"mount: \" line longer than the 60 characters of a mount point the report "
                  "shows");
    }
    entry.mount = std::string(Line().size() > mount_start.size() ? Line().substr(mount_start.size())
                                                                  : std::string_view());
    ++at_;
    if (AtEnd()) return Fail("the report ends inside a superblock block (a cut file?)");
    const std::string_view time_start = texts::kWriteTimeStart;
    if (!Line().starts_with(time_start) || !WriteTime(Line().substr(time_start.size()), entry)) {
      return Fail("expected the superblock's \"write time: \" line");
    }
    ++at_;
    if (!Expect("", "the empty line after a superblock block")) return false;
    report_.superblocks.push_back(std::move(entry));
    return true;
  }

  bool Copy() {
    SuperblockEntry entry;
    entry.kind = SuperblockKind::kCopy;
    entry.line = LineNumber();
    if (!LocationLine(Line(), texts::kCopyLocation, entry)) {
      return Fail("a \"Location of similar minus 16:\" line that does not fit its columns");
    }
    ++at_;
    if (!Expect("", "the empty line after a \"Location of similar\" line")) return false;
    report_.superblocks.push_back(std::move(entry));
    return true;
  }

  bool Searched() {
    if (Line().size() > texts::kLabelLineWidth) return Fail("a \"Searched\" line that is too long");
    const std::string line = Padded(Line(), texts::kLabelLineWidth);
    const auto cylinder = Field(Piece(line, texts::kSearchedCylinder));
    const auto head = Field(Piece(line, texts::kSearchedHead));
    const auto sector = Field(Piece(line, texts::kSearchedSector));
    if (!AllBlanks(Piece(line, texts::kSearchedBlanks)) || !cylinder || !head || !sector) {
      return Fail("a \"Searched\" line that does not fit its columns");
    }
    report_.searched.push_back(SearchedLine{LineNumber(), Chs{*cylinder, *head, *sector}});
    ++at_;
    return true;
  }

  // After the run's last report line: the screen's notes, its line about the report file, and
  // nothing else.
  bool Finished() {
    if (opening_refusal_) return true;
    if (!AtEnd() && report_.outcome != Outcome::kUsage) {
      const std::string_view line = Line();
      if (line.starts_with(kLogged) || line.starts_with(kAppended)) {
        const bool appended = line.starts_with(kAppended);
        const std::string_view name = line.substr((appended ? kAppended : kLogged).size());
        if (!IsReportFileName(name)) return Fail(std::string(kCutName));
        report_.report_file = std::string(name);
        report_.report_file_appended = appended;
        report_.report_file_told = true;
        ++at_;
      }
    }
    // A saved screen may end with empty lines of the terminal's.
    if (OnlyEmptyLinesLeft()) at_ = lines_.size();
    if (!AtEnd()) {
      if (SecondBanner()) return Fail(std::string(kSecondReport));
      if (Line().starts_with(kLogged) || Line().starts_with(kAppended) ||
          Line().starts_with(kWriteError)) {
        return Fail(std::string(kCutName));
      }
      return Fail(report_.outcome == Outcome::kComplete && report_.disk && !closing_seen_
                      ? "the line fits none of the report's layouts"
                      : "text after the report's last line");
    }
    return true;
  }

  std::vector<std::string_view> lines_;  // the text's lines but the screen's write error
  std::vector<int> numbers_;              // the number of each in the text
  int end_number_ = 1;                    // the number after the text's last line
  std::size_t at_ = 0;
  Report report_;
  ReadError error_;
  bool opening_refusal_ = false;
  bool closing_seen_ = false;  // "No disklabels found." or the unreadable sectors' line
};

}  // namespace

ReadResult ReadReport(std::string_view text) { return Reader(text).Read(); }

std::optional<std::int64_t> DecimalDigits(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace zandrel::readback
