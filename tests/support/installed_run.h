// Runs programs named by their path, as the installation tests need them: cmake, cpack and
// dpkg-deb, an installed or unpacked zandrel next to the build's own, and the walk-through
// script; and compares an installed zandrel's runs with the build's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_zandrel.h"

namespace zandrel::install {

using e2e::RunResult;

// The search path of every command run here; the host's own PATH does not count.
inline constexpr const char* kSystemPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

struct Command {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // NAME=VALUE: the whole environment
  std::filesystem::path folder;          // the working folder
  int timeout_seconds = 300;             // the process is killed after this long
};

// Runs the command with standard input from /dev/null and collects both outputs.
RunResult RunCommand(const Command& command);

// The program `name` in kSystemPath, or nothing.
std::optional<std::filesystem::path> FindProgram(const std::string& name);

// Runs the zandrel at `binary` in `folder` with `args`, with ZANDREL_DISK1=`disk` and PATH
// alone in its environment, so that it never reads the host's own disks.
RunResult RunZandrelAt(const std::filesystem::path& binary, const std::filesystem::path& disk,
                       const std::vector<std::string>& args, const std::filesystem::path& folder);

// Runs the build's zandrel and `installed` on a sample disk made in `scratch`, with a small
// table of command lines (a whole scan, a range with a report file, the usage text, a
// refusal, the disk named by its path, --help, --version), each in a new folder, and expects the same screen, standard error, exit code and
// report file from both.
void ExpectRunsAsTheBuildsProgram(const std::filesystem::path& installed,
                                  const std::filesystem::path& scratch);

// The documents installed under `prefix` (/usr or another) are the source's: the user's README,
// compressed with gzip -9n and naming no folder of the source tree, and doc/rescue.md; the copyright notice in
// Debian's machine-readable form with LICENSE's copyright line and licence text; and the bash
// completions.
void ExpectDocumentsAsInTheSource(const std::filesystem::path& prefix);

// The names of the regular files under `root`, relative to it, sorted.
std::vector<std::string> FilesUnder(const std::filesystem::path& root);

// The text of a gzip file, through gzip -dc; "" when it cannot be read.
std::string Gunzip(const std::filesystem::path& file);

}  // namespace zandrel::install
