// The Linux program's notes on standard error: the superblocks and labels the report does not
// list, what a run did not search, and the progress on a terminal. The report is the same.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/little_endian.h"
#include "hw/disklabel.h"
#include "hw/ufs_superblock.h"
#include "tests/support/expected_report.h"
#include "tests/support/run_zandrel.h"
#include "tests/support/test_disks.h"
#include "tests/support/required.h"

namespace zandrel::e2e {
namespace {

class NotesTest : public ZandrelTest {};

// A superblock's three sectors with `magic` at the UFS1 magic's place, as a little-endian
// load reads it, and the bytes that tell its file system: fs_id and the size field of its
// kind, each byte order as it comes.
std::vector<std::uint8_t> OtherSuperblock(std::uint32_t magic, std::uint8_t id, bool ufs2) {
  std::vector<std::uint8_t> sb(ufs::kSuperblockBytes, 0);
  Store32(sb, ufs::fs_magic, magic);
  sb[ufs::fs_id] = id;
  sb[ufs2 ? ufs::fs2_size : ufs::fs_size] = 0x20;
  return sb;
}

std::vector<std::uint8_t> LabelSectorWith(std::uint32_t magic, std::uint8_t uuid) {
  std::vector<std::uint8_t> sector(512, 0);
  Store32(sector, 0, magic);
  sector[disklabel::d64_stor_uuid] = uuid;
  return sector;
}

// 20160 sectors: 20 cylinders of 16 x 63, searched from LBA 1 to 17159.
const Lines kBlankRun = Join({Opening(),
                              ScanStart("Disk: 1   Cylinders: 20   Heads: 16   Sectors: 63   MB: 10",
                                        "Start cylinder: 0   End cylinder: 19"),
                              {kNoLabels}});

// Each kind once, with copies: a big-endian UFS1 at 1000 and its copy at 2000, a UFS2 at 3000
// and its copy at 3016, a big-endian UFS2 at 4000, a disklabel64 in the slice at 5000 and its
// backup at the slice's end (6999), a big-endian label at 8001. None is in the report, which
// is that of the blank disk.
TEST_F(NotesTest, OtherSuperblocksAndLabelsAreNotedNotListed) {
  const auto be_ufs1 = OtherSuperblock(ufs::kFsMagicSwapped, 1, false);
  const auto ufs2 = OtherSuperblock(ufs::kFs2Magic, 2, true);
  const auto label64 = LabelSectorWith(disklabel::kDiskMagic64, 9);
  const std::string path = ImagePath("others.img").string();
  std::string why;
  ASSERT_TRUE(MakeDisk(path, 20160,
                       {{1000, be_ufs1},
                        {2000, be_ufs1},
                        {3000, ufs2},
                        {3016, ufs2},
                        {4000, OtherSuperblock(ufs::kFs2MagicSwapped, 3, true)},
                        {5001, label64},
                        {7000, label64},
                        {8001, LabelSectorWith(disklabel::kDiskMagicSwapped, 0)}},
                       why))
      << why;
  const std::string superblocks =
      "zandrel: LBA 1000: a big-endian UFS1 superblock (the report lists little-endian UFS1 "
      "only)\n"
      "zandrel: LBA 3000: a UFS2 superblock (the report lists UFS1 only)\n"
      "zandrel: LBA 4000: a big-endian UFS2 superblock (the report lists little-endian UFS1 "
      "only)\n";
  const std::string label64_note =
      "zandrel: LBA 5000: a disklabel64 (the report lists 32-bit disklabels only)\n";
  const std::string be_label_note =
      "zandrel: LBA 8000: a big-endian disklabel (the report lists little-endian disklabels "
      "only)\n";
  const std::string notes = superblocks.substr(0, superblocks.find("zandrel: LBA 4000")) +
                            superblocks.substr(superblocks.find("zandrel: LBA 4000")) +
                            label64_note + be_label_note;
  // In the order of the disk: 1000, 3000, 4000, 5000, 8000.
  ExpectRunEnded(Run({"1"}, {Disk1(path)}), ScreenText(kBlankRun), 0, notes);
  // Disklabels only: no superblock is looked for, so none is noted.
  Lines super_run = kBlankRun;
  super_run[super_run.size() - 4] += "   Disklabels only.";
  ExpectRunEnded(Run({"1", "-super"}, {Disk1(path)}), ScreenText(super_run), 0,
                 label64_note + be_label_note);
}

TEST_F(NotesTest, WhatWasNotSearched) {
  std::string why;
  // OpenBSD's install floppy scanned as it is: 2880 sectors.
  ASSERT_TRUE(MakeDisk(ImagePath("floppy.img"), 2880, {}, why)) << why;
  ExpectRunEnded(
      Run({"1"}, {Disk1(ImagePath("floppy.img"))}),
      ScreenText(Join({Opening(),
                       ScanStart("Disk: 1   Cylinders: 2   Heads: 16   Sectors: 63   MB: 1",
                                 "Start cylinder: 0   End cylinder: 1"),
                       {kNoLabels}})),
      0,
      "zandrel: nothing was searched: the disk's 2880 sectors are within the last 3000, which "
      "the scan never reads\n");
  // 130 cylinders: the last, LBA 130032 to 131037, lies wholly in the last 3000 sectors; the
  // one before it only partly, which is not noted, nor is the whole disk.
  ASSERT_TRUE(MakeDisk(ImagePath("disk.img"), 131040, {}, why)) << why;
  const std::string summary = "Disk: 1   Cylinders: 130   Heads: 16   Sectors: 63   MB: 64";
  ExpectRunEnded(Run({"1", "129", "129"}, {Disk1(ImagePath("disk.img"))}),
                 ScreenText(Join({Opening(),
                                  ScanStart(summary, "Start cylinder: 129   End cylinder: 129"),
                                  {kNoLabels}})),
                 0,
                 "zandrel: nothing was searched: LBA 130032 to 131037 are within the last 3000 "
                 "sectors, which the scan never reads\n");
  ExpectRunEnded(Run({"1", "126", "129"}, {Disk1(ImagePath("disk.img"))}),
                 ScreenText(Join({Opening(),
                                  ScanStart(summary, "Start cylinder: 126   End cylinder: 129"),
                                  {kNoLabels}})),
                 0);
  ExpectRunEnded(Run({"1"}, {Disk1(ImagePath("disk.img"))}),
                 ScreenText(Join({Opening(),
                                  ScanStart(summary, "Start cylinder: 0   End cylinder: 129"),
                                  {kNoLabels}})),
                 0);
}

// A disk of 2^31 + 2^20 sectors is seen as 1023 cylinders of 255 heads: searched to its last
// cylinder, it says from which LBA on nothing was searched; short of it, it says nothing.
TEST_F(NotesTest, DiskBeyond2To31SectorsSaysWhereTheSearchEnded) {
  const std::uint64_t sectors = (1ULL << 31) + (1ULL << 20);
  const std::filesystem::path path = ImagePath("huge.img");
  std::string why;
  if (!MakeDisk(path, sectors, {}, why)) {
    ZANDREL_SKIP_UNLESS_REQUIRED("the temporary folder cannot hold a sparse image: " << why);
  }
  const std::string summary = "Disk: 1   Cylinders: 1023   Heads: 255   Sectors: 63   MB: 8025";
  ExpectRunEnded(Run({"1", "1022", "1022"}, {Disk1(path)}),
                 ScreenText(Join({Opening(),
                                  ScanStart(summary, "Start cylinder: 1022   End cylinder: 1022"),
                                  {kNoLabels}})),
                 0,
                 "zandrel: nothing was searched from LBA 16431495 on: the disk's 2148532224 "
                 "sectors are 2^31 or more, and its geometry holds only the first 16434495; "
                 "--from-lba 16431494 searches on from there (or --json --whole-disk, all of "
                 "it)\n");
  ExpectRunEnded(Run({"1", "1021", "1021"}, {Disk1(path)}),
                 ScreenText(Join({Opening(),
                                  ScanStart(summary, "Start cylinder: 1021   End cylinder: 1021"),
                                  {kNoLabels}})),
                 0);
}

// The read of a noted superblock's sectors is the only read the notes add; when the device
// hangs on it, the run goes on to its own next read, which meets the hung device as it would
// have without the note. Commands of the IDE device: 1 IDENTIFY, then one per eight sectors
// from LBA 1, so the eight from LBA 97 are the 14th and hold the UFS2's third sector (LBA
// 100); the note's read is the 15th, and the eight from LBA 105 the 16th (the 15th without
// the superblock). A label at LBA 102, read with the eight from 97, is listed either way.
TEST_F(NotesTest, AHangInTheNotesReadEndsTheRunWhereItWouldHave) {
  std::string why;
  const Placement label = {102, LabelSector("AFTER")};
  ASSERT_TRUE(MakeDisk(ImagePath("label.img"), 20160, {label}, why)) << why;
  ASSERT_TRUE(MakeDisk(ImagePath("ufs2.img"), 20160,
                       {{98, OtherSuperblock(ufs::kFs2Magic, 1, true)}, label}, why))
      << why;
  const Lines report =
      Join({Opening(),
            ScanStart("Disk: PM   Cylinders: 20   Heads: 16   Sectors: 63   MB: 10",
                      "Start cylinder: 0   End cylinder: 0"),
            {"AFTER              101                            0   1 39", "", "",
             "Disk timeout."}});
  for (const std::string image : {"label.img", "ufs2.img"}) {
    SCOPED_TRACE(image);
    const RunResult result =
        Run({"PM", "0", "0"}, {Disk1(ImagePath(image)),
                               {"ZANDREL_PM", ImagePath(image).string() + ",hang=15"},
                               {"ZANDREL_TICK_MS", "20"}});
    ExpectRunEnded(result, ScreenText(report), 3,
                   image == "label.img"
                       ? ""
                       : "zandrel: LBA 98: a UFS2 superblock (the report lists UFS1 only)\n");
  }
}

// The pseudo-terminal of a run, and what is done to the run.
struct TerminalSetup {
  unsigned short columns = 0;  // the terminal's width; 0: not set (its size reads 0 x 0)
  int signal = 0;              // sent to the run once it has drawn its progress; 0: none
};

// Runs zandrel with standard error on a pseudo-terminal and standard output on a pipe;
// returns what each received, and the exit code or the signal that ended it.
struct TerminalRun {
  std::string out;
  std::string terminal;
  int exit_code = -1;
  int signal = 0;
};

TerminalRun RunOnTerminal(std::vector<std::string> args, const std::vector<Variable>& environment,
                          const TerminalSetup& setup = {}) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  if (setup.columns > 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = setup.columns;
    if (ioctl(master, TIOCSWINSZ, &size) != 0) return run;
  }
  const std::string slave_name = ptsname(master);
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return run;
  args.insert(args.begin(), ZANDREL_BINARY);
  ExecVectors vectors(args, environment);
  const pid_t child = fork();
  if (child == 0) {
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    const int null = open("/dev/null", O_RDONLY);
    if (slave < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out_pipe[1], 1) < 0 ||
        dup2(slave, 2) < 0) {
      _exit(127);
    }
    close(master);
    close(out_pipe[0]);
    // The signals' default actions, whatever the test runner set for itself.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execve(args[0].c_str(), vectors.argv(), vectors.envp());
    _exit(127);
  }
  close(out_pipe[1]);
  // Both are read as they come, so that neither side's buffer fills while the other waits.
  std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {master, POLLIN, 0}}};
  bool out_open = true, terminal_open = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool signalled = false;
  while ((out_open || terminal_open) && std::chrono::steady_clock::now() < until) {
    if (setup.signal != 0 && !signalled && run.terminal.find("% searched") != std::string::npos) {
      kill(child, setup.signal);
      signalled = true;
    }
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      std::string& into = i == 0 ? run.out : run.terminal;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno == EIO) {
        fds[i].fd = -1;
        (i == 0 ? out_open : terminal_open) = false;
      }
    }
  }
  // Both end when the child does (the terminal with EIO); a child still there is killed.
  if (out_open || terminal_open) kill(child, SIGKILL);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  close(master);
  close(out_pipe[0]);
  return run;
}

