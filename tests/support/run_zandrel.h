// Runs the built zandrel binary as a child process in a folder of its own and collects what it
// printed; the fixture gives every test a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zandrel::e2e {

// One environment variable handed to the program: name and value.
using Variable = std::pair<std::string, std::string>;

struct RunRequest {
  std::vector<std::string> args;  // the words after the program name
  // The program's whole environment besides PATH. It must set ZANDREL_DISK1 or one of
  // ZANDREL_PM/PS/SM/SS, so that the program never falls back to the host's own disks.
  std::vector<Variable> environment;
  std::filesystem::path folder;           // the working folder
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE in bytes, set in the child
  int timeout_seconds = 120;              // the child is killed after this long
};

struct RunResult {
  bool ran = false;    // false: the program was not started, or it did not end by itself in time
  std::string why;     // why ran is false, or the signal that ended the process
  std::string out;     // standard output, byte for byte
  std::string err;     // standard error
  int exit_code = -1;  // the exit status; -1 when the process ended by a signal
};

// The argument and environment vectors of an execve: `args` as they are (the program's path
// first), and an environment of PATH and `environment`. Neither copied nor moved, since the
// vectors point into its own strings.
class ExecVectors {
 public:
  ExecVectors(std::vector<std::string> args, const std::vector<Variable>& environment);
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> arg_texts_;
  std::vector<std::string> env_texts_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Whether a run with `environment` keeps to the test's own images: it names a disk variable
// (ZANDREL_DISK1 or an IDE position), so the program never falls back to the host's own
// disks, and asks for the host's real IDE ports (ZANDREL_IDE=host) only where an emulated
// device is set, which keeps the program from using them.
bool SafeForThisHost(const std::vector<Variable>& environment);

// Runs ZANDREL_BINARY with the request; standard input is /dev/null. A request that is not
// SafeForThisHost is refused (ran false) without starting anything. Every screen it prints
// (but --help and --version) must be a report zandrel-report reads: ExpectReportReadable. And
// where the run can be repeated to the same effect (no file-size limit, no path into its own
// folder), it is, as zandrel --json in a copy of its folder: that document must end with the
// same exit code and agree with the reader's on every field the screen carries.
RunResult RunZandrel(const RunRequest& request);

// Adds a test failure, naming the line, when a run that ended by itself printed a screen the
// report reader cannot read.
void ExpectReportReadable(const RunRequest& request, const RunResult& result);
// Runs the image tool ZANDREL_IMAGE_TOOL with the arguments in the folder, with PATH alone in
// its environment.
RunResult RunImageTool(std::vector<std::string> args, const std::filesystem::path& folder);

// Lets a failed run print its reason and output in the assertion message.
void PrintTo(const RunResult& result, std::ostream* os);

// The names in a folder, sorted; "" entries never occur.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

// The whole content of a file; "" when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// Writes text to a new or existing file; false on failure.
bool WriteWholeFile(const std::filesystem::path& path, const std::string& text);

// Every test gets a fresh folder under the system's temporary folder: disk images go into its
// root, the program runs in its empty subfolder "work". Both are removed afterwards.
class ZandrelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path ImagePath(const std::string& name) const { return root_ / name; }
  const std::filesystem::path& WorkFolder() const { return work_; }

  // Runs the program in the work folder.
  RunResult Run(std::vector<std::string> args, std::vector<Variable> environment,
                std::optional<rlim_t> file_size_limit = std::nullopt) const;

  // Expects a run that ended by itself with `exit_code`, exactly `screen` on standard output
  // and exactly `errors` on standard error.
  static void ExpectRunEnded(const RunResult& result, const std::string& screen, int exit_code,
                             const std::string& errors = "");

 private:
  std::filesystem::path root_;
  std::filesystem::path work_;
};

}  // namespace zandrel::e2e
