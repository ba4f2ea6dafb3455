// `cmake --install` of this build folder into a temporary folder: exactly the programs, the
// compressed manual pages, the user's README and the rescue, the copyright notice and the bash
// completions land under the prefix, and the installed program prints what the build's
// program prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run_zandrel.h"
#include "tests/support/installed_run.h"

namespace zandrel::install {
namespace {

namespace fs = std::filesystem;

struct Layout {
  std::string name;
  bool destdir;  // true: --prefix /usr under DESTDIR; false: --prefix the temporary folder
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

// Every file a plain installation holds, relative to the prefix; the Debian changelog is the
// package's alone.
const std::vector<std::string> kInstalledFiles = {
    "bin/zandrel",
    "bin/zandrel-image",
    "bin/zandrel-report",
    "share/bash-completion/completions/zandrel",
    "share/bash-completion/completions/zandrel-image",
    "share/bash-completion/completions/zandrel-report",
    "share/doc/zandrel/README.gz",
    "share/doc/zandrel/copyright",
    "share/doc/zandrel/rescue.md.gz",
    "share/man/man1/zandrel-image.1.gz",
    "share/man/man1/zandrel-report.1.gz",
    "share/man/man1/zandrel.1.gz",
};

class InstallTest : public e2e::ZandrelTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(InstallTest, InstalledProgramRunsAsBuilt) {
  const fs::path scratch = ImagePath("");
  const fs::path stage = scratch / "stage";
  Command install{{ZANDREL_CMAKE, "--install", ZANDREL_BUILD_FOLDER},
                  {std::string("PATH=") + kSystemPath},
                  scratch,
                  300};
  fs::path prefix;
  if (GetParam().destdir) {
    install.argv.insert(install.argv.end(), {"--prefix", "/usr"});
    install.environment.push_back("DESTDIR=" + stage.string());
    prefix = stage / "usr";
  } else {
    prefix = scratch / "opt" / "zandrel";
    install.argv.insert(install.argv.end(), {"--prefix", prefix.string()});
  }
  const RunResult installed = RunCommand(install);
  ASSERT_TRUE(installed.ran && installed.exit_code == 0) << testing::PrintToString(installed);

  // Nothing outside the prefix, nothing missing, nothing else.
  const fs::path top = GetParam().destdir ? stage : scratch / "opt";
  std::vector<std::string> expected;
  for (const std::string& name : kInstalledFiles) {
    expected.push_back(fs::relative(prefix / name, top).string());
  }
  EXPECT_EQ(FilesUnder(top), expected);

  const fs::path source = ZANDREL_SOURCE_FOLDER;
  EXPECT_EQ(Gunzip(prefix / "share/man/man1/zandrel.1.gz"),
            e2e::ReadWholeFile(source / "man/zandrel.1"));
  EXPECT_EQ(Gunzip(prefix / "share/man/man1/zandrel-image.1.gz"),
            e2e::ReadWholeFile(source / "man/zandrel-image.1"));
  EXPECT_EQ(Gunzip(prefix / "share/man/man1/zandrel-report.1.gz"),
            e2e::ReadWholeFile(source / "man/zandrel-report.1"));
  ExpectDocumentsAsInTheSource(prefix);

  // The installed image tool writes the same sample disk as the build's.
  Command sample{{(prefix / "bin/zandrel-image").string(), "sample", "installed-sample.img"},
                 {std::string("PATH=") + kSystemPath}, scratch, 120};
  const RunResult made = RunCommand(sample);
  ASSERT_TRUE(made.ran && made.exit_code == 0) << testing::PrintToString(made);
  const RunResult reference = e2e::RunImageTool({"sample", "built-sample.img"}, scratch);
  ASSERT_TRUE(reference.ran && reference.exit_code == 0) << testing::PrintToString(reference);
  EXPECT_TRUE(e2e::ReadWholeFile(scratch / "installed-sample.img") ==
              e2e::ReadWholeFile(scratch / "built-sample.img"));

  ExpectRunsAsTheBuildsProgram(prefix / "bin/zandrel", scratch);

  // The installed report reader names its version as the programs do.
  Command version{{(prefix / "bin/zandrel-report").string(), "--version"},
                  {std::string("PATH=") + kSystemPath}, scratch, 60};
  const RunResult told = RunCommand(version);
  ASSERT_TRUE(told.ran) << testing::PrintToString(told);
  EXPECT_EQ(told.exit_code, 0);
  EXPECT_EQ(told.out, std::string("zandrel-report ") + ZANDREL_VERSION_TEXT +
                          "\nCopyright (C) 2026 The Zandrel team. BSD-2-Clause licence.\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, InstallTest,
                         ::testing::Values(Layout{"DestdirUsr", true}, Layout{"Prefix", false}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace zandrel::install
