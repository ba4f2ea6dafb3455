// Runs the built zandrel binary as a child process and collects what it printed.
#include "tests/support/run_zandrel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/report/report_reader.h"

namespace zandrel::e2e {
namespace {

// Reads both pipes until both are closed or the deadline passes; false on time-out.
bool Collect(int out_fd, int err_fd, std::string& out, std::string& err,
             std::chrono::steady_clock::time_point deadline) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&out, &err};
  int open_count = 2;
  char chunk[65536];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      sinks[i]->append(chunk, static_cast<std::size_t>(got));
    }
  }
  return true;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const char* binary, const RunRequest& request, int out_fd, int err_fd,
                            char* const* argv, char* const* envp) {
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
  if (chdir(request.folder.c_str()) != 0) _exit(126);
  if (request.file_size_limit) {
    const rlimit limit{*request.file_size_limit, *request.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  execve(binary, argv, envp);
  _exit(127);
}

RunResult RunProgram(const char* binary, const RunRequest& request) {
  RunResult result;
  std::vector<std::string> args{binary};
  args.insert(args.end(), request.args.begin(), request.args.end());
  ExecVectors vectors(std::move(args), request.environment);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.why = "pipe failed";
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    result.why = "pipe failed";
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    ExecChild(binary, request, out_pipe[1], err_pipe[1], vectors.argv(), vectors.envp());
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.why = "fork failed";
    return result;
  }

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout_seconds);
  const bool in_time = Collect(out_pipe[0], err_pipe[0], result.out, result.err, deadline);
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (!in_time) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!in_time) {
    result.why = "timed out after " + std::to_string(request.timeout_seconds) + " s";
    return result;
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
    // The program's own exit codes are 0 to 3; these two are the child's set-up failing.
    result.ran = result.exit_code != 126 && result.exit_code != 127;
    if (!result.ran) result.why = std::string("the child could not start ") + binary;
  } else {
    result.ran = true;
    result.why = "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return result;
}

bool IsSet(const std::vector<Variable>& environment, std::string_view name) {
  return std::any_of(environment.begin(), environment.end(), [name](const Variable& variable) {
    return variable.first == name && !variable.second.empty();
  });
}

// The Linux program's own screens, which are no report.
bool InformationWords(const std::vector<std::string>& args) {
  return args.size() == 1 &&
         (args[0] == "--help" || args[0] == "-h" || args[0] == "--version" || args[0] == "-V");
}

}  // namespace

void ExpectReportReadable(const RunRequest& request, const RunResult& result) {
  if (!result.ran || result.exit_code < 0 || result.exit_code > 3 || result.out.empty() ||
      InformationWords(request.args)) {
    return;
  }
  const readback::ReadResult read = readback::ReadReport(result.out);
  if (!read.report) {
    ADD_FAILURE() << "zandrel-report cannot read this run's screen: line " << read.error.line
                  << ": " << read.error.message << "\n"
                  << testing::PrintToString(result);
    return;
  }
  // A report file this run made afresh and wrote whole is a report too.
  const readback::Report& screen = *read.report;
  if (screen.report_file.empty() || screen.report_file_appended ||
      screen.report_file_write_error) {
    return;
  }
  const std::filesystem::path file = request.folder / screen.report_file;
  const readback::ReadResult from_file = readback::ReadReport(ReadWholeFile(file));
  if (!from_file.report) {
    ADD_FAILURE() << "zandrel-report cannot read the report file " << file << ": line "
                  << from_file.error.line << ": " << from_file.error.message;
  }
}

bool SafeForThisHost(const std::vector<Variable>& environment) {
  const bool emulated_device = IsSet(environment, "ZANDREL_PM") ||
                               IsSet(environment, "ZANDREL_PS") ||
                               IsSet(environment, "ZANDREL_SM") || IsSet(environment, "ZANDREL_SS");
  const bool host_ports = std::any_of(environment.begin(), environment.end(), [](const Variable& v) {
    return v.first == "ZANDREL_IDE" && v.second == "host";
  });
  return (IsSet(environment, "ZANDREL_DISK1") || emulated_device) &&
         (!host_ports || emulated_device);
}

ExecVectors::ExecVectors(std::vector<std::string> args, const std::vector<Variable>& environment)
    : arg_texts_(std::move(args)), env_texts_{"PATH=/usr/local/bin:/usr/bin:/bin"} {
  for (const Variable& variable : environment) {
    env_texts_.push_back(variable.first + "=" + variable.second);
  }
  for (std::string& text : arg_texts_) argv_.push_back(text.data());
  for (std::string& text : env_texts_) envp_.push_back(text.data());
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

RunResult RunZandrel(const RunRequest& request) {
  if (!SafeForThisHost(request.environment)) {
    RunResult refused;
    refused.why = "the request names no disk variable, or asks for the host's own ports";
    return refused;
  }
  RunResult result = RunProgram(ZANDREL_BINARY, request);
  ExpectReportReadable(request, result);
  return result;
}

RunResult RunImageTool(std::vector<std::string> args, const std::filesystem::path& folder) {
  RunRequest request;
  request.args = std::move(args);
  request.folder = folder;
  return RunProgram(ZANDREL_IMAGE_TOOL, request);
}

void PrintTo(const RunResult& result, std::ostream* os) {
  *os << "{ran " << result.ran << ", exit " << result.exit_code;
  if (!result.why.empty()) *os << ", " << result.why;
  *os << "}\n--- stdout ---\n" << result.out << "--- stderr ---\n" << result.err;
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

void ZandrelTest::SetUp() {
  const std::string pattern =
      (std::filesystem::temp_directory_path() / "zandrel-e2e-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ASSERT_NE(mkdtemp(name.data()), nullptr) << std::strerror(errno);
  root_ = name.data();
  work_ = root_ / "work";
  ASSERT_TRUE(std::filesystem::create_directory(work_));
}

void ZandrelTest::TearDown() {
  if (root_.empty()) return;
  std::error_code error;
  // Read-only entries made by a test must not keep the folder alive.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, error)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
  }
  std::filesystem::remove_all(root_, error);
}

RunResult ZandrelTest::Run(std::vector<std::string> args, std::vector<Variable> environment,
                           std::optional<rlim_t> file_size_limit) const {
  RunRequest request;
  request.args = std::move(args);
  request.environment = std::move(environment);
  request.folder = work_;
  request.file_size_limit = file_size_limit;
  return RunZandrel(request);
}

void ZandrelTest::ExpectRunEnded(const RunResult& result, const std::string& screen,
                                 int exit_code, const std::string& errors) {
  ASSERT_TRUE(result.ran) << testing::PrintToString(result);
  EXPECT_EQ(result.exit_code, exit_code);
  EXPECT_EQ(result.out, screen);
  EXPECT_EQ(result.err, errors);
}

}  // namespace zandrel::e2e
