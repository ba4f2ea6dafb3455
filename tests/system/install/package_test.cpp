// The Debian package: cpack -G DEB of this build folder into a temporary folder gives
// zandrel_<version>_<arch>.deb with the control fields Debian wants and dependencies found by
// dpkg-shlibdeps; unpacked with dpkg-deb -x, it holds exactly the installed files and the
// Debian changelog, and its program prints what the build's program prints.
//
// Building the package needs dpkg-shlibdeps (Debian package dpkg-dev) and dpkg-deb. Without
// them the test fails, saying so, since CI installs them; ZANDREL_SKIP_PACKAGE_TEST=1 in the
// environment makes it skip instead, for a machine that cannot have them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_zandrel.h"
#include "tests/support/installed_run.h"

namespace zandrel::install {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = ZANDREL_VERSION_TEXT;

class PackageTest : public e2e::ZandrelTest {
 protected:
  // Runs `tool` with `args` in the scratch folder; the program must be on kSystemPath.
  RunResult Tool(const std::string& tool, std::vector<std::string> args) const {
    const std::optional<fs::path> program = FindProgram(tool);
    if (!program) {
      RunResult missing;
      missing.why = tool + " not found";
      return missing;
    }
    args.insert(args.begin(), program->string());
    return RunCommand({args, {std::string("PATH=") + kSystemPath}, ImagePath(""), 300});
  }

  // One control field of the package, without its line end.
  std::string Field(const fs::path& deb, const std::string& name) const {
    const RunResult result = Tool("dpkg-deb", {"--field", deb.string(), name});
    if (!result.ran || result.exit_code != 0) return "";
    std::string value = result.out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
};

TEST_F(PackageTest, UnpackedPackageRunsAsBuilt) {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg"}) {
    if (FindProgram(tool)) continue;
    const char* skip = std::getenv("ZANDREL_SKIP_PACKAGE_TEST");
    if (skip != nullptr && *skip != '\0') GTEST_SKIP() << tool << " is missing";
    FAIL() << tool << " is missing: the package test needs dpkg-deb and dpkg-shlibdeps "
           << "(apt-get install dpkg-dev), or ZANDREL_SKIP_PACKAGE_TEST=1 to skip it";
  }
  const fs::path out = ImagePath("packages");
  const RunResult packed = RunCommand({{ZANDREL_CPACK, "-G", "DEB", "-B", out.string(), "--config",
                                        std::string(ZANDREL_BUILD_FOLDER) + "/CPackConfig.cmake"},
                                       {std::string("PATH=") + kSystemPath},
                                       ImagePath(""),
                                       600});
  ASSERT_TRUE(packed.ran && packed.exit_code == 0) << testing::PrintToString(packed);

  const RunResult arch = Tool("dpkg", {"--print-architecture"});
  ASSERT_TRUE(arch.ran && arch.exit_code == 0) << testing::PrintToString(arch);
  const std::string architecture = arch.out.substr(0, arch.out.find('\n'));
  const std::string name = "zandrel_" + kVersion + "_" + architecture + ".deb";
  std::vector<std::string> debs;
  for (const auto& entry : fs::directory_iterator(out)) {
    if (entry.path().extension() == ".deb") debs.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(debs, std::vector<std::string>{name});
  const fs::path deb = out / name;

  EXPECT_EQ(Field(deb, "Package"), "zandrel");
  EXPECT_EQ(Field(deb, "Version"), kVersion);
  EXPECT_EQ(Field(deb, "Architecture"), architecture);
  EXPECT_EQ(Field(deb, "Section"), "admin");
  EXPECT_EQ(Field(deb, "Priority"), "optional");
  EXPECT_NE(Field(deb, "Maintainer").find('@'), std::string::npos);
  // Nothing names the dependencies by hand: only dpkg-shlibdeps can have found the C library.
  EXPECT_NE(Field(deb, "Depends").find("libc6 (>= "), std::string::npos) << Field(deb, "Depends");
  const std::string description = Field(deb, "Description");
  EXPECT_NE(description.find("BSD disklabels"), std::string::npos) << description;
  EXPECT_NE(description.find("\n "), std::string::npos) << "no extended description";

  const fs::path root = ImagePath("unpacked");
  const RunResult unpacked = Tool("dpkg-deb", {"-x", deb.string(), root.string()});
  ASSERT_TRUE(unpacked.ran && unpacked.exit_code == 0) << testing::PrintToString(unpacked);
  EXPECT_EQ(FilesUnder(root), (std::vector<std::string>{
                                  "usr/bin/zandrel",
                                  "usr/bin/zandrel-image",
                                  "usr/bin/zandrel-report",
                                  "usr/share/bash-completion/completions/zandrel",
                                  "usr/share/bash-completion/completions/zandrel-image",
                                  "usr/share/bash-completion/completions/zandrel-report",
                                  "usr/share/doc/zandrel/README.gz",
                                  "usr/share/doc/zandrel/changelog.gz",
                                  "usr/share/doc/zandrel/copyright",
                                  "usr/share/doc/zandrel/rescue.md.gz",
                                  "usr/share/man/man1/zandrel-image.1.gz",
                                  "usr/share/man/man1/zandrel-report.1.gz",
                                  "usr/share/man/man1/zandrel.1.gz",
                              }));
  const fs::path source = ZANDREL_SOURCE_FOLDER;
  EXPECT_EQ(Gunzip(root / "usr/share/man/man1/zandrel.1.gz"),
            e2e::ReadWholeFile(source / "man/zandrel.1"));
  EXPECT_EQ(Gunzip(root / "usr/share/doc/zandrel/changelog.gz"),
            e2e::ReadWholeFile(source / "packaging/deb/changelog"));
  // Debian's compressed files carry no name and no time stamp: gzip -n, bytes 4 to 7 zero.
  const std::string page = e2e::ReadWholeFile(root / "usr/share/man/man1/zandrel.1.gz");
  ASSERT_GE(page.size(), 10u);
  EXPECT_EQ(page.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
  EXPECT_EQ(page.substr(4, 4), std::string(4, '\0'));

  ExpectDocumentsAsInTheSource(root / "usr");

  ExpectRunsAsTheBuildsProgram(root / "usr/bin/zandrel", ImagePath(""));
}

}  // namespace
}  // namespace zandrel::install