// One piece of what the progress wrote to the terminal: a drawing
// "\rzandrel: P% searched, LBA N" with trailing blanks, or an erasure "\r" blanks "\r".
struct Progress {
  bool erasure = false;
  long percent = 0;
  long lba = 0;
};

long TakeNumber(std::string_view& text) {
  long value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value * 10 + (text[digits] - '0');
  }
  text.remove_prefix(digits);
  return digits == 0 ? -1 : value;
}

bool TakeText(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

void TakeBlanks(std::string_view& text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
}

// Takes one piece off the front of `text`; false (and `text` left as it was) when it does not
// start with one.
bool TakeProgress(std::string_view& text, Progress& piece) {
  std::string_view rest = text;
  if (!TakeText(rest, "\r")) return false;
  if (TakeText(rest, "zandrel: ")) {
    piece.erasure = false;
    piece.percent = TakeNumber(rest);
    if (piece.percent < 0 || !TakeText(rest, "% searched, LBA ")) return false;
    piece.lba = TakeNumber(rest);
    if (piece.lba < 0) return false;
    TakeBlanks(rest);
  } else {
    const std::size_t before = rest.size();
    TakeBlanks(rest);
    if (rest.size() == before || !TakeText(rest, "\r")) return false;
    piece.erasure = true;
  }
  text = rest;
  return true;
}

// With standard error on a terminal, the progress is drawn in place and erased at the end:
// nothing of it stays, and standard output is the report as ever. A timer's second of 1 ms
// paces it at a quarter of a millisecond, so a scan of a few milliseconds draws it.
TEST_F(NotesTest, ProgressOnATerminalIsDrawnInPlaceAndErased) {
  std::string why;
  ASSERT_TRUE(MakeDisk(ImagePath("disk.img"), 262080, {}, why)) << why;  // 260 cylinders
  const std::string summary = "Disk: 1   Cylinders: 260   Heads: 16   Sectors: 63   MB: 128";
  const Lines report = Join({Opening(),
                             ScanStart(summary, "Start cylinder: 0   End cylinder: 259"),
                             {"     Searched                                   100   0  1",
                              kNoLabels}});
  const std::vector<Variable> environment = {Disk1(ImagePath("disk.img")),
                                             {"ZANDREL_TICK_MS", "1"}};
  const TerminalRun run = RunOnTerminal({"1"}, environment);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, ScreenText(report));
  // Every drawing rewrites the line from its start, with the percentage of LBA 1 to 259079
  // that lies before it; an erasure blanks the line before a screen line (the progress line
  // at cylinder 100) and at the end. Nothing else reaches the terminal.
  std::string_view rest = run.terminal;
  int drawings = 0;
  long last_lba = 0;
  bool erased = false;
  for (Progress piece; TakeProgress(rest, piece);) {
    erased = piece.erasure;
    if (!erased) {
      ++drawings;
      EXPECT_GT(piece.lba, last_lba) << run.terminal;
      EXPECT_EQ(piece.lba % 4096, 0) << run.terminal;
      EXPECT_EQ(piece.percent, (piece.lba - 1) * 100 / 259079) << run.terminal;
      last_lba = piece.lba;
    }
  }
  EXPECT_EQ(rest, "") << testing::PrintToString(run.terminal);
  EXPECT_GT(drawings, 0) << testing::PrintToString(run.terminal);
  EXPECT_TRUE(erased) << testing::PrintToString(run.terminal);

  // Not on a terminal: no progress at all.
  ExpectRunEnded(Run({"1"}, environment), ScreenText(report), 0);
}

