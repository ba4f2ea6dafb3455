// A program started as a child process that a test can watch and disturb while it runs:
// read its screen as it appears, signal it, change its disk under it, time its end.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_zandrel.h"

namespace zandrel::hardening {

using e2e::RunResult;
using e2e::Variable;

// What standard output of the child is.
enum class Screen {
  kPipe,        // a pipe the test reads
  kClosed,      // descriptor 1 is not open at all
  kFull,        // /dev/full: every write fails with "no space"
  kBrokenPipe,  // a pipe whose reading end is already closed
};

struct Launch {
  // The whole command line; argv[0] is the program run. A command line that runs
  // ZANDREL_BINARY (directly or under a tracer) needs a disk variable in `environment`.
  std::vector<std::string> argv;
  std::vector<Variable> environment;  // besides PATH
  std::filesystem::path folder;       // the working folder
  Screen screen = Screen::kPipe;
  // For Screen::kPipe: when not 0, the pipe takes only this many bytes that nobody has read
  // before the child's next write blocks (at most a page), so a test can hold the child at
  // a line of its choice.
  std::size_t screen_room = 0;
  // Standard input and standard error not open at all, as standard output is for
  // Screen::kClosed.
  bool close_input = false;
  bool close_errors = false;
  // Standard error a pipe whose reading end is already closed: nobody reads it.
  bool errors_unread = false;
  // RLIMIT_AS and RLIMIT_FSIZE in bytes, set in the child.
  std::optional<rlim_t> address_space_limit = std::nullopt;
  std::optional<rlim_t> file_size_limit = std::nullopt;
  // The child starts with SIGXFSZ ignored, as a shell that was started so passes it on;
  // otherwise with the signal's default action (the process ends).
  bool file_size_signal_ignored = false;
};

// The child's command line for `args`: ZANDREL_BINARY followed by them.
std::vector<std::string> ZandrelCommand(std::vector<std::string> args);

class ChildProcess {
 public:
  // Starts the child; Started() tells whether it runs. Refuses (without starting) a launch
  // that runs ZANDREL_BINARY without a disk variable, so no test reads the host's disks.
  explicit ChildProcess(const Launch& launch);
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  const std::string& Why() const { return why_; }

  // Reads the screen until it holds `text`; false when the child ends first or `wait`
  // passes.
  bool WaitForScreen(std::string_view text, std::chrono::milliseconds wait);

  // Waits until `bytes` bytes of the screen lie unread in the pipe; false when `wait`
  // passes first.
  bool WaitForUnreadScreen(std::size_t bytes, std::chrono::milliseconds wait) const;

  // Sends `signal` to the child.
  void Signal(int signal) const;

  // Collects the rest of the output and the exit status. A child that has not ended when
  // `wait` passes is killed, and the result says so (ran false).
  RunResult Finish(std::chrono::milliseconds wait);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;  // reading end of the screen pipe; -1 for the other screens
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::string why_;
  std::size_t filler_left_ = 0;  // bytes put into the screen pipe before the child's, not yet read
  bool out_open_ = false;
  bool err_open_ = false;

  // Reads what is there within `wait`; false when both pipes are closed.
  bool Pump(std::chrono::milliseconds wait);
};

// Runs the launch to its end within `wait`.
RunResult RunToEnd(const Launch& launch, std::chrono::milliseconds wait);

// The system call tracer, when it is installed and allowed to trace here; "" otherwise.
std::string Tracer();

// A fingerprint of a file's bytes (size and a 64-bit hash of them); "" when it cannot be read.
std::string FileFingerprint(const std::filesystem::path& path);

}  // namespace zandrel::hardening
