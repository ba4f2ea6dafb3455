// A child process that a test can watch and disturb while it runs.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <thread>

namespace zandrel::hardening {
namespace {

using Clock = std::chrono::steady_clock;

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const Launch& launch, int screen_fd, int err_fd, char* const* argv,
                            char* const* envp) {
  // The child gets the signal dispositions a shell would give it, whatever the test runner
  // set for itself.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGXFSZ})
    sigaction(number, &standard, nullptr);
  if (launch.file_size_signal_ignored) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignored, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A process group of its own: a stopped child in the runner's group would be hung up when
  // that group loses its last parent outside it, as when the shell that put the runner in the
  // background exits.
  setpgid(0, 0);

  if (launch.address_space_limit) {
    const rlimit limit{*launch.address_space_limit, *launch.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  if (launch.file_size_limit) {
    const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(err_fd, 2) < 0) _exit(126);
  if (null_fd > 2) close(null_fd);
  if (launch.close_input) close(0);
  if (launch.close_errors) close(2);
  if (launch.screen == Screen::kClosed) {
    close(1);
  } else if (dup2(screen_fd, 1) < 0) {
    _exit(126);
  }
  if (chdir(launch.folder.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  _exit(127);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::vector<std::string> ZandrelCommand(std::vector<std::string> args) {
  std::vector<std::string> command{std::string(ZANDREL_BINARY)};
  command.insert(command.end(), std::make_move_iterator(args.begin()),
                 std::make_move_iterator(args.end()));
  return command;
}

ChildProcess::ChildProcess(const Launch& launch) {
  const bool runs_zandrel =
      std::find(launch.argv.begin(), launch.argv.end(), ZANDREL_BINARY) != launch.argv.end();
  if (launch.argv.empty() || (runs_zandrel && !e2e::SafeForThisHost(launch.environment))) {
    why_ = "the launch names no program, or runs zandrel with the host's own disks or ports";
    return;
  }
  e2e::ExecVectors vectors(launch.argv, launch.environment);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int screen_fd = -1;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    why_ = "pipe failed";
    return;
  }
  if (launch.screen == Screen::kPipe || launch.screen == Screen::kBrokenPipe) {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
      why_ = "pipe failed";
      CloseIfOpen(err_pipe[0]);
      CloseIfOpen(err_pipe[1]);
      return;
    }
    screen_fd = out_pipe[1];
    if (launch.screen_room > 0) {
      const int capacity = fcntl(screen_fd, F_SETPIPE_SZ, 4096);
      const auto room = static_cast<std::size_t>(std::max(capacity, 0));
      const std::string filler(room > launch.screen_room ? room - launch.screen_room : 0, '#');
      if (capacity < 0 || room < launch.screen_room ||
          write(screen_fd, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
        why_ = "the screen pipe cannot be narrowed";
        for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) CloseIfOpen(*fd);
        return;
      }
      filler_left_ = filler.size();
    }
    // Nobody will ever read this screen.
    if (launch.screen == Screen::kBrokenPipe) CloseIfOpen(out_pipe[0]);
  } else if (launch.screen == Screen::kFull) {
    screen_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  }

  if (launch.errors_unread) CloseIfOpen(err_pipe[0]);

  const pid_t pid = fork();
  if (pid == 0) ExecChild(launch, screen_fd, err_pipe[1], vectors.argv(), vectors.envp());
  CloseIfOpen(err_pipe[1]);
  CloseIfOpen(out_pipe[1]);
  if (launch.screen == Screen::kFull) CloseIfOpen(screen_fd);
  if (pid < 0) {
    why_ = "fork failed";
    CloseIfOpen(err_pipe[0]);
    CloseIfOpen(out_pipe[0]);
    return;
  }
  pid_ = pid;
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  out_open_ = out_fd_ >= 0;
  err_open_ = err_fd_ >= 0;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  CloseIfOpen(out_fd_);
  CloseIfOpen(err_fd_);
}

bool ChildProcess::Pump(std::chrono::milliseconds wait) {
  std::array<pollfd, 2> fds{pollfd{out_open_ ? out_fd_ : -1, POLLIN, 0},
                            pollfd{err_open_ ? err_fd_ : -1, POLLIN, 0}};
  if (!out_open_ && !err_open_) return false;
  const int ready = poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  if (ready <= 0) return true;
  std::array<bool*, 2> open_flags{&out_open_, &err_open_};
  std::array<std::string*, 2> sinks{&out_, &err_};
  char chunk[65536];
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *open_flags[i] = false;
      continue;
    }
    std::size_t skip = 0;
    if (i == 0) {
      skip = std::min(filler_left_, static_cast<std::size_t>(got));
      filler_left_ -= skip;
    }
    sinks[i]->append(chunk + skip, static_cast<std::size_t>(got) - skip);
  }
  return out_open_ || err_open_;
}

bool ChildProcess::WaitForScreen(std::string_view text, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (out_.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !out_open_) return false;
    Pump(left);
  }
  return true;
}

bool ChildProcess::WaitForUnreadScreen(std::size_t bytes, std::chrono::milliseconds wait) const {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    int unread = 0;
    if (out_fd_ < 0 || ioctl(out_fd_, FIONREAD, &unread) != 0) return false;
    if (static_cast<std::size_t>(unread) >= filler_left_ + bytes) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ChildProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

RunResult ChildProcess::Finish(std::chrono::milliseconds wait) {
  RunResult result;
  if (pid_ <= 0) {
    result.why = why_;
    return result;
  }
  const auto deadline = Clock::now() + wait;
  int status = 0;
  bool ended = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (out_open_ || err_open_) {
      if (left.count() <= 0) break;
      Pump(std::min(left, std::chrono::milliseconds(50)));
      continue;
    }
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (left.count() <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!ended) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  result.out = std::move(out_);
  result.err = std::move(err_);
  if (!ended) {
    result.why = "did not end within " + std::to_string(wait.count()) + " ms";
  } else if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
    result.ran = result.exit_code != 126 && result.exit_code != 127;
    if (!result.ran) result.why = "the child could not be started";
  } else {
    result.ran = true;
    result.why = "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return result;
}

RunResult RunToEnd(const Launch& launch, std::chrono::milliseconds wait) {
  ChildProcess child(launch);
  return child.Finish(wait);
}

std::string Tracer() {
  using namespace std::chrono_literals;
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string strace = std::string(folder) + "/strace";
    if (access(strace.c_str(), X_OK) != 0) continue;
    const RunResult probe = RunToEnd(
        {{strace, "-f", "-e", "trace=open,openat,openat2,creat", "-o", "/dev/null", "/bin/true"},
         {},
         "/",
         Screen::kPipe},
        10s);
    return probe.ran && probe.exit_code == 0 ? strace : "";
  }
  return "";
}

std::string FileFingerprint(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  // FNV-1a over every byte: any change of a byte changes it, which is all this needs.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  std::uint64_t size = 0;
  std::vector<char> chunk(1 << 20);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      hash = (hash ^ static_cast<unsigned char>(chunk[i])) * 0x100000001b3ULL;
    }
    size += got;
  }
  return std::to_string(size) + " bytes, hash " + std::to_string(hash);
}

}  // namespace zandrel::hardening
