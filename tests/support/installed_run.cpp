// Runs programs named by their path, and compares an installed zandrel with the build's.
#include "tests/support/installed_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/expected_report.h"

namespace zandrel::install {
namespace fs = std::filesystem;
namespace {

// A temporary file that catches one output of a child; removed with the object.
class OutputFile {
 public:
  OutputFile() {
    std::string pattern = (fs::temp_directory_path() / "zandrel-output-XXXXXX").string();
    fd_ = mkstemp(pattern.data());
    if (fd_ >= 0) path_ = pattern;
  }
  ~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  std::string Text() const { return e2e::ReadWholeFile(path_); }

 private:
  int fd_ = -1;
  std::string path_;
};

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

RunResult RunCommand(const Command& command) {
  RunResult result;
  OutputFile out, err;
  if (command.argv.empty() || out.fd() < 0 || err.fd() < 0) {
    result.why = "no command, or no temporary file for its output";
    return result;
  }
  std::vector<std::string> args = command.argv;
  std::vector<std::string> environment = command.environment;
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd(), 2);
  posix_spawn_file_actions_addchdir_np(&actions, command.folder.c_str());
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.why = "cannot start " + args[0] + ": " + std::strerror(spawned);
    return result;
  }

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(command.timeout_seconds);
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      result.why = std::string("waitpid failed: ") + std::strerror(errno);
      return result;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.why = args[0] + " timed out after " + std::to_string(command.timeout_seconds) + " s";
      result.out = out.Text();
      result.err = err.Text();
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.out = out.Text();
  result.err = err.Text();
  if (WIFEXITED(status)) {
    result.ran = true;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.why = args[0] + " ended by signal " + std::to_string(WTERMSIG(status));
  }
  return result;
}

