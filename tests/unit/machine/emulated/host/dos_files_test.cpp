// DOS-style names on the host: case-free paths, both separators, wildcards, hidden and
// non-regular entries, creating without overwriting, appending, and write failures.
#include "machine/emulated/host/dos_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// A fresh folder, made the working folder, holding:
//   top.txt            "top"
//   Logs/Scan.txt      "old\r\n"
//   Logs/.hidden.txt   a dot file, hidden to the search
//   Logs/Dir.txt/      a folder with a file's name
//   Logs/link.txt      a link to Scan.txt
//   Logs/dangling.txt  a link to nothing
//   SUB/, Sub/         two folders whose names differ only in case
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "zandrel_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(root_);
    Put("top.txt", "top");
    fs::create_directory("Logs");
    Put("Logs/Scan.txt", "old\r\n");
    Put("Logs/.hidden.txt", "");
    fs::create_directory("Logs/Dir.txt");
    fs::create_symlink("Scan.txt", "Logs/link.txt");
    fs::create_symlink("nowhere.txt", "Logs/dangling.txt");
    fs::create_directory("SUB");
    fs::create_directory("Sub");
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  // The names in `folder`, sorted, so a test can see that nothing was created.
  static std::string Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    std::string joined;
    for (const std::string& name : names) joined += name + " ";
    return joined;
  }

  fs::path root_;
  fs::path previous_;
  std::ostringstream errors_;
  DosFiles files_{{}, errors_};
};