// What a terminal shows after `text`: the lines it ended, and the line the cursor is on; and
// the widest that any line came to be.
struct Screenful {
  std::vector<std::string> ended;
  std::string last;
  std::size_t widest = 0;
};

Screenful Show(std::string_view text) {
  Screenful screen;
  std::size_t cursor = 0;
  for (const char c : text) {
    if (c == '\r') {
      cursor = 0;
    } else if (c == '\n') {
      screen.ended.push_back(screen.last);
      screen.last.clear();
      cursor = 0;
    } else {
      if (cursor == screen.last.size()) screen.last.push_back(c);
      else screen.last[cursor] = c;
      screen.widest = std::max(screen.widest, ++cursor);
    }
  }
  return screen;
}

// The progress keeps one column short of the terminal's width, so that it never wraps, and
// leaves nothing behind: not at the end of a run, nor when SIGINT or SIGTERM ends one. The long
// disk, 16777216 sectors (8 GiB, sparse), is signalled once the progress shows; the short one,
// of 260 cylinders, is scanned to its end. "zandrel: P% searched" takes 20 or 21 columns, the
// LBA up to 13 more.
TEST_F(NotesTest, ProgressFitsTheTerminalAndLeavesNothingBehind) {
  std::string why;
  ASSERT_TRUE(MakeDisk(ImagePath("long.img"), 16777216, {}, why)) << why;
  ASSERT_TRUE(MakeDisk(ImagePath("short.img"), 262080, {}, why)) << why;
  const Lines short_report =
      Join({Opening(),
            ScanStart("Disk: 1   Cylinders: 260   Heads: 16   Sectors: 63   MB: 128",
                      "Start cylinder: 0   End cylinder: 259"),
            {"     Searched                                   100   0  1", kNoLabels}});
  struct Case {
    std::string name;
    TerminalSetup setup;
    bool lba_shown;
  };
  const Case cases[] = {
      {"SIGINT, the width not known", {0, SIGINT}, true},
      {"SIGTERM, 80 columns", {80, SIGTERM}, true},
      {"SIGINT, 24 columns: no room for the LBA", {24, SIGINT}, false},
      {"to the end, 24 columns", {24, 0}, false},
      {"to the end, 21 columns: no room for the progress from 10% on", {21, 0}, false},
      {"to the end, 20 columns: no room for the progress", {20, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disk = c.setup.signal != 0 ? "long.img" : "short.img";
    const TerminalRun run = RunOnTerminal(
        {"1"}, {Disk1(ImagePath(disk)), {"ZANDREL_TICK_MS", "1"}}, c.setup);
    if (c.setup.signal != 0) {
      EXPECT_EQ(run.signal, c.setup.signal) << "exit code " << run.exit_code;
      EXPECT_NE(run.terminal.find("% searched"), std::string::npos) << run.terminal;
    } else {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.out, ScreenText(short_report));
    }
    const Screenful screen = Show(run.terminal);
    EXPECT_TRUE(screen.ended.empty()) << testing::PrintToString(run.terminal);
    EXPECT_EQ(screen.last.find_first_not_of(' '), std::string::npos)
        << testing::PrintToString(run.terminal);
    if (c.setup.columns > 0) {
      EXPECT_LT(screen.widest, c.setup.columns);
    }
    EXPECT_EQ(run.terminal.find("LBA") != std::string::npos, c.lba_shown) << run.terminal;
    if (c.setup.columns == 20) {
      EXPECT_EQ(run.terminal, "");
    }
  }
}

}  // namespace
}  // namespace zandrel::e2e