std::optional<fs::path> FindProgram(const std::string& name) {
  std::string_view path = kSystemPath;
  while (!path.empty()) {
    const std::size_t colon = path.find(':');
    const fs::path candidate = fs::path(path.substr(0, colon)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    path.remove_prefix(colon == std::string_view::npos ? path.size() : colon + 1);
  }
  return std::nullopt;
}

RunResult RunZandrelAt(const fs::path& binary, const fs::path& disk,
                       const std::vector<std::string>& args, const fs::path& folder) {
  Command command;
  command.argv.push_back(binary.string());
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.environment = {std::string("PATH=") + kSystemPath, "ZANDREL_DISK1=" + disk.string()};
  command.folder = folder;
  command.timeout_seconds = 120;
  return RunCommand(command);
}

void ExpectRunsAsTheBuildsProgram(const fs::path& installed, const fs::path& scratch) {
  ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
  const RunResult made = e2e::RunImageTool({"sample", "sample.img"}, scratch);
  ASSERT_TRUE(made.ran && made.exit_code == 0) << testing::PrintToString(made);
  const fs::path disk = scratch / "sample.img";

  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;  // the build's own, from the documented exit codes
  };
  const Case cases[] = {
      {"whole-scan", {"1"}, 0},
      {"range-and-report-file", {"1", "0", "64", "-super", "scan.txt"}, 0},
      {"usage", {}, 2},
      {"invalid-disk", {"5"}, 1},
      {"disk-by-its-path", {disk.string(), "0", "64"}, 0},
      {"help", {"--help"}, 0},
      {"version", {"--version"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path built_folder = scratch / ("built-" + c.name);
    const fs::path installed_folder = scratch / ("installed-" + c.name);
    ASSERT_TRUE(fs::create_directory(built_folder) && fs::create_directory(installed_folder));
    const RunResult built = RunZandrelAt(ZANDREL_BINARY, disk, c.args, built_folder);
    const RunResult copy = RunZandrelAt(installed, disk, c.args, installed_folder);
    ASSERT_TRUE(built.ran) << testing::PrintToString(built);
    ASSERT_TRUE(copy.ran) << testing::PrintToString(copy);
    // Both must have done something worth comparing: every run begins with the banner, and
    // the version is one line of its own.
    const std::string opening =
        c.name == "version" ? "zandrel 1.0\n" : e2e::ScreenText(e2e::kBanner);
    EXPECT_EQ(built.out.substr(0, opening.size()), opening);
    EXPECT_EQ(built.exit_code, c.exit_code);
    EXPECT_EQ(copy.exit_code, built.exit_code);
    EXPECT_EQ(copy.out, built.out);
    EXPECT_EQ(copy.err, built.err);
    EXPECT_EQ(FilesUnder(installed_folder), FilesUnder(built_folder));
    for (const std::string& name : FilesUnder(built_folder)) {
      EXPECT_EQ(e2e::ReadWholeFile(installed_folder / name),
                e2e::ReadWholeFile(built_folder / name))
          << name;
    }
  }
}

void ExpectDocumentsAsInTheSource(const fs::path& prefix) {
  const fs::path source = ZANDREL_SOURCE_FOLDER;
  const fs::path docs = prefix / "share/doc/zandrel";
  const std::string readme = Gunzip(docs / "README.gz");
  EXPECT_EQ(readme, e2e::ReadWholeFile(source / "packaging/README.user"));
  EXPECT_EQ(Gunzip(docs / "rescue.md.gz"), e2e::ReadWholeFile(source / "doc/rescue.md"));
  // Debian's compressed files carry no name and no time stamp: gzip -n, bytes 4 to 7 zero.
  const std::string compressed = e2e::ReadWholeFile(docs / "README.gz");
  ASSERT_GE(compressed.size(), 10u);
  EXPECT_EQ(compressed.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
  EXPECT_EQ(compressed.substr(4, 4), std::string(4, '\0'));
  // The reader of an installed README has no source tree.
  for (const auto& entry : fs::directory_iterator(source)) {
    if (!entry.is_directory()) continue;
    const std::string folder = entry.path().filename().string() + "/";
    EXPECT_EQ(readme.find(folder), std::string::npos) << "the README names " << folder;
  }

  // LICENSE: a title, a blank line, the copyright line, a blank line, then the licence text.
  const std::string license = e2e::ReadWholeFile(source / "LICENSE");
  const std::size_t copyright_line = license.find("\nCopyright (c) ");
  const std::size_t text = license.find("\n\n", copyright_line + 1);
  ASSERT_NE(copyright_line, std::string::npos);
  ASSERT_NE(text, std::string::npos);
  const std::string holder = license.substr(copyright_line + 15, text - copyright_line - 15);
  // The copyright file's licence paragraph, each line without its one-blank indent and " ."
  // read as an empty line.
  const std::string copyright = e2e::ReadWholeFile(docs / "copyright");
  EXPECT_EQ(copyright.rfind(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u)
      << copyright;
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: " + holder + "\nLicense: BSD-2-Clause\n"),
            std::string::npos)
      << copyright;
  const std::string paragraph = "\n\nLicense: BSD-2-Clause\n";
  const std::size_t body = copyright.rfind(paragraph);
  ASSERT_NE(body, std::string::npos) << copyright;
  std::istringstream lines(copyright.substr(body + paragraph.size()));
  std::string line, licence_text;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind(' ', 0), 0u) << "not indented: " << line;
    licence_text += (line == " ." ? "" : line.substr(1)) + "\n";
  }
  EXPECT_EQ(licence_text, license.substr(text + 2));

  for (const char* program : {"zandrel", "zandrel-image", "zandrel-report"}) {
    EXPECT_EQ(e2e::ReadWholeFile(prefix / "share/bash-completion/completions" / program),
              e2e::ReadWholeFile(source / "packaging/bash-completion" / program))
        << program;
  }
}

std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Gunzip(const fs::path& file) {
  const std::optional<fs::path> gzip = FindProgram("gzip");
  if (!gzip) return "";
  Command command{{gzip->string(), "-dc", file.string()}, {std::string("PATH=") + kSystemPath},
                  file.parent_path(), 60};
  const RunResult result = RunCommand(command);
  return result.ran && result.exit_code == 0 ? result.out : "";
}

}  // namespace zandrel::install
