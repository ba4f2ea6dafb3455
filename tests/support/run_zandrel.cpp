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

#include "document/document_json.h"
#include "document/document_read.h"
#include "tests/support/json_value.h"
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

namespace fs = std::filesystem;

// Whether `name` ends in ".TXT" in any case: a report file's name.
bool ReportName(const fs::path& name) {
  std::string text = name.filename().string();
  if (text.size() < 4) return false;
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text.ends_with(".TXT");
}

// No report of a test is this large: a file of a report's name that is, is a disk image.
constexpr std::uintmax_t kLargestReport = 1 << 20;

// A copy of `from` in a new folder beside it, as it is before the run: its report files
// copied, its other files linked hard (a disk stays the same file under every name), its
// links and folders made again. Empty where it cannot be made (then the twin is not run).
fs::path TwinFolder(const fs::path& from) {
  const std::string pattern = (from.parent_path() / "json-twin-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return {};
  const fs::path twin = name.data();
  std::error_code error;
  bool made = true;
  for (auto entry = fs::recursive_directory_iterator(from, error);
       made && !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    // Its place by name: relative() would follow a link to where it leads.
    const fs::path target = twin / entry->path().lexically_relative(from);
    std::error_code made_error;
    if (entry->is_symlink()) {
      fs::copy_symlink(entry->path(), target, made_error);
    } else if (entry->is_directory()) {
      fs::create_directory(target, entry->path(), made_error);
    } else if (ReportName(entry->path())) {
      // An image named as a report may stand behind a disk, and its copy would not.
      if (entry->file_size() >= kLargestReport) made_error = std::make_error_code(std::errc::file_too_large);
      if (!made_error) fs::copy_file(entry->path(), target, made_error);
    } else {
      fs::create_hard_link(entry->path(), target, made_error);
    }
    made = !made_error;
  }
  if (!made || error) {
    fs::remove_all(twin, error);
    return {};
  }
  return twin;
}

// Whether a run may be repeated as zandrel --json in a twin folder, to the same effect: not
// where a word or a variable names a file of its folder by its path (the twin would reach the
// folder's own files, not its copies).
bool TwinFits(const RunRequest& request) {
  if (request.file_size_limit || InformationWords(request.args)) return false;
  const std::string folder = fs::absolute(request.folder).string();
  const auto into_folder = [&folder](const std::string& text) {
    return text.find(folder) != std::string::npos;
  };
  return std::none_of(request.args.begin(), request.args.end(),
                      [&](const std::string& arg) { return arg == "--json" || into_folder(arg); }) &&
         std::none_of(request.environment.begin(), request.environment.end(),
                      [&](const Variable& variable) { return into_folder(variable.second); });
}

// The run's own document, as zandrel --json in `twin` gives it, agrees with what the reader
// reads of its screen, on every field that the screen carries, and ends alike.
void ExpectDocumentAgrees(const RunRequest& request, const RunResult& result,
                          const fs::path& twin) {
  if (!result.ran || result.exit_code < 0 || result.exit_code > 3 || result.out.empty()) return;
  const readback::ReadResult read = readback::ReadReport(result.out);
  if (!read.report) return;  // ExpectReportReadable has said so
  RunRequest json = request;
  json.args.insert(json.args.begin(), "--json");
  json.folder = twin;
  const RunResult scan = RunProgram(ZANDREL_BINARY, json);
  const std::optional<test::JsonValue> scanned = test::ParseJson(scan.out);
  const std::optional<test::JsonValue> reread =
      test::ParseJson(document::DocumentJson(*read.report));
  if (!scan.ran || scan.exit_code != result.exit_code || !scanned || !reread) {
    ADD_FAILURE() << "zandrel --json does not end as the run did, or prints no document:\n"
                  << testing::PrintToString(scan);
    return;
  }
  // Both documents read back into the model give their own text again.
  for (const std::string& text : {scan.out, document::DocumentJson(*read.report)}) {
    const document::DocumentRead back = document::ReadDocument(text);
    if (!back.report) {
      ADD_FAILURE() << "a document zandrel-report cannot read back: line " << back.line << ": "
                    << back.message << "\n" << text;
    } else if (document::DocumentJson(*back.report) != text) {
      ADD_FAILURE() << "a document read back does not give its own text again:\n" << text
                    << "\nbut:\n" << document::DocumentJson(*back.report);
    }
  }
  const std::vector<std::string> differences = test::DifferencesOnReaderFields(*reread, *scanned);
  if (!differences.empty()) {
    std::string all;
    for (const std::string& difference : differences) all += "  " + difference + "\n";
    ADD_FAILURE() << "zandrel --json and the report read back differ:\n" << all
                  << testing::PrintToString(result);
  }
}

}  // namespace

void ExpectReportReadable(const RunRequest& request, const RunResult& result) {
  if (!result.ran || result.exit_code < 0 || result.exit_code > 3 || result.out.empty() ||
      InformationWords(request.args) ||
      std::find(request.args.begin(), request.args.end(), "--json") != request.args.end()) {
    return;  // a document, not a screen: the twin runs check documents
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
  const fs::path twin = TwinFits(request) ? TwinFolder(request.folder) : fs::path();
  RunResult result = RunProgram(ZANDREL_BINARY, request);
  ExpectReportReadable(request, result);
  if (!twin.empty()) {
    ExpectDocumentAgrees(request, result, twin);
    std::error_code error;
    fs::remove_all(twin, error);
  }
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