TEST(DosNameMatches, WildcardsAndLetterCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"SCAN.TXT", "scan.txt", true},     {"*.TXT", "Scan.txt", true},
      {"*.TXT", "SCAN.TXT.BAK", false},   {"S??N.TXT", "SCAN.TXT", true},
      {"S?AN.TXT", "SAN.TXT", false},     {"*", "A.B", true},
      {"*.*", "README", true},            {"REPORT.*", "report", true},
      {"REPORT.*", "REPORTS", false},     {"A*B*C", "AXBYC", true},
      {"A*B*C", "AXBYCD", false},         {"*C", "ABCBC", true},
      {"\xC4.TXT", "\xE4.TXT", false},    {"[A].TXT", "A.TXT", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST_F(DosFilesTest, FindFileSeesOnlyOrdinaryFiles) {
  struct Case {
    const char* pattern;
    FileSearchResult result;
  };
  constexpr FileSearchResult kFound = FileSearchResult::kFound;
  constexpr FileSearchResult kNotFound = FileSearchResult::kNotFound;
  const Case cases[] = {
      {"TOP.TXT", kFound},
      {"ToP.tXt", kFound},
      {"LOGS\\SCAN.TXT", kFound},
      {"logs/scan.txt", kFound},
      {"LOGS\\\\SCAN.TXT", kFound},
      {".\\LOGS\\..\\TOP.TXT", kFound},
      {"LOGS\\*.TXT", kFound},
      {"LOGS\\S?AN.*", kFound},
      {"LOGS\\LINK.TXT", kFound},
      {"LOGS\\*.DOC", kNotFound},
      {"LOGS\\.HIDDEN.TXT", kNotFound},
      {"LOGS\\.*", kNotFound},
      {"LOGS\\DIR.TXT", kNotFound},
      {"LOGS\\D*", kNotFound},  // a folder and a dangling link
      {"NOPE\\SCAN.TXT", kNotFound},
      {"TOP.TXT\\SCAN.TXT", kNotFound},
      {"L*\\SCAN.TXT", kNotFound},  // wildcards count in the last part only
      {"LOGS\\", kNotFound},
      {"", kNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(files_.FindFile(c.pattern), c.result) << c.pattern;

  std::string absolute = (root_ / "LOGS" / "SCAN.TXT").string();
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  EXPECT_EQ(files_.FindFile(absolute), kFound) << absolute;
}

// Permissions do not bind root: as root the search runs in a child that is nobody (65534),
// for whom Logs may be passed through but not listed, as it is for its owner otherwise.
TEST_F(DosFilesTest, FolderThatCannotBeListedFailsTheSearch) {
  const auto search = [this] {
    return files_.FindFile("LOGS\\SCAN.TXT") == FileSearchResult::kFailed &&
           files_.FindFile("Logs\\Scan.txt") == FileSearchResult::kFound;  // no listing needed
  };
  if (geteuid() != 0) {
    fs::permissions("Logs", fs::perms::owner_write | fs::perms::owner_exec);
    EXPECT_TRUE(search());
    fs::permissions("Logs", fs::perms::owner_all);
    return;
  }
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  fs::permissions("Logs", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(search() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the search did not fail as it should; 2: no nobody";
  fs::permissions("Logs", fs::perms::owner_all);
}

TEST_F(DosFilesTest, CreateNewFileKeepsTheNameAsGivenInTheFolderFoundCaseFree) {
  const int handle = files_.CreateNewFile("logs\\NEW.TXT");
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(files_.WriteFile(handle, "abc\r\n"));
  EXPECT_EQ(Contents("Logs/NEW.TXT"), "abc\r\n");
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status("Logs/NEW.TXT").permissions(), static_cast<fs::perms>(0666 & ~mask));

  // No exact match: the first in byte order ("SUB" before "Sub"); an exact match wins.
  EXPECT_GE(files_.CreateNewFile("sub/A.TXT"), 0);
  EXPECT_GE(files_.CreateNewFile("Sub\\B.TXT"), 0);
  EXPECT_EQ(Listing("SUB"), "A.TXT ");
  EXPECT_EQ(Listing("Sub"), "B.TXT ");
}

TEST_F(DosFilesTest, CreateNewFileNeverOverwritesAndRefusesWildcards) {
  // Appears after a search that found nothing: still not overwritten.
  ASSERT_EQ(files_.FindFile("LATE.TXT"), FileSearchResult::kNotFound);
  Put("LATE.TXT", "late");
  const std::string before = Listing(".") + "| " + Listing("Logs");
  for (const char* name : {"LATE.TXT", "TOP.TXT", "top.txt", "LOGS\\SCAN.TXT", "LOGS\\DIR.TXT",
                           "LOGS\\.HIDDEN.TXT", "LOGS\\DANGLING.TXT", "LOGS\\N*.TXT",
                           "LOGS\\N?.TXT", "NOPE\\NEW.TXT", "LOGS\\", ""}) {
    EXPECT_EQ(files_.CreateNewFile(name), -1) << name;
  }
  EXPECT_EQ(Listing(".") + "| " + Listing("Logs"), before);
  EXPECT_EQ(Contents("LATE.TXT"), "late");
  EXPECT_EQ(Contents("top.txt"), "top");
  EXPECT_FALSE(fs::exists("nowhere.txt") || fs::exists("Logs/nowhere.txt"));
}

TEST_F(DosFilesTest, OpenForAppendWritesAfterTheOldContents) {
  const int handle = files_.OpenForAppend("logs\\scan.TXT");
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(files_.WriteFile(handle, "new\r\n"));
  EXPECT_TRUE(files_.WriteFile(handle, ""));
  EXPECT_EQ(Contents("Logs/Scan.txt"), "old\r\nnew\r\n");

  for (const char* name : {"LOGS\\S*.TXT", "LOGS\\SCAN.TX?", "LOGS\\MISSING.TXT", "LOGS\\DIR.TXT",
                           "LOGS\\DANGLING.TXT", "NOPE\\SCAN.TXT", "LOGS\\"}) {
    EXPECT_EQ(files_.OpenForAppend(name), -1) << name;
  }
}

// A name whose part before the first dot is one of DOS's devices is the device's, in any
// folder and whatever the host holds there; a name that only begins like one is a file's.
TEST_F(DosFilesTest, DeviceNamesAreNoFiles) {
  Put("Con.txt", "con");
  Put("Logs/nul.txt", "nul");
  for (const char* name : {"CON.TXT", "con.txt", "LOGS\\NUL.TXT"}) {
    EXPECT_EQ(files_.FindFile(name), FileSearchResult::kNotFound) << name;
    EXPECT_EQ(files_.OpenForAppend(name), -1) << name;
    EXPECT_EQ(files_.CreateNewFile(name), -1) << name;
  }
  const std::string before = Listing(".") + "| " + Listing("Logs");
  for (const char* name : {"PRN.TXT", "AUX.TXT", "NUL", "CLOCK$.TXT", "Clock$.Log", "COM1.TXT",
                           "COM4.TXT", "LPT1.TXT", "LPT3.TXT", "LOGS\\AUX.TXT", "CON.A.TXT"}) {
    EXPECT_EQ(files_.CreateNewFile(name), -1) << name;
  }
  EXPECT_EQ(Listing(".") + "| " + Listing("Logs"), before);
  EXPECT_EQ(Contents("Con.txt"), "con");
  EXPECT_EQ(Contents("Logs/nul.txt"), "nul");

  for (const char* name : {"COM5.TXT", "LPT4.TXT", "CONS.TXT", "NULL.TXT", "XCON.TXT", "CLOCK.TXT",
                           "COM.TXT", "CO.TXT"}) {
    EXPECT_GE(files_.CreateNewFile(name), 0) << name;
    EXPECT_EQ(files_.FindFile(name), FileSearchResult::kFound) << name;
  }
}

TEST_F(DosFilesTest, WritesOnlyToFilesItHoldsOpen) {
  const int handle = files_.CreateNewFile("W.TXT");
  ASSERT_GE(handle, 0);
  EXPECT_FALSE(files_.WriteFile(STDOUT_FILENO, "x"));
  EXPECT_FALSE(files_.WriteFile(-1, "x"));
  files_.CloseAll();
  EXPECT_FALSE(files_.WriteFile(handle, "x"));
  EXPECT_EQ(Contents("W.TXT"), "");
}

TEST_F(DosFilesTest, CloseFileClosesOnlyWhatItHoldsOpenAndOnlyOnce) {
  const int first = files_.CreateNewFile("C1.TXT");
  const int second = files_.CreateNewFile("C2.TXT");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(files_.WriteFile(first, "one\r\n"));
  EXPECT_FALSE(files_.CloseFile(STDOUT_FILENO));
  EXPECT_FALSE(files_.CloseFile(-1));
  EXPECT_TRUE(files_.CloseFile(first));
  EXPECT_FALSE(files_.CloseFile(first));
  EXPECT_FALSE(files_.WriteFile(first, "x"));
  // The other file stays open and writable.
  EXPECT_TRUE(files_.WriteFile(second, "two\r\n"));
  EXPECT_EQ(Contents("C1.TXT"), "one\r\n");
  EXPECT_EQ(Contents("C2.TXT"), "two\r\n");
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);  // a handle not opened here stays open
}

// Run in a child process: under a 10-byte file-size limit, writes `first` and then
// `second` into `name`, a new file or (`append`) an existing one. Ends with 0 when the first
// write succeeds and the second fails as a value (the signal would end it otherwise).
[[noreturn]] void WriteBeyondTheSizeLimit(const char* name, bool append, const char* first,
                                          const char* second) {
  const rlimit limit{10, 10};
  setrlimit(RLIMIT_FSIZE, &limit);
  DosFiles files({}, std::cerr);
  const int handle = append ? files.OpenForAppend(name) : files.CreateNewFile(name);
  _exit(handle >= 0 && files.WriteFile(handle, first) && !files.WriteFile(handle, second) ? 0 : 1);
}

// The part of a failed write that reached the file is taken back, and only that part.
TEST_F(DosFilesTest, FileSizeLimitIsAFailedWriteThatLeavesNoPartOfIt) {
  struct Case {
    const char* name;
    bool append;
    const char* first;
    const char* second;
    const char* contents;
  };
  const Case cases[] = {
      {"BIG.TXT", false, "", "0123456789ABCDEF", ""},
      {"BIG.TXT", false, "12345678", "abcdef", "12345678"},
      {"BIG.TXT", false, "0123456789", "x", "0123456789"},  // nothing of it reached the file
      {"Logs/Scan.txt", true, "", "0123456789ABCDEF", "old\r\n"},
      {"Logs/Scan.txt", true, "ab\r\n", "cd\r\n", "old\r\nab\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    EXPECT_EXIT(WriteBeyondTheSizeLimit(c.name, c.append, c.first, c.second),
                ::testing::ExitedWithCode(0), "^$");
    EXPECT_EQ(Contents(c.name), c.contents);
    if (c.append) {
      Put(c.name, "old\r\n");
    } else {
      fs::remove(c.name);
    }
  }
}

// Run in a child process: while another thread puts a named pipe in the place of
// Logs/Scan.txt and the file back again, this one opens the name for appending, many times
// over. An open of a named pipe for writing would wait for a reader for ever, and the alarm
// would end the process; it ends with 0 when every open returned.
[[noreturn]] void AppendWhileANamedPipeTakesTheName() {
  alarm(30);
  if (mkfifo("pipe", 0600) != 0) _exit(2);
  Put("file", "old\r\n");
  std::atomic<bool> stop{false};
  std::thread swapper([&stop] {
    while (!stop) {
      if (link("pipe", "pipe2") == 0) std::rename("pipe2", "Logs/Scan.txt");
      if (link("file", "file2") == 0) std::rename("file2", "Logs/Scan.txt");
    }
  });
  DosFiles files({}, std::cerr);
  for (int i = 0; i < 20000; ++i) {
    files.OpenForAppend("LOGS\\SCAN.TXT");
    files.CloseAll();
  }
  stop = true;
  swapper.join();
  _exit(0);
}

TEST_F(DosFilesTest, NamedPipeTakingTheNameNeverHoldsTheOpen) {
  EXPECT_EXIT(AppendWhileANamedPipeTakesTheName(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zandrel
